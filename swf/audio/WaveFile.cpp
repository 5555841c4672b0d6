#include "WaveFile.h"

#include "FlashAdpcm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tovalin::audio {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagMsAdpcm = 2;
constexpr uint16_t kTagImaAdpcm = 0x11;
constexpr uint16_t kTagExtensible = 0xFFFE;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

void decodeWavePcm(std::span<const uint8_t> data, int bits, std::vector<int16_t>& out)
{
    const size_t bytesPer = size_t(bits) / 8;
    out.reserve(data.size() / bytesPer);
    for (size_t i = 0; i + bytesPer <= data.size(); i += bytesPer) {
        const uint8_t* p = data.data() + i;
        switch (bytesPer) {
        case 1: out.push_back(int16_t((int(p[0]) - 128) << 8)); break;
        case 2: out.push_back(int16_t(le16(p))); break;
        // Wider samples keep their top 16 bits.
        case 3: out.push_back(int16_t(le16(p + 1))); break;
        default: out.push_back(int16_t(le16(p + 2))); break;
        }
    }
}

const int8_t kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
    int sample = 0;
    int index = 0;
    int16_t decode(int nibble)
    {
        int step = kImaStepTable[index];
        int diff = step >> 3;
        if (nibble & 4)
            diff += step;
        if (nibble & 2)
            diff += step >> 1;
        if (nibble & 1)
            diff += step >> 2;
        sample = std::clamp(nibble & 8 ? sample - diff : sample + diff, -32768, 32767);
        index = std::clamp(index + kImaIndexTable[nibble], 0, 88);
        return int16_t(sample);
    }
};

// Each block: per channel a 4-byte header (sample, index, reserved), then
// groups of 4 bytes per channel, 8 nibbles each, low nibble first.
std::string decodeImaAdpcm(std::span<const uint8_t> data, int channels, size_t blockAlign, std::vector<int16_t>& out)
{
    if (blockAlign < size_t(4 * channels))
        return "IMA ADPCM block too small";
    for (size_t off = 0; off + size_t(4 * channels) <= data.size(); off += blockAlign) {
        const size_t blockSize = std::min(blockAlign, data.size() - off);
        const uint8_t* b = data.data() + off;
        ImaChannel ch[2];
        for (int c = 0; c < channels; ++c) {
            ch[c].sample = int16_t(le16(b + 4 * c));
            ch[c].index = std::min<int>(b[4 * c + 2], 88);
            out.push_back(int16_t(ch[c].sample));
        }
        size_t pos = size_t(4 * channels);
        const size_t groupBytes = size_t(4 * channels);
        while (pos + groupBytes <= blockSize) {
            int16_t decoded[2][8];
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < 4; ++i) {
                    const uint8_t byte = b[pos + size_t(4 * c + i)];
                    decoded[c][2 * i] = ch[c].decode(byte & 0x0F);
                    decoded[c][2 * i + 1] = ch[c].decode(byte >> 4);
                }
            }
            for (int i = 0; i < 8; ++i)
                for (int c = 0; c < channels; ++c)
                    out.push_back(decoded[c][i]);
            pos += groupBytes;
        }
    }
    return {};
}

constexpr int kMaxMsDelta = 0x7FFFFFFF / 768;
const int kMsAdaptTable[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
const int16_t kMsDefaultCoefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// Each block: per channel predictor index, then per channel delta, sample 1
// and sample 2; sample 2 is the older and sounds first. Then nibbles, high
// first, alternating channels.
std::string decodeMsAdpcm(std::span<const uint8_t> data, int channels, size_t blockAlign,
                          const std::vector<std::array<int16_t, 2>>& coefs, std::vector<int16_t>& out)
{
    const size_t header = size_t(7 * channels);
    if (blockAlign < header)
        return "MS ADPCM block too small";
    for (size_t off = 0; off + header <= data.size(); off += blockAlign) {
        const size_t blockSize = std::min(blockAlign, data.size() - off);
        const uint8_t* b = data.data() + off;
        int c1[2], c2[2], delta[2], s1[2], s2[2];
        for (int c = 0; c < channels; ++c) {
            const size_t pred = std::min<size_t>(b[c], coefs.size() - 1);
            c1[c] = coefs[pred][0];
            c2[c] = coefs[pred][1];
            delta[c] = std::clamp<int>(int16_t(le16(b + channels + 2 * c)), 16, kMaxMsDelta);
            s1[c] = int16_t(le16(b + 3 * channels + 2 * c));
            s2[c] = int16_t(le16(b + 5 * channels + 2 * c));
        }
        for (int c = 0; c < channels; ++c)
            out.push_back(int16_t(s2[c]));
        for (int c = 0; c < channels; ++c)
            out.push_back(int16_t(s1[c]));
        int c = 0;
        for (size_t pos = header; pos < blockSize; ++pos) {
            for (int half = 0; half < 2; ++half) {
                const int nibble = half == 0 ? b[pos] >> 4 : b[pos] & 0x0F;
                const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
                const int predicted = (s1[c] * c1[c] + s2[c] * c2[c]) / 256;
                const int sample = std::clamp(predicted + signedNibble * delta[c], -32768, 32767);
                s2[c] = s1[c];
                s1[c] = sample;
                // A run of large codes would grow the step without bound.
                delta[c] = std::clamp((kMsAdaptTable[nibble] * delta[c]) / 256, 16, kMaxMsDelta);
                out.push_back(int16_t(sample));
                c = (c + 1) % channels;
            }
        }
    }
    return {};
}

} // namespace

WaveDecodeResult decodeWave(std::span<const uint8_t> bytes)
{
    WaveDecodeResult r;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        r.error = "not a RIFF WAVE file";
        return r;
    }
    // The RIFF size may be wrong in files in the wild; the chunks are walked
    // up to the end of the bytes that are really there.
    const size_t end = std::min<size_t>(bytes.size(), size_t(le32(bytes.data() + 4)) + 8);
    std::span<const uint8_t> fmt, data;
    bool haveFmt = false, haveData = false;
    size_t pos = 12;
    while (pos + 8 <= end && !(haveFmt && haveData)) {
        const uint8_t* h = bytes.data() + pos;
        const size_t size = le32(h + 4);
        const size_t bodyStart = pos + 8;
        const size_t bodySize = std::min(size, end - bodyStart);
        if (std::memcmp(h, "fmt ", 4) == 0 && !haveFmt) {
            fmt = bytes.subspan(bodyStart, bodySize);
            haveFmt = true;
        } else if (std::memcmp(h, "data", 4) == 0 && !haveData) {
            data = bytes.subspan(bodyStart, bodySize);
            haveData = true;
        }
        if (size > end - bodyStart)
            break;
        pos = bodyStart + size + (size & 1);
    }
    if (!haveFmt || fmt.size() < 16) {
        r.error = "WAVE file without a format chunk";
        return r;
    }
    if (!haveData) {
        r.error = "WAVE file without a data chunk";
        return r;
    }
    WaveFormat& f = r.format;
    f.formatTag = le16(fmt.data());
    f.channels = le16(fmt.data() + 2);
    f.sampleRate = le32(fmt.data() + 4);
    f.blockAlign = le16(fmt.data() + 12);
    f.bitsPerSample = le16(fmt.data() + 14);
    if (f.channels < 1 || f.channels > 2) {
        r.error = "WAVE channel count " + std::to_string(f.channels) + " not supported";
        return r;
    }
    if (f.sampleRate < 1000 || f.sampleRate > 384000) {
        r.error = "WAVE sample rate " + std::to_string(f.sampleRate) + " not supported";
        return r;
    }
    uint16_t tag = f.formatTag;
    if (tag == kTagExtensible && fmt.size() >= 26)
        tag = le16(fmt.data() + 24); // first two bytes of the sub-format GUID
    PcmSound& pcm = r.sound;
    pcm.channels = f.channels;
    pcm.sampleRate = f.sampleRate;
    switch (tag) {
    case kTagPcm:
        if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 && f.bitsPerSample != 32) {
            r.error = "PCM WAVE with " + std::to_string(f.bitsPerSample) + " bits per sample not supported";
            return r;
        }
        decodeWavePcm(data, f.bitsPerSample, pcm.samples);
        break;
    case kTagImaAdpcm:
        r.error = decodeImaAdpcm(data, f.channels, f.blockAlign, pcm.samples);
        break;
    case kTagMsAdpcm: {
        std::vector<std::array<int16_t, 2>> coefs;
        if (fmt.size() >= 22) {
            const size_t count = le16(fmt.data() + 20);
            for (size_t i = 0; i < count && 22 + 4 * i + 4 <= fmt.size(); ++i)
                coefs.push_back({int16_t(le16(fmt.data() + 22 + 4 * i)), int16_t(le16(fmt.data() + 24 + 4 * i))});
        }
        if (coefs.empty())
            for (const auto& c : kMsDefaultCoefs)
                coefs.push_back({c[0], c[1]});
        r.error = decodeMsAdpcm(data, f.channels, f.blockAlign, coefs, pcm.samples);
        break;
    }
    default:
        r.error = "WAVE format " + std::to_string(f.formatTag) + " not supported";
        return r;
    }
    // A cut-off last frame of a stereo file is dropped.
    pcm.samples.resize(pcm.frameCount() * size_t(pcm.channels));
    return r;
}

std::vector<uint8_t> encodePcmWave(std::span<const int16_t> samples, int channels, int sampleRate)
{
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(kTagPcm, 2);
    put(uint32_t(channels), 2);
    put(uint32_t(sampleRate), 4);
    put(uint32_t(sampleRate * channels * 2), 4);
    put(uint32_t(channels * 2), 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    for (int16_t s : samples)
        put(uint16_t(s), 2);
    return out;
}

} // namespace tovalin::audio
