/*
 * Packs mono 16-bit samples into ADPCM codes and unpacks them again. Both directions keep their
 * running state in a Channel and move it with Channel::apply, so the encoder judges each code by
 * the value decoding would give. Packets open with a raw sample and a step index, which reload
 * that state; the samples after them are one code each.
 */
#include "Adpcm.h"

#include "SwfBits.h"

#include <algorithm>
#include <cstdlib>

namespace swfwrite {

namespace {

constexpr int kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step index changes for the magnitude bits of a code, per code size.
const int* indexTable(int bits) {
    // Each table has one entry per magnitude, 2^(bits-1) in all. Small magnitudes shrink the step
    // and large ones grow it.
    static const int t2[] = {-1, 2};
    static const int t3[] = {-1, -1, 2, 4};
    static const int t4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
    static const int t5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
    switch (bits) {
    case 2:
        return t2;
    case 3:
        return t3;
    case 5:
        return t5;
    default:
        return t4;
    }
}

struct Channel {
    int predictor = 0;
    int index = 0;

    // What the decoder makes of `code`; updates the state the same way.
    void apply(int code, int bits) {
        const int signMask = 1 << (bits - 1);
        int step = kStepTable[index];
        int diff = 0;
        // With 4 bits, step 16 (index 8) and code 5, bit 4 adds 16, bit 2 is clear and bit 1 adds
        // 4. The remaining step of 2 is added after the loop, giving 22, and the index rises by 4
        // to 12.
        for (int k = signMask >> 1; k; k >>= 1) {
            if (code & k) diff += step;
            step >>= 1;
        }
        diff += step;
        predictor += (code & signMask) ? -diff : diff;
        predictor = std::clamp(predictor, -32768, 32767);
        // The clamp keeps the index inside the 89 entries of kStepTable, which the next call reads
        // unchecked.
        index = std::clamp(index + indexTable(bits)[code & (signMask - 1)], 0, 88);
    }
};

} // namespace

QByteArray encodeAdpcm(const std::vector<int16_t>& samples, int bits) {
    // The code size is stored less 2 in a two-bit field, which can hold only 2 to 5.
    bits = std::clamp(bits, 2, 5);
    BitWriter w;
    w.writeUB(uint32_t(bits - 2), 2);
    Channel ch;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i % 4096 == 0) {
            ch.predictor = samples[i];
            // Start the step near the signal's local slope.
            const int next = i + 1 < samples.size() ? samples[i + 1] : samples[i];
            const int slope = std::abs(next - samples[i]);
            ch.index = 0;
            while (ch.index < 88 && kStepTable[ch.index] < slope)
                ++ch.index;
            w.writeSB(samples[i], 16);
            w.writeUB(uint32_t(ch.index), 6);
            continue;
        }
        // Pick the code whose decoded value comes nearest the sample.
        int best = 0;
        // -1 means nothing tried yet. On a tie the strict comparison below keeps the lower code.
        long bestError = -1;
        for (int code = 0; code < (1 << bits); ++code) {
            // Works on a copy, so that only the winning code moves the real state.
            Channel trial = ch;
            trial.apply(code, bits);
            const long error = std::labs(long(trial.predictor) - samples[i]);
            if (bestError < 0 || error < bestError) {
                bestError = error;
                best = code;
            }
        }
        ch.apply(best, bits);
        w.writeUB(uint32_t(best), bits);
    }
    return w.bytes();
}

namespace {

// Reads most significant bit first and yields zeros past the end. It keeps a reference, so the
// bytes must outlive the reader.
class BitReader {
public:
    explicit BitReader(const QByteArray& b) : m_b(b) {}
    uint32_t ub(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) {
            const qsizetype byte = m_pos / 8;
            const int bit = byte < m_b.size() ? (uint8_t(m_b[byte]) >> (7 - m_pos % 8)) & 1 : 0;
            v = (v << 1) | uint32_t(bit);
            ++m_pos;
        }
        return v;
    }
    int32_t sb(int bits) {
        const uint32_t v = ub(bits);
        // Copies the sign bit into the upper bits: 0xFFFE read as 16 bits gives -2. The width must
        // stay within 1 to 31, or the shifts are undefined.
        return (v & (1u << (bits - 1))) ? int32_t(v | ~((1u << bits) - 1)) : int32_t(v);
    }

private:
    const QByteArray& m_b;
    qsizetype m_pos = 0;
};

} // namespace

// An empty block gives no samples; otherwise sampleCount values come back, with zero bits standing
// in where the block runs short.
std::vector<int16_t> decodeAdpcm(const QByteArray& block, size_t sampleCount) {
    std::vector<int16_t> out;
    if (block.isEmpty()) return out;
    BitReader r(block);
    const int bits = int(r.ub(2)) + 2;
    Channel ch;
    out.reserve(sampleCount);
    for (size_t i = 0; i < sampleCount; ++i) {
        if (i % 4096 == 0) {
            ch.predictor = r.sb(16);
            ch.index = int(r.ub(6));
        } else {
            ch.apply(int(r.ub(bits)), bits);
        }
        out.push_back(int16_t(ch.predictor));
    }
    return out;
}

} // namespace swfwrite
