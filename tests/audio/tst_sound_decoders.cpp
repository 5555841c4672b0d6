// The movie sound decoders, checked against a reference decoder (ffmpeg reads
// SWF stream sound) on movies these tests write, and against the recordings of
// Flash Player kept in the shared corpus.
#include "AudioTestSupport.h"
#include "FlashAdpcm.h"
#include "Mixer.h"
#include "SoundDecoder.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

using namespace tovalin::audio;
using namespace audiotest;

namespace {

std::span<const uint8_t> bytesOf(const QByteArray& b) { return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())}; }

struct Comparison {
    int maxDiff = 0;
    double meanDiff = 0;
};

Comparison compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t offsetInB = 0)
{
    Comparison c;
    const size_t n = std::min(a.size(), b.size() > offsetInB ? b.size() - offsetInB : 0);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = std::abs(int(a[i]) - int(b[i + offsetInB]));
        c.maxDiff = std::max(c.maxDiff, d);
        sum += d;
    }
    c.meanDiff = n ? sum / double(n) : 0;
    return c;
}

// Walks the tags of a SWF file (FWS or CWS); calls `visit(code, body)`.
template<typename Visit>
bool walkTags(QByteArray file, Visit visit)
{
    if (file.size() < 8)
        return false;
    const uint32_t length = qFromLittleEndian<uint32_t>(file.constData() + 4);
    QByteArray body = file.mid(8);
    if (file.startsWith("CWS")) {
        QByteArray prefixed(4, '\0');
        qToBigEndian<uint32_t>(length - 8, prefixed.data());
        body = qUncompress(prefixed + body);
    }
    if (body.isEmpty())
        return false;
    const int rectBits = 5 + 4 * (uint8_t(body[0]) >> 3);
    int pos = (rectBits + 7) / 8 + 4;
    while (pos + 2 <= body.size()) {
        const uint16_t header = qFromLittleEndian<uint16_t>(body.constData() + pos);
        pos += 2;
        int len = header & 0x3F;
        if (len == 0x3F) {
            len = int(qFromLittleEndian<uint32_t>(body.constData() + pos));
            pos += 4;
        }
        if (header >> 6 == 0)
            break;
        visit(int(header >> 6), body.mid(pos, len));
        pos += len;
    }
    return true;
}

} // namespace

class TestSoundDecoders : public QObject {
    Q_OBJECT

private slots:
    void pcmVariants_data();
    void pcmVariants();
    void adpcmAgainstFfmpeg_data();
    void adpcmAgainstFfmpeg();
    void adpcmEventEqualsStream();
    void adpcmTruncatedData();
    void mp3AgainstFfmpeg_data();
    void mp3AgainstFfmpeg();
    void mp3EventSoundDropsSeekSamples();
    void voicesAgainstFfmpeg_data();
    void voicesAgainstFfmpeg();
    void voiceStreamAgainstFfmpeg_data();
    void voiceStreamAgainstFfmpeg();
    void damagedVoiceData_data();
    void damagedVoiceData();
    void unsupportedCodecs();
    void flashPlayerRecordings_data();
    void flashPlayerRecordings();
};

void TestSoundDecoders::pcmVariants_data()
{
    QTest::addColumn<int>("codec");
    QTest::addColumn<bool>("is16Bit");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("16-bit little-endian") << 3 << true << QByteArray("\x01\x02\xff\x7f\x00\x80", 6) << QList<int>{0x0201, 32767, -32768};
    // Flash Player reads "native" PCM as the little-endian machines that wrote it.
    QTest::newRow("16-bit native") << 0 << true << QByteArray("\x01\x02\xff\xff", 4) << QList<int>{0x0201, -1};
    QTest::newRow("8-bit is unsigned") << 3 << false << QByteArray("\x00\x80\xff", 3) << QList<int>{-32768, 0, 32512};
    QTest::newRow("odd byte of 16-bit data is dropped") << 3 << true << QByteArray("\x10\x00\x20", 3) << QList<int>{16};
}

void TestSoundDecoders::pcmVariants()
{
    QFETCH(int, codec);
    QFETCH(bool, is16Bit);
    QFETCH(QByteArray, data);
    QFETCH(QList<int>, expected);
    SoundFormat f;
    f.codec = uint8_t(codec);
    f.is16Bit = is16Bit;
    const DecodedSound d = decodeEventSound(f, bytesOf(data));
    QVERIFY(d.ok());
    QList<int> got(d.sound.samples.begin(), d.sound.samples.end());
    QCOMPARE(got, expected);
}

void TestSoundDecoders::adpcmAgainstFfmpeg_data()
{
    QTest::addColumn<int>("codeBits");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rateCode");
    for (int bits = 2; bits <= 5; ++bits)
        for (int channels = 1; channels <= 2; ++channels)
            QTest::addRow("%d-bit %s", bits, channels == 1 ? "mono" : "stereo") << bits << channels << (bits % 2 ? 1 : 2);
}

// Stream blocks of Flash ADPCM, each one a whole ADPCMSOUNDDATA with packets
// of 4096 samples and a short last packet; decoded by ffmpeg and by us,
// they must agree exactly.
void TestSoundDecoders::adpcmAgainstFfmpeg()
{
    if (ffmpegPath().isEmpty())
        QSKIP("ffmpeg is not installed: no reference decoder");
    QFETCH(int, codeBits);
    QFETCH(int, channels);
    QFETCH(int, rateCode);
    const double fps = 12;
    const double rate = 44100.0 / (1 << (3 - rateCode));
    const int perFrame = int(rate / fps);
    const int frames = 10;
    // Blocks longer than a packet, so that every block has a short packet at its end.
    std::vector<int16_t> pcm = tone(440, rate, size_t(perFrame * frames), channels, 14000);
    for (size_t i = 0; i < pcm.size(); i += 97)
        pcm[i] = int16_t(pcm[i] / 3); // some roughness, so that the step index moves both ways
    const uint8_t flags = uint8_t((1 << 4) | (rateCode << 2) | 2 | (channels - 1));
    SwfBuilder swf(fps);
    swf.streamHead(flags, uint16_t(perFrame));
    StreamSoundDecoder ours(SoundFormat::fromFlagsByte(flags));
    std::vector<int16_t> decoded;
    for (int fr = 0; fr < frames; ++fr) {
        const std::vector<int16_t> part(pcm.begin() + fr * perFrame * channels, pcm.begin() + (fr + 1) * perFrame * channels);
        const QByteArray block = encodeFlashAdpcm(part, channels, codeBits);
        QVERIFY(ours.decodeBlock(bytesOf(block), decoded));
        swf.tag(19, block);
        swf.showFrame();
    }
    const auto reference = ffmpegDecode(swf.finish(), QStringLiteral("swf"));
    QVERIFY(reference);
    // The padding bits at the end of a block may hold one more code, which
    // both decoders play.
    QVERIFY(decoded.size() >= pcm.size() && decoded.size() <= pcm.size() + size_t(frames * channels));
    QCOMPARE(reference->size(), decoded.size());
    const Comparison c = compare(decoded, *reference);
    QCOMPARE(c.maxDiff, 0);
    // And the codec really is lossy-but-close: a sanity check of the fixture.
    const std::vector<int16_t> firstBlock(decoded.begin(), decoded.begin() + perFrame * channels);
    QVERIFY2(compare(firstBlock, pcm).meanDiff < (codeBits == 2 ? 4000 : 1500), "encoder fixture is broken");
}

void TestSoundDecoders::adpcmEventEqualsStream()
{
    // The same ADPCMSOUNDDATA as a DefineSound and as one stream block.
    const std::vector<int16_t> pcm = tone(300, 22050, 9000, 2);
    const QByteArray data = encodeFlashAdpcm(pcm, 2, 4);
    const SoundFormat f = SoundFormat::fromFlagsByte(uint8_t(0x1B), 9000);
    const DecodedSound event = decodeEventSound(f, bytesOf(data));
    QVERIFY(event.ok());
    StreamSoundDecoder stream(f);
    std::vector<int16_t> streamed;
    QVERIFY(stream.decodeBlock(bytesOf(data), streamed));
    QCOMPARE(event.sound.samples, streamed);
    QCOMPARE(event.sound.frameCount(), size_t(9000));
    QCOMPARE(event.sound.sampleRate, 22050.0);
}

void TestSoundDecoders::adpcmTruncatedData()
{
    const std::vector<int16_t> pcm = tone(300, 11025, 5000);
    const QByteArray data = encodeFlashAdpcm(pcm, 1, 3);
    std::vector<int16_t> whole;
    QVERIFY(decodeFlashAdpcm(bytesOf(data), 1, whole));
    for (int cut : {1, 2, 3, 100, int(data.size()) - 1}) {
        std::vector<int16_t> part;
        const bool ok = decodeFlashAdpcm(bytesOf(data.left(cut)), 1, part);
        QCOMPARE(ok, cut >= 3); // 2 bits of code size and a 22-bit header
        QVERIFY(part.size() <= whole.size());
        QVERIFY(std::equal(part.begin(), part.end(), whole.begin()));
    }
    SoundFormat f = SoundFormat::fromFlagsByte(0x12);
    QVERIFY(!decodeEventSound(f, bytesOf(QByteArray("\x40", 1))).ok());
}

void TestSoundDecoders::mp3AgainstFfmpeg_data()
{
    QTest::addColumn<int>("rateCode");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("seekSamples");
    QTest::newRow("22 kHz mono") << 2 << 1 << 0;
    QTest::newRow("44 kHz stereo") << 3 << 2 << 0;
    QTest::newRow("11 kHz mono, first block skips 300") << 1 << 1 << 300;
}

// MP3 frames made by an encoder, packed into SoundStreamBlocks by our own
// writer. ffmpeg and libmpg123 are different decoders: they must agree to
// within 4 of 32768 sample by sample, and on the length.
void TestSoundDecoders::mp3AgainstFfmpeg()
{
    if (ffmpegPath().isEmpty())
        QSKIP("ffmpeg is not installed: no reference decoder and no MP3 encoder");
    QFETCH(int, rateCode);
    QFETCH(int, channels);
    QFETCH(int, seekSamples);
    const int rate = 44100 >> (3 - rateCode);
    const double fps = 15;
    const std::vector<int16_t> pcm = tone(523.25, rate, size_t(rate * 2), channels, 10000);
    const auto mp3 = ffmpegEncode(pcm, rate, channels,
                                  {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("64k"),
                                   QStringLiteral("-write_xing"), QStringLiteral("0"), QStringLiteral("-id3v2_version"), QStringLiteral("0"),
                                   QStringLiteral("-f"), QStringLiteral("mp3")},
                                  QStringLiteral("mp3"));
    if (!mp3)
        QSKIP("this ffmpeg cannot encode MP3");
    const std::vector<Mp3Frame> frames = splitMp3(*mp3);
    QVERIFY(frames.size() > 20);
    const uint8_t flags = uint8_t((2 << 4) | (rateCode << 2) | 2 | (channels - 1));
    SwfBuilder swf(fps);
    const double perFrame = rate / fps;
    swf.streamHead(flags, uint16_t(perFrame), int16_t(seekSamples));
    StreamSoundDecoder ours(SoundFormat::fromFlagsByte(flags));
    std::vector<int16_t> decoded;
    // As the authoring tool does: each block takes the MP3 frames due by the
    // end of its SWF frame.
    size_t next = 0;
    int64_t samplesOut = 0;
    for (int fr = 1; next < frames.size(); ++fr) {
        QByteArray payload, mp3Bytes;
        int count = 0;
        while (next < frames.size() && samplesOut < int64_t(fr * perFrame)) {
            mp3Bytes.append(frames[next].bytes);
            count += frames[next].samples;
            samplesOut += frames[next].samples;
            ++next;
        }
        putLe(payload, uint16_t(count), 2);
        putLe(payload, uint16_t(fr == 1 ? seekSamples : 0), 2);
        payload.append(mp3Bytes);
        QVERIFY(ours.decodeBlock(bytesOf(payload), decoded));
        swf.tag(19, payload);
        swf.showFrame();
    }
    QCOMPARE(ours.sampleRate(), double(rate));
    const auto reference = ffmpegDecode(swf.finish(), QStringLiteral("swf"));
    QVERIFY(reference);
    // ffmpeg plays the skipped samples; everything after them must match.
    QCOMPARE(decoded.size() + size_t(seekSamples * channels), reference->size());
    const Comparison c = compare(decoded, *reference, size_t(seekSamples * channels));
    QVERIFY2(c.maxDiff <= 4, qPrintable(QStringLiteral("max difference %1").arg(c.maxDiff)));
    QVERIFY(c.meanDiff < 1.0);
    // Sound, not silence, came out.
    QVERIFY(*std::max_element(decoded.begin(), decoded.end()) > 5000);
}

void TestSoundDecoders::mp3EventSoundDropsSeekSamples()
{
    if (ffmpegPath().isEmpty())
        QSKIP("ffmpeg is not installed: no MP3 encoder");
    const std::vector<int16_t> pcm = tone(440, 22050, 22050);
    const auto mp3 = ffmpegEncode(pcm, 22050, 1,
                                  {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-write_xing"), QStringLiteral("0"),
                                   QStringLiteral("-id3v2_version"), QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("mp3")},
                                  QStringLiteral("mp3"));
    if (!mp3)
        QSKIP("this ffmpeg cannot encode MP3");
    auto defineSoundData = [&](int seek) {
        QByteArray d;
        putLe(d, uint16_t(seek), 2);
        d.append(*mp3);
        return d;
    };
    const SoundFormat f = SoundFormat::fromFlagsByte(uint8_t(0x2A)); // MP3 22 kHz 16-bit mono, no sample count
    const DecodedSound plain = decodeEventSound(f, bytesOf(defineSoundData(0)));
    const DecodedSound skipped = decodeEventSound(f, bytesOf(defineSoundData(1105)));
    QVERIFY(plain.ok() && skipped.ok());
    QCOMPARE(skipped.sound.frameCount() + 1105, plain.sound.frameCount());
    QVERIFY(std::equal(skipped.sound.samples.begin(), skipped.sound.samples.end(), plain.sound.samples.begin() + 1105));
    // The tag's sample count cuts the decoder's padding at the end.
    SoundFormat counted = f;
    counted.sampleCount = 20000;
    QCOMPARE(decodeEventSound(counted, bytesOf(defineSoundData(1105))).sound.frameCount(), size_t(20000));
}

void TestSoundDecoders::voicesAgainstFfmpeg_data()
{
    QTest::addColumn<int>("flags"); // the format byte of DefineSound
    QTest::addColumn<double>("rate");
    // The voice codecs are mono whatever the type bit says; Nellymoser 16
    // and 8 kHz and Speex set their own rate, plain Nellymoser takes the
    // rate field's.
    QTest::newRow("Nellymoser 16 kHz") << 0x4E << 16000.0;
    QTest::newRow("Nellymoser 8 kHz, stereo bit set") << 0x53 << 8000.0;
    QTest::newRow("Nellymoser at 5.5 kHz") << 0x62 << 5512.5;
    QTest::newRow("Nellymoser at 11 kHz") << 0x66 << 11025.0;
    QTest::newRow("Nellymoser at 22 kHz") << 0x6A << 22050.0;
    QTest::newRow("Nellymoser at 44 kHz") << 0x6E << 44100.0;
    QTest::newRow("Speex, rate field 5.5 kHz") << 0xB2 << 16000.0;
    QTest::newRow("Speex, rate field 44 kHz, stereo bit set") << 0xBF << 16000.0;
}

// A spoken phrase as a DefineSound's data: our decoding must be ffmpeg's,
// sample for sample and to the last sample, at the codec's rate.
void TestSoundDecoders::voicesAgainstFfmpeg()
{
    QFETCH(int, flags);
    QFETCH(double, rate);
    const Voice v = voiceFixture((flags >> 4) == 11);
    QVERIFY(!v.data.isEmpty() && v.expected.size() > 30000);
    const SoundFormat f = SoundFormat::fromFlagsByte(uint8_t(flags), 0);
    QVERIFY(isCodecSupported(f.codec));
    const DecodedSound d = decodeEventSound(f, bytesOf(v.data));
    QVERIFY2(d.ok(), d.error.c_str());
    QCOMPARE(d.sound.channels, 1);
    QCOMPARE(d.sound.sampleRate, rate);
    QCOMPARE(d.sound.samples.size(), v.expected.size());
    const Comparison c = compare(d.sound.samples, v.expected);
    QCOMPARE(c.maxDiff, 0);
    // The tag's sample count ends the sound.
    const SoundFormat counted = SoundFormat::fromFlagsByte(uint8_t(flags), 20000);
    QCOMPARE(decodeEventSound(counted, bytesOf(v.data)).sound.frameCount(), size_t(20000));
    // Speech came out, not silence.
    QVERIFY(*std::max_element(d.sound.samples.begin(), d.sound.samples.end()) > 8000);
}

void TestSoundDecoders::voiceStreamAgainstFfmpeg_data()
{
    QTest::addColumn<int>("flags"); // the stream's format byte in SoundStreamHead2
    QTest::addColumn<double>("fps");
    QTest::newRow("Nellymoser 16 kHz, 12 fps") << 0x42 << 12.0;
    QTest::newRow("Nellymoser 8 kHz, 24 fps") << 0x52 << 24.0;
    QTest::newRow("Nellymoser 8 kHz, 40 fps: frames without a block") << 0x52 << 40.0;
    QTest::newRow("Nellymoser at 22 kHz, 15 fps") << 0x6A << 15.0;
    QTest::newRow("Speex, 12 fps") << 0xB2 << 12.0;
    QTest::newRow("Speex, 30 fps") << 0xB2 << 30.0;
    QTest::newRow("Speex, 60 fps: frames without a block") << 0xB2 << 60.0;
}

// The same phrase as stream sound: each block holds the codec frames due by
// the end of its SWF frame, as authoring tools cut them, and some blocks are
// empty. The decoder carries its state from block to block, so the blocks
// together must decode to ffmpeg's samples exactly, and restart() must
// start afresh.
void TestSoundDecoders::voiceStreamAgainstFfmpeg()
{
    QFETCH(int, flags);
    QFETCH(double, fps);
    const Voice v = voiceFixture((flags >> 4) == 11);
    QVERIFY(!v.data.isEmpty());
    const int codecFrames = int(v.expected.size()) / v.frameSamples;
    const double rate = SoundFormat::fromFlagsByte(uint8_t(flags)).sampleRate();
    StreamSoundDecoder stream(SoundFormat::fromFlagsByte(uint8_t(flags), uint32_t(rate / fps)));
    QCOMPARE(stream.channels(), 1);
    std::vector<int16_t> decoded;
    int next = 0, empty = 0;
    for (int frame = 1; next < codecFrames; ++frame) {
        const double due = frame * rate / fps;
        int count = 0;
        while (next + count < codecFrames && (next + count + 1) * v.frameSamples <= due)
            ++count;
        empty += count == 0;
        QVERIFY(stream.decodeBlock(bytesOf(count ? voiceFrames(v, next, count) : QByteArray()), decoded));
        next += count;
    }
    QCOMPARE(decoded.size(), v.expected.size());
    QCOMPARE(compare(decoded, v.expected).maxDiff, 0);
    QCOMPARE(stream.sampleRate(), rate);
    QCOMPARE(empty > 0, rate / fps < v.frameSamples);
    // After a jump the stream starts afresh, at the block it jumped to.
    stream.restart();
    std::vector<int16_t> again;
    QVERIFY(stream.decodeBlock(bytesOf(voiceFrames(v, 0, 8)), again));
    QCOMPARE(again, std::vector<int16_t>(v.expected.begin(), v.expected.begin() + 8 * v.frameSamples));
}

void TestSoundDecoders::damagedVoiceData_data()
{
    QTest::addColumn<bool>("speex");
    QTest::addColumn<QByteArray>("damage"); // what replaces the data
    QTest::addColumn<int>("wholeFrames");   // frames before the damage that must decode as ffmpeg's
    const Voice nelly = voiceFixture(false);
    const Voice speex = voiceFixture(true);
    QTest::newRow("Nellymoser cut inside frame 11") << false << nelly.data.left(10 * 64 + 20) << 10;
    QTest::newRow("Nellymoser shorter than a frame") << false << nelly.data.left(63) << 0;
    QTest::newRow("Nellymoser, random bytes") << false << QByteArray(640, '\xA5') << 0;
    QTest::newRow("Speex cut inside frame 11") << true << speex.data.left(10 * 556 / 8 + 30) << 10;
    QTest::newRow("Speex, one byte") << true << speex.data.left(1) << 0;
    QByteArray junk = speex.data.left(2000);
    for (int i = 700; i < junk.size(); i += 3)
        junk[i] = char(0xFF ^ uint8_t(junk[i]));
    QTest::newRow("Speex, garbled after frame 10") << true << junk << 10;
    QTest::newRow("Speex, all ones: a terminator") << true << QByteArray(100, '\xFF') << 0;
}

// Truncated or garbled voice data: never a crash. As an event sound the
// frames before the damage play as they should; as stream sound a block the
// codec refuses is silence of a block's length, and the next good block
// decodes as if it came first.
void TestSoundDecoders::damagedVoiceData()
{
    QFETCH(bool, speex);
    QFETCH(QByteArray, damage);
    QFETCH(int, wholeFrames);
    const Voice v = voiceFixture(speex);
    const SoundFormat f = SoundFormat::fromFlagsByte(speex ? 0xB2 : 0x42, 0);
    const size_t whole = size_t(wholeFrames * v.frameSamples);
    const DecodedSound d = decodeEventSound(f, bytesOf(damage));
    QVERIFY(d.ok() || d.sound.samples.empty());
    QVERIFY(d.sound.samples.size() >= whole);
    QVERIFY(std::equal(v.expected.begin(), v.expected.begin() + ptrdiff_t(whole), d.sound.samples.begin()));

    const SoundFormat head = SoundFormat::fromFlagsByte(uint8_t(f.codec << 4 | 2), 1333);
    StreamSoundDecoder stream(head);
    std::vector<int16_t> out;
    const bool ok = stream.decodeBlock(bytesOf(damage), out);
    if (ok) {
        QVERIFY(out.size() >= whole);
        QVERIFY(std::equal(v.expected.begin(), v.expected.begin() + ptrdiff_t(whole), out.begin()));
    } else {
        QCOMPARE(out.size(), size_t(1333));
        QVERIFY(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
        // The block after a refused one starts afresh.
        std::vector<int16_t> next;
        QVERIFY(stream.decodeBlock(bytesOf(voiceFrames(v, 0, 4)), next));
        QCOMPARE(next, std::vector<int16_t>(v.expected.begin(), v.expected.begin() + 4 * v.frameSamples));
    }
}

void TestSoundDecoders::unsupportedCodecs()
{
    // FLV's own codecs (G.711, AAC, MP3 at 8 kHz, device sound) and unused
    // numbers: Flash Player plays none of them from a SWF.
    for (int codec : {7, 8, 9, 10, 12, 13, 14, 15}) {
        SoundFormat f;
        f.codec = uint8_t(codec);
        QVERIFY(!isCodecSupported(uint8_t(codec)));
        QVERIFY(!decodeEventSound(f, bytesOf(QByteArray(64, '\x11'))).ok());
        auto track = std::make_shared<StreamTrack>();
        track->format = f;
        track->blocks.push_back({0, std::vector<uint8_t>(64, 0x11)});
        Mixer mixer;
        QCOMPARE(mixer.startStream(track, 0, 12), Mixer::VoiceId(0));
    }
}

void TestSoundDecoders::flashPlayerRecordings_data()
{
    QTest::addColumn<QString>("name");
    for (const char* n : {"adpcm-2", "adpcm-2-2", "adpcm-4", "adpcm-4-2", "adpcm-5", "adpcm-5-2"})
        QTest::newRow(n) << QString::fromLatin1(n);
}

// Flash Player's output of an ADPCM event sound with an out-point, recorded
// at 44.1 kHz and kept as every eighth frame (frame 8i+7). The decoder, the
// 4x upsampling of 11 kHz and the out-point must reproduce it exactly.
void TestSoundDecoders::flashPlayerRecordings()
{
    QFETCH(QString, name);
    const QString dir = qEnvironmentVariable("TOVALIN_SOURCE_DIR") + QStringLiteral("/../shared/swf-corpus/swfdec/sound/");
    QFile swfFile(dir + name + QStringLiteral(".swf"));
    QFile goldenFile(dir + name + QStringLiteral(".swf.1.0.raw"));
    if (!swfFile.open(QIODevice::ReadOnly) || !goldenFile.open(QIODevice::ReadOnly))
        QSKIP("the shared sound corpus is not there");
    std::shared_ptr<PcmSound> sound;
    std::optional<SoundInfo> info;
    int definedId = -1, startedId = -2;
    QVERIFY(walkTags(swfFile.readAll(), [&](int code, const QByteArray& body) {
        if (code == 14) { // DefineSound
            definedId = qFromLittleEndian<uint16_t>(body.constData());
            const SoundFormat f = SoundFormat::fromFlagsByte(uint8_t(body[2]), qFromLittleEndian<uint32_t>(body.constData() + 3));
            DecodedSound d = decodeEventSound(f, bytesOf(body.mid(7)));
            QVERIFY(d.ok());
            sound = std::make_shared<PcmSound>(std::move(d.sound));
        } else if (code == 15) { // StartSound
            startedId = qFromLittleEndian<uint16_t>(body.constData());
            info = SoundInfo::parse(bytesOf(body.mid(2)));
        }
    }));
    QVERIFY(sound && info);
    QCOMPARE(startedId, definedId);
    Mixer mixer(44100);
    QVERIFY(mixer.startEventSound(startedId, sound, *info) != 0);
    std::vector<int16_t> out(size_t(44100) * 2);
    mixer.render(out.data(), 44100);
    const QByteArray goldenBytes = goldenFile.readAll();
    std::vector<int16_t> golden(size_t(goldenBytes.size()) / 2);
    std::memcpy(golden.data(), goldenBytes.constData(), golden.size() * 2); // little-endian, as this machine
    const size_t goldenFrames = golden.size() / 2;
    QVERIFY(goldenFrames > 1000);
    for (size_t i = 0; i < 44100 / 8; ++i) {
        const size_t f = 8 * i + 7;
        const int l = i < goldenFrames ? golden[2 * i] : 0;
        const int r = i < goldenFrames ? golden[2 * i + 1] : 0;
        if (out[2 * f] != l || out[2 * f + 1] != r)
            QFAIL(qPrintable(QStringLiteral("frame %1: got %2/%3, Flash Player %4/%5").arg(f).arg(out[2 * f]).arg(out[2 * f + 1]).arg(l).arg(r)));
    }
}

QTEST_GUILESS_MAIN(TestSoundDecoders)
#include "tst_sound_decoders.moc"
