/*
 * Makes sound data in memory and reads it back as samples that a test can compare. Samples travel
 * between the helpers as interleaved signed 16-bit values; byte fields are written through putLe
 * and bit fields through BitWriter, on which the WAVE, ADPCM, voice and SWF makers are built. The
 * ffmpeg helpers hand data to a separate process through files in a temporary folder and return
 * nothing when a step they check fails.
 */
#pragma once
// Fixture makers for the sound tests: tones, WAVE files, a small SWF writer,
// a Flash ADPCM encoder, and a way to ask ffmpeg for its reading of a file.
#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace audiotest {

// Returns frames * channels values. The amplitude must stay within 16 bits, since the rounded
// value is cast without clamping.
inline std::vector<int16_t> tone(double freq, double rate, size_t frames, int channels = 1, double amp = 12000.0)
{
    std::vector<int16_t> s;
    s.reserve(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            // The second channel a fifth higher, so that swapped channels show.
            s.push_back(int16_t(std::lround(amp * std::sin(2 * M_PI * freq * (c ? 1.5 : 1.0) * double(i) / rate))));
    return s;
}

// Appends the low n bytes of v, lowest first: 0x1234 with n = 2 gives 34 12. Higher bytes are
// dropped, and n may not exceed 4, the width of v.
inline void putLe(QByteArray& b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A WAVE file with the given format chunk body and data.
inline QByteArray waveFile(const QByteArray& fmtBody, const QByteArray& data)
{
    QByteArray b("RIFF");
    // The RIFF size counts all that follows it: the WAVE mark, two 8-byte chunk heads, both bodies
    // and the pad byte. A 16-byte format with 3 data bytes gives 4 + 8 + 16 + 8 + 3 + 1 = 40.
    putLe(b, uint32_t(4 + 8 + fmtBody.size() + 8 + data.size() + (data.size() & 1)), 4);
    b.append("WAVEfmt ");
    putLe(b, uint32_t(fmtBody.size()), 4);
    b.append(fmtBody);
    b.append("data");
    putLe(b, uint32_t(data.size()), 4);
    b.append(data);
    // Chunks are aligned to two bytes. The pad is part of the RIFF size but not of the data
    // chunk's own size.
    if (data.size() & 1)
        b.append('\0');
    return b;
}

inline QByteArray pcmWave(const std::vector<int16_t>& samples, int channels, int rate, int bits)
{
    QByteArray fmt;
    // Format tag 1 is plain PCM. The byte rate and block size below follow from the other fields:
    // 44100 Hz, 2 channels and 16 bits give 176400 and 4.
    putLe(fmt, 1, 2);
    putLe(fmt, uint32_t(channels), 2);
    putLe(fmt, uint32_t(rate), 4);
    putLe(fmt, uint32_t(rate * channels * bits / 8), 4);
    putLe(fmt, uint32_t(channels * bits / 8), 2);
    putLe(fmt, uint32_t(bits), 2);
    QByteArray data;
    for (int16_t s : samples) {
        // 8-bit WAVE samples are unsigned with silence at 128, so 5120 becomes 20 + 128 = 148. Any
        // other depth is written as 16 bits, so bits must be 8 or 16.
        if (bits == 8)
            data.append(char(uint8_t((s >> 8) + 128)));
        else
            putLe(data, uint16_t(s), 2);
    }
    return waveFile(fmt, data);
}

// Packs values highest bit first, across byte borders: put(5, 3) on an empty writer leaves the
// byte 0xA0. Bits not yet written in the last byte are zero, so bytes() is already padded.
class BitWriter {
public:
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ == 0)
                bytes_.append('\0');
            if ((value >> i) & 1)
                bytes_[bytes_.size() - 1] = char(uint8_t(bytes_[bytes_.size() - 1]) | (0x80 >> used_));
            used_ = (used_ + 1) & 7;
        }
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    // Bits taken in the last byte, 0 to 7; 0 means that the next bit must first append a new byte.
    int used_ = 0;
};

// A file that cannot be opened gives an empty array, the same as an empty file, so callers have to
// check for it.
inline QByteArray fixture(const QString& name)
{
    QFile f(qEnvironmentVariable("TOVALIN_SOURCE_DIR") + QStringLiteral("/tests/audio/data/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline std::vector<int16_t> samplesOf(const QByteArray& raw)
{
    // Halving drops an odd last byte.
    std::vector<int16_t> s(size_t(raw.size()) / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = qFromLittleEndian<int16_t>(raw.constData() + 2 * i);
    return s;
}

// The voice fixtures (data/make-voice-fixtures.py): the encoded data and
// ffmpeg's decoding of it.
struct Voice {
    QByteArray data;
    std::vector<int16_t> expected;
    // Nellymoser frames are 64 bytes; the fixture's Speex frames (wideband,
    // quality 8) are 556 bits each, back to back.
    int frameBits = 0;
    int frameSamples = 0;
    // Whole frames only. voiceFrames takes a remainder by this count, so expected must hold at
    // least one frame.
    int frames() const { return int(expected.size()) / frameSamples; }
};

inline Voice voiceFixture(bool speex)
{
    const QString name = speex ? QStringLiteral("voice.spx") : QStringLiteral("voice.nelly");
    return {fixture(name), samplesOf(fixture(name + QStringLiteral(".s16"))), speex ? 556 : 512, speex ? 320 : 256};
}

// Frames first, first + 1, ... (`count` of them, from the fixture's start
// again past its end) as one payload of whole bytes: Speex frames are packed
// bit by bit and the last byte ends with a terminator (a 0, then 1s), as a
// Speex packet does.
inline QByteArray voiceFrames(const Voice& v, int first, int count)
{
    BitWriter w;
    int64_t written = 0;
    for (int i = 0; i < count; ++i) {
        // Wraps past the last frame: with 10 frames, first 8 and count 4 take frames 8, 9, 0 and
        // 1. A frame need not start on a byte: Speex frame 1 starts at bit 556, which is bit 4 of
        // byte 69.
        const int64_t from = int64_t((first + i) % v.frames()) * v.frameBits;
        for (int64_t bit = from; bit < from + v.frameBits; ++bit)
            w.put((uint8_t(v.data[int(bit / 8)]) >> (7 - bit % 8)) & 1, 1);
        written += v.frameBits;
    }
    // One Speex frame ends 4 bits into a byte and gets 0111; two make 1112 bits, exactly 139
    // bytes, and get no terminator, as do Nellymoser frames.
    for (int64_t bit = written; bit % 8 != 0; ++bit)
        w.put(bit == written ? 0 : 1, 1);
    return w.bytes();
}

// Encodes Flash ADPCM by trying every code for each sample (small and slow,
// but exact to the decoder's arithmetic).
inline QByteArray encodeFlashAdpcm(const std::vector<int16_t>& samples, int channels, int codeBits)
{
    static const int steps[89] = {
        7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80,
        88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544,
        598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749,
        3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635,
        13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    // One table for each code size from 2 to 5 bits, indexed by the code without its sign bit;
    // codeBits outside that range has no table.
    static const std::vector<std::vector<int>> indexTables = {
        {-1, 2}, {-1, -1, 2, 4}, {-1, -1, -1, -1, 2, 4, 6, 8}, {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16}};
    const auto& idx = indexTables[size_t(codeBits - 2)];
    const uint32_t sign = 1u << (codeBits - 1);
    // One decoder step, changing pred and index in place. With 4-bit codes, index 8 (step 16) and
    // code 5, diff starts at 2 and gains 16 and 4: pred rises by 22 and index moves by 4 to 12.
    auto apply = [&](int& pred, int& index, uint32_t code) {
        int step = steps[index];
        int diff = step >> (codeBits - 1);
        for (uint32_t m = sign >> 1; m; m >>= 1) {
            if (code & m)
                diff += step;
            step >>= 1;
        }
        pred = std::clamp(code & sign ? pred - diff : pred + diff, -32768, 32767);
        index = std::clamp(index + idx[code & (sign - 1)], 0, 88);
    };
    BitWriter w;
    w.put(uint32_t(codeBits - 2), 2);
    const size_t frames = samples.size() / size_t(channels);
    int pred[2] = {0, 0}, index[2] = {0, 0};
    for (size_t f = 0; f < frames; ++f) {
        // Each block of 4096 frames opens with a raw sample and step index per channel. That
        // sample is the block's first frame, so no code is written for it. The index carries over
        // from the block before.
        if (f % 4096 == 0) {
            for (int c = 0; c < channels; ++c) {
                pred[c] = samples[f * size_t(channels) + size_t(c)];
                w.put(uint16_t(pred[c]), 16);
                w.put(uint32_t(index[c]), 6);
            }
            continue;
        }
        for (int c = 0; c < channels; ++c) {
            const int target = samples[f * size_t(channels) + size_t(c)];
            uint32_t best = 0;
            int bestErr = 1 << 30;
            for (uint32_t code = 0; code < (1u << codeBits); ++code) {
                // Trials run on copies, so the channel's state stays put until a code is chosen.
                // On equal errors the lowest code wins.
                int p = pred[c], i = index[c];
                apply(p, i, code);
                if (std::abs(p - target) < bestErr) {
                    bestErr = std::abs(p - target);
                    best = code;
                }
            }
            // The real state advances by the decoded value, not the target, so the next sample
            // makes up for this one's error instead of adding to it.
            apply(pred[c], index[c], best);
            w.put(best, codeBits);
        }
    }
    return w.bytes();
}

// An uncompressed SWF, tag by tag.
class SwfBuilder {
public:
    explicit SwfBuilder(double fps = 12.0, int version = 8) : fps_(fps), version_(version) {}
    void tag(int code, const QByteArray& body)
    {
        // The short head packs a 10-bit code and a 6-bit length: tag 45 with 4 bytes is 0x0B44.
        // Length 0x3F marks the long form, so a body of exactly 63 bytes needs that form too.
        if (body.size() < 0x3F) {
            putLe(tags_, uint32_t((code << 6) | body.size()), 2);
        } else {
            putLe(tags_, uint32_t((code << 6) | 0x3F), 2);
            putLe(tags_, uint32_t(body.size()), 4);
        }
        tags_.append(body);
        // Tag 1 is ShowFrame; finish() writes this count into the movie header.
        if (code == 1)
            ++frames_;
    }
    void showFrame() { tag(1, {}); }
    // SoundStreamHead2 (45) for a stream in `flags` (codec<<4|rate<<2|size<<1|type).
    void streamHead(uint8_t flags, uint16_t samplesPerFrame, int16_t latencySeek = 0)
    {
        QByteArray b;
        // The first byte is the playback format, without a codec; the second is the stream's own
        // format with the codec in its high four bits.
        b.append(char(flags & 0x0F));
        b.append(char(flags));
        putLe(b, samplesPerFrame, 2);
        // Only MP3 streams (codec 2) carry the seek field; for other codecs latencySeek is
        // ignored.
        if ((flags >> 4) == 2)
            putLe(b, uint16_t(latencySeek), 2);
        tag(45, b);
    }
    QByteArray finish() const
    {
        BitWriter rect;
        // The stage rectangle: a 5-bit field width, then four 15-bit values in twentieths of a
        // pixel, here 550 by 400 pixels. These 65 bits fill 9 bytes, the last padded with zeros.
        rect.put(15, 5);
        for (int v : {0, 11000, 0, 8000})
            rect.put(uint32_t(v), 15);
        QByteArray body = rect.bytes();
        // The frame rate is 8.8 fixed point: 12 fps becomes 3072.
        putLe(body, uint32_t(std::lround(fps_ * 256)), 2);
        putLe(body, frames_, 2);
        body.append(tags_);
        putLe(body, 0, 2); // End
        QByteArray file("FWS");
        file.append(char(version_));
        // The file length includes the 8 bytes of signature, version and this field.
        putLe(file, uint32_t(8 + body.size()), 4);
        file.append(body);
        return file;
    }

private:
    double fps_;
    int version_;
    QByteArray tags_;
    uint32_t frames_ = 0;
};

// Empty when ffmpeg is not found; the process then fails to start and both helpers below return
// nothing.
inline QString ffmpegPath() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

// Runs ffmpeg on `input` (written to a temporary file with `suffix`) and
// returns what it decodes as signed 16-bit little-endian samples, or nothing.
inline std::optional<std::vector<int16_t>> ffmpegDecode(const QByteArray& input, const QString& suffix,
                                                        const QStringList& extraOutputArgs = {})
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.") + suffix);
    const QString out = dir.filePath(QStringLiteral("out.raw"));
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
        return std::nullopt;
    // Closing flushes the buffered bytes, so that ffmpeg sees the whole input.
    f.close();
    QProcess p;
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-i"), in};
    // Options after the input apply to the output, so extraOutputArgs can ask for another rate or
    // channel count.
    args << extraOutputArgs << QStringLiteral("-f") << QStringLiteral("s16le") << QStringLiteral("-y") << out;
    p.start(ffmpegPath(), args);
    // False after 60 seconds or when the process never started; the exit code counts only once it
    // has finished.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", p.readAllStandardError().constData());
        return std::nullopt;
    }
    QFile o(out);
    if (!o.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray raw = o.readAll();
    std::vector<int16_t> s(size_t(raw.size()) / 2);
    std::memcpy(s.data(), raw.constData(), s.size() * 2);
    return s;
}

// Runs ffmpeg to encode raw samples; returns the encoded file's bytes.
inline std::optional<QByteArray> ffmpegEncode(const std::vector<int16_t>& samples, int rate, int channels,
                                              const QStringList& outputArgs, const QString& suffix)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.raw"));
    const QString out = dir.filePath(QStringLiteral("out.") + suffix);
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly))
        return std::nullopt;
    f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
    f.close();
    QProcess p;
    // Raw samples have no header, so their format, rate and channels must stand before -i.
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-f"), QStringLiteral("s16le"),
                     QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-i"), in};
    // Unless outputArgs name a format, ffmpeg picks the container from the suffix of the output
    // name.
    args << outputArgs << QStringLiteral("-y") << out;
    p.start(ffmpegPath(), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", p.readAllStandardError().constData());
        return std::nullopt;
    }
    QFile o(out);
    if (!o.open(QIODevice::ReadOnly))
        return std::nullopt;
    return o.readAll();
}

// Splits an MP3 file (no tags) into its frames; each entry: bytes and samples.
struct Mp3Frame {
    QByteArray bytes;
    // Samples per channel, not the total over both.
    int samples = 0;
};
inline std::vector<Mp3Frame> splitMp3(const QByteArray& file)
{
    static const int bitratesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int bitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int ratesV1[3] = {44100, 48000, 32000};
    std::vector<Mp3Frame> frames;
    int pos = 0;
    while (pos + 4 <= file.size()) {
        const auto* h = reinterpret_cast<const uint8_t*>(file.constData() + pos);
        // A frame starts with eleven set bits; anything else is skipped a byte at a time until the
        // next such mark.
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
            ++pos;
            continue;
        }
        const int versionBits = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const bool v1 = versionBits == 3;
        const int bitrate = (v1 ? bitratesV1 : bitratesV2)[h[2] >> 4] * 1000;
        const int rateIndex = (h[2] >> 2) & 3;
        // These values are reserved or give no fixed length. Rate index 3 would read past ratesV1,
        // and a zero bitrate without padding would give length 0 and never move pos.
        if (bitrate == 0 || rateIndex == 3 || versionBits == 1) {
            ++pos;
            continue;
        }
        // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100 becomes 22050 or 11025.
        const int rate = ratesV1[rateIndex] >> (v1 ? 0 : versionBits == 2 ? 1 : 2);
        const int padding = (h[2] >> 1) & 1;
        const int samples = v1 ? 1152 : 576;
        // MPEG-1 at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 rounds down to 417 bytes, 418
        // with padding.
        const int length = samples / 8 * bitrate / rate + padding;
        // If the file ends inside the last frame, bytes holds just what is left while samples
        // keeps the full count.
        frames.push_back({file.mid(pos, length), samples});
        pos += length;
    }
    return frames;
}

} // namespace audiotest
