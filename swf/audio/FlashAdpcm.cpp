/*
 * Turns Flash ADPCM bytes into 16-bit samples. One bit reader walks the record: a 2-bit code size,
 * then packets that open with a literal sample and step index per channel, followed by codes that
 * move the sample up or down. A code also moves the step index, so the channel state carries on
 * from code to code until the next packet header replaces it.
 */
#include "FlashAdpcm.h"

#include <algorithm>

namespace tovalin::audio {

const int16_t kImaStepTable[89] = {
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80,
    88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544,
    598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749,
    3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635,
    13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

namespace {

// Index changes by code magnitude, for 2, 3, 4 and 5 bit codes.
const int8_t kIndex2[] = {-1, 2};
const int8_t kIndex3[] = {-1, -1, 2, 4};
const int8_t kIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
const int8_t kIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
const int8_t* const kIndexTables[] = {kIndex2, kIndex3, kIndex4, kIndex5};

// read() checks no bounds, so the caller must first compare bitsLeft() with what it needs.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> d) : data_(d) {}
    size_t bitsLeft() const { return data_.size() * 8 - pos_; }
    uint32_t read(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint8_t byte = data_[pos_ >> 3];
            v = (v << 1) | ((byte >> (7 - (pos_ & 7))) & 1);
            ++pos_;
        }
        return v;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

struct ChannelState {
    int sample = 0;
    int index = 0;
};

} // namespace

bool decodeFlashAdpcm(std::span<const uint8_t> data, int channels, std::vector<int16_t>& out)
{
    if (channels < 1 || channels > 2 || data.empty())
        return false;
    BitReader bits(data);
    const int codeBits = int(bits.read(2)) + 2;
    const int8_t* indexTable = kIndexTables[codeBits - 2];
    const uint32_t signBit = 1u << (codeBits - 1);
    // A header holds a 16-bit sample and a 6-bit index per channel; the index reaches 63 at most,
    // inside the 89 steps, so it needs no clamp.
    const size_t headerBits = size_t(22) * channels;
    const size_t frameBits = size_t(codeBits) * channels;
    bool any = false;
    ChannelState state[2];
    while (bits.bitsLeft() >= headerBits) {
        for (int c = 0; c < channels; ++c) {
            state[c].sample = int16_t(bits.read(16));
            state[c].index = int(bits.read(6));
            out.push_back(int16_t(state[c].sample));
        }
        any = true;
        // n starts at 1 because the header's literal sample is the first of the packet's 4096.
        for (int n = 1; n < 4096 && bits.bitsLeft() >= frameBits; ++n) {
            for (int c = 0; c < channels; ++c) {
                ChannelState& s = state[c];
                const uint32_t code = bits.read(codeBits);
                // diff = step * (2 * magnitude + 1) / 2^(bits-1), one shifted
                // step per code bit, the way the IMA decoders compute it.
                int step = kImaStepTable[s.index];
                // With 4-bit codes, step 16 and magnitude 5 (binary 101): 16 >> 3 = 2, plus 16,
                // plus 4, gives 22.
                int diff = step >> (codeBits - 1);
                for (uint32_t mask = signBit >> 1; mask; mask >>= 1) {
                    if (code & mask)
                        diff += step;
                    step >>= 1;
                }
                if (code & signBit)
                    s.sample -= diff;
                else
                    s.sample += diff;
                s.sample = std::clamp(s.sample, -32768, 32767);
                // The new index serves the channel's next code; the clamp keeps that table lookup
                // in range.
                s.index = std::clamp(s.index + indexTable[code & (signBit - 1)], 0, 88);
                out.push_back(int16_t(s.sample));
            }
        }
    }
    return any;
}

} // namespace tovalin::audio
