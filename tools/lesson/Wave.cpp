/*
 * Holds sound as mono float samples, reads WAVE files into that form and writes them back as
 * 16-bit files. readWave() walks the chunks and averages the channels into one. The editing
 * methods change the samples in place and use the rate to turn seconds into sample counts, so the
 * rate has to be set before silence or other sound is added. append() goes through resampled()
 * when rates differ, and trimSilence() and normalize() both measure against peak().
 */
#include "Wave.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace swfwrite {

Audio Audio::resampled(int newRate) const {
    // An empty sound still takes on the new rate, while a rate of zero or less leaves the old one
    // in place.
    if (newRate == rate || samples.empty() || newRate <= 0) {
        Audio copy = *this;
        copy.rate = newRate > 0 ? newRate : rate;
        return copy;
    }
    std::vector<float> source = samples;
    // Source samples per output sample: 2 when going from 22050 to 11025.
    const double ratio = double(rate) / newRate;
    if (ratio > 1.0) {
        // Average over one output period so that what cannot be kept does
        // not fold back as noise.
        const int width = int(std::ceil(ratio));
        std::vector<float> smooth(source.size());
        double sum = 0;
        for (size_t i = 0; i < source.size(); ++i) {
            sum += source[i];
            // The running sum drops the sample that leaves the window, so the cost doesn't grow
            // with the width. The first few samples are divided by how many there are so far,
            // which keeps the start from coming out too quiet.
            if (i >= size_t(width)) sum -= source[i - width];
            smooth[i] = float(sum / std::min<size_t>(i + 1, size_t(width)));
        }
        source.swap(smooth);
    }
    Audio out;
    out.rate = newRate;
    const size_t n = size_t(std::floor(double(source.size()) / ratio));
    out.samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // From 11025 to 22050 the ratio is 0.5, so output sample 3 sits at 1.5 and takes half each
        // of source samples 1 and 2. At the last source sample the right neighbour is the sample
        // itself.
        const double pos = i * ratio;
        const size_t a = size_t(pos);
        const size_t b = std::min(a + 1, source.size() - 1);
        const double t = pos - a;
        out.samples[i] = float(source[a] * (1 - t) + source[b] * t);
    }
    return out;
}

std::vector<int16_t> Audio::toInt16() const {
    std::vector<int16_t> out(samples.size());
    // Clamping comes before scaling because a sample of 1.2 would not fit in 16 bits. Full scale
    // becomes 32767 or -32767.
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return out;
}

void Audio::appendSilence(double seconds) {
    // A negative length adds nothing. The 0.5 rounds to the nearest sample: 0.03 s at 11025 is
    // 330.75 and becomes 331.
    samples.insert(samples.end(), size_t(std::max(0.0, seconds) * rate + 0.5), 0.0f);
}

void Audio::append(const Audio& other) {
    // Working from a copy also makes it possible to append a sound to itself, since the insertion
    // may move the samples.
    const Audio same = other.rate == rate ? other : other.resampled(rate);
    samples.insert(samples.end(), same.samples.begin(), same.samples.end());
}

float Audio::peak() const {
    float p = 0;
    for (float s : samples)
        p = std::max(p, std::fabs(s));
    return p;
}

void Audio::trimSilence(float level, double margin) {
    const float threshold = peak() * level;
    // Empty or all-zero sound is left as it is. Otherwise, with a level below 1, the loudest
    // sample passes the test, so both searches find something.
    if (threshold <= 0) return;
    auto loud = [&](float v) { return std::fabs(v) > threshold; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    // At 22050 the default margin is 661 samples: a first loud sample at 5000 makes the cut at
    // 4339. The limits below stop at the ends of the sound when there is less than that to keep.
    const long keep = long(margin * rate);
    const long from = std::max(0L, long(first - samples.begin()) - keep);
    // Counted from the reverse iterator, the distance to rend() includes the last loud sample, so
    // it serves directly as an end index.
    const long to = std::min(long(samples.size()), long(samples.rend() - last) + keep);
    samples = std::vector<float>(samples.begin() + from, samples.begin() + to);
}

void Audio::normalize(float targetPeak) {
    const float p = peak();
    // Near silence is left alone; the gain would otherwise divide by zero or blow faint noise up
    // to full level.
    if (p <= 0.0001f) return;
    const float gain = targetPeak / p;
    for (float& s : samples)
        s *= gain;
}

namespace {

// Little-endian numbers at an offset; zero past the end (callers check the
// sizes first, this only keeps every read inside the bytes).
uint16_t u16(QByteArrayView b, qsizetype at) {
    if (at < 0 || at + 2 > b.size()) return 0;
    // The casts to unsigned matter because char may be signed, and a byte of 0x80 or more would
    // then fill the upper bits with ones.
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t u32(QByteArrayView b, qsizetype at) {
    return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16;
}

bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

} // namespace

std::optional<Audio> readWave(const QByteArray& bytes, QString* error) {
    if (bytes.size() < 12 || std::memcmp(bytes.constData(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.constData() + 8, "WAVE", 4) != 0) {
        fail(error, QStringLiteral("not a WAVE file (no RIFF/WAVE header)"));
        return std::nullopt;
    }
    int format = 0, channels = 0, rate = 0, bits = 0;
    qsizetype pos = 12;
    // Each turn needs a whole 8-byte chunk header. Chunks with other names are stepped over by
    // their size.
    while (pos + 8 <= bytes.size()) {
        const QByteArrayView id = QByteArrayView(bytes).sliced(pos, 4);
        qsizetype size = u32(bytes, pos + 4);
        const qsizetype body = pos + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > bytes.size()) {
                fail(error, QStringLiteral("the format chunk is cut short"));
                return std::nullopt;
            }
            format = u16(bytes, body);
            channels = u16(bytes, body + 2);
            rate = int(u32(bytes, body + 4));
            bits = u16(bytes, body + 14);
            if (format == 0xFFFE && size >= 26 && body + 26 <= bytes.size())
                format = u16(bytes, body + 24); // the sub-format's first field
        } else if (id == "data") {
            // The samples can't be decoded without the format, so that chunk has to come first.
            if (channels <= 0 || rate <= 0 || bits <= 0) {
                fail(error, QStringLiteral("the data chunk comes before a usable format chunk"));
                return std::nullopt;
            }
            // Only whole-byte sample sizes get through, which keeps the frame size above zero for
            // the division below.
            if (!((format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                  (format == 3 && bits == 32))) {
                fail(error,
                     QStringLiteral("unsupported sample coding (format %1, %2 bits)").arg(format).arg(bits));
                return std::nullopt;
            }
            size = std::min(size, bytes.size() - body);
            const int frameBytes = channels * bits / 8;
            // An incomplete last frame is dropped: 10 bytes of 16-bit stereo, at 4 bytes a frame,
            // give 2 frames.
            const qsizetype frames = size / frameBytes;
            Audio audio;
            audio.rate = rate;
            audio.samples.resize(size_t(frames));
            for (qsizetype f = 0; f < frames; ++f) {
                double sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const qsizetype at = body + f * frameBytes + c * bits / 8;
                    double v = 0;
                    if (format == 3) {
                        // The bytes are put together as an integer first and then copied bit for
                        // bit, so the result doesn't depend on the machine's byte order.
                        const uint32_t raw = u32(bytes, at);
                        float x;
                        std::memcpy(&x, &raw, 4);
                        v = x;
                    } else if (bits == 8) {
                        // 8-bit samples are unsigned with silence at 128: 0 becomes -1 and 255
                        // about 0.99.
                        v = (uint8_t(bytes[at]) - 128) / 128.0;
                    } else if (bits == 16) {
                        v = int16_t(u16(bytes, at)) / 32768.0;
                    } else if (bits == 24) {
                        // The three bytes go into the top of a 32-bit number, so the sign bit
                        // lands in its place and the 32-bit divisor fits.
                        const int32_t x =
                            int32_t(uint32_t(u16(bytes, at)) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 24);
                        v = x / 2147483648.0;
                    } else {
                        v = int32_t(u32(bytes, at)) / 2147483648.0;
                    }
                    sum += v;
                }
                audio.samples[size_t(f)] = float(sum / channels);
            }
            return audio;
        }
        // Chunks start at even offsets, so a body of 5 bytes is followed by one padding byte.
        pos = body + size + (size & 1);
    }
    fail(error, QStringLiteral("no data chunk"));
    return std::nullopt;
}

QByteArray writeWave(const Audio& audio) {
    const std::vector<int16_t> pcm = audio.toInt16();
    const uint32_t dataBytes = uint32_t(pcm.size() * 2);
    QByteArray out;
    auto put16 = [&](uint16_t v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](uint32_t v) {
        put16(uint16_t(v & 0xFFFF));
        put16(uint16_t(v >> 16));
    };
    out += "RIFF";
    // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8 for
    // the data header and then the samples. 100 samples give 236.
    put32(36 + dataBytes);
    out += "WAVEfmt ";
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(uint32_t(audio.rate));
    // Bytes per second, then bytes per frame: one channel of two bytes each.
    put32(uint32_t(audio.rate) * 2);
    put16(2);
    put16(16);
    out += "data";
    put32(dataBytes);
    for (int16_t s : pcm)
        put16(uint16_t(s));
    return out;
}

} // namespace swfwrite
