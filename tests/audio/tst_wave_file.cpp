// WAVE files as the cues come: PCM of several widths, IMA and Microsoft
// ADPCM (checked against ffmpeg), and the damaged files a reader meets.
#include "AudioTestSupport.h"
#include "WaveFile.h"

#include <QtTest>

using namespace tovalin::audio;
using namespace audiotest;

namespace {

std::span<const uint8_t> bytesOf(const QByteArray& b) { return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())}; }

QByteArray fmtChunk(int tag, int channels, int rate, int bits, int blockAlign = 0)
{
    QByteArray f;
    putLe(f, uint32_t(tag), 2);
    putLe(f, uint32_t(channels), 2);
    putLe(f, uint32_t(rate), 4);
    putLe(f, uint32_t(rate * channels * std::max(bits, 8) / 8), 4);
    putLe(f, uint32_t(blockAlign ? blockAlign : channels * bits / 8), 2);
    putLe(f, uint32_t(bits), 2);
    return f;
}

} // namespace

class TestWaveFile : public QObject {
    Q_OBJECT

private slots:
    void pcm_data();
    void pcm();
    void chunkLayout_data();
    void chunkLayout();
    void rejected_data();
    void rejected();
    void adpcmAgainstFfmpeg_data();
    void adpcmAgainstFfmpeg();
    void writtenFileReadsBack();
};

void TestWaveFile::pcm_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QList<int>>("samples");
    QTest::newRow("16-bit mono 22050") << waveFile(fmtChunk(1, 1, 22050, 16), QByteArray("\x01\x00\xff\xff\x00\x80", 6)) << 1 << 22050
                                       << QList<int>{1, -1, -32768};
    QTest::newRow("8-bit stereo 11025 is unsigned") << waveFile(fmtChunk(1, 2, 11025, 8), QByteArray("\x80\x00\xff\x81", 4)) << 2 << 11025
                                                    << QList<int>{0, -32768, 32512, 256};
    QTest::newRow("24-bit keeps the top 16 bits") << waveFile(fmtChunk(1, 1, 48000, 24), QByteArray("\xaa\x34\x12\xff\xff\xff", 6)) << 1 << 48000
                                                  << QList<int>{0x1234, -1};
    QTest::newRow("32-bit integer") << waveFile(fmtChunk(1, 1, 8000, 32), QByteArray("\x00\x00\x00\x40", 4)) << 1 << 8000 << QList<int>{0x4000};
    QByteArray extensible = fmtChunk(0xFFFE, 1, 44100, 16);
    putLe(extensible, 22, 2);
    putLe(extensible, 16, 2);
    putLe(extensible, 4, 4);
    extensible.append(QByteArray("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16));
    QTest::newRow("extensible PCM") << waveFile(extensible, QByteArray("\x05\x00", 2)) << 1 << 44100 << QList<int>{5};
    QTest::newRow("last stereo frame cut off") << waveFile(fmtChunk(1, 2, 44100, 16), QByteArray("\x01\x00\x02\x00\x03\x00", 6)) << 2 << 44100
                                               << QList<int>{1, 2};
}

void TestWaveFile::pcm()
{
    QFETCH(QByteArray, file);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(QList<int>, samples);
    const WaveDecodeResult r = decodeWave(bytesOf(file));
    QVERIFY2(r.ok(), r.error.c_str());
    QCOMPARE(r.sound.channels, channels);
    QCOMPARE(r.sound.sampleRate, double(rate));
    QCOMPARE(QList<int>(r.sound.samples.begin(), r.sound.samples.end()), samples);
}

void TestWaveFile::chunkLayout_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("frames");
    const QByteArray fmt = fmtChunk(1, 1, 11025, 16);
    const QByteArray data("\x01\x00\x02\x00\x03\x00", 6);
    QTest::newRow("plain") << waveFile(fmt, data) << 3;
    // A LIST chunk of odd size with its pad byte, before fmt and data.
    QByteArray withList("RIFF....WAVELIST\x03\x00\x00\x00" "abc\x00" "fmt ", 28);
    putLe(withList, uint32_t(fmt.size()), 4);
    withList.append(fmt);
    withList.append("data");
    putLe(withList, uint32_t(data.size()), 4);
    withList.append(data);
    QTest::newRow("odd chunk before") << withList << 3;
    QByteArray longData = waveFile(fmt, data);
    longData.chop(2); // the data chunk claims more than the file has
    QTest::newRow("data cut short") << longData << 2;
    QByteArray wrongRiff = waveFile(fmt, data);
    wrongRiff[4] = char(0xFF);
    wrongRiff[5] = char(0xFF);
    QTest::newRow("RIFF size too large") << wrongRiff << 3;
    QByteArray trailing = waveFile(fmt, data) + QByteArray("junk after the file", 19);
    QTest::newRow("bytes after the RIFF") << trailing << 3;
}

void TestWaveFile::chunkLayout()
{
    QFETCH(QByteArray, file);
    QFETCH(int, frames);
    const WaveDecodeResult r = decodeWave(bytesOf(file));
    QVERIFY2(r.ok(), r.error.c_str());
    QCOMPARE(int(r.sound.frameCount()), frames);
}

void TestWaveFile::rejected_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    const QByteArray data("\x01\x00", 2);
    QTest::newRow("empty") << QByteArray() << "not a RIFF WAVE file";
    QTest::newRow("AVI") << QByteArray("RIFF\x04\x00\x00\x00" "AVI ", 12) << "not a RIFF WAVE file";
    QTest::newRow("no format") << QByteArray("RIFF\x0c\x00\x00\x00WAVEdata\x00\x00\x00\x00", 20) << "WAVE file without a format chunk";
    QByteArray noData("RIFF\x1c\x00\x00\x00WAVEfmt \x10\x00\x00\x00", 20);
    noData.append(fmtChunk(1, 1, 8000, 16));
    QTest::newRow("no data") << noData << "WAVE file without a data chunk";
    QTest::newRow("three channels") << waveFile(fmtChunk(1, 3, 8000, 16), data) << "WAVE channel count 3 not supported";
    QTest::newRow("rate 0") << waveFile(fmtChunk(1, 1, 0, 16), data) << "WAVE sample rate 0 not supported";
    QTest::newRow("float") << waveFile(fmtChunk(3, 1, 8000, 32), data) << "WAVE format 3 not supported";
    QTest::newRow("12-bit PCM") << waveFile(fmtChunk(1, 1, 8000, 12), data) << "PCM WAVE with 12 bits per sample not supported";
    QTest::newRow("IMA block smaller than its header") << waveFile(fmtChunk(0x11, 2, 8000, 4, 4), data) << "IMA ADPCM block too small";
}

void TestWaveFile::rejected()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    const WaveDecodeResult r = decodeWave(bytesOf(file));
    QCOMPARE(QString::fromStdString(r.error), error);
}

void TestWaveFile::adpcmAgainstFfmpeg_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    for (const char* codec : {"adpcm_ima_wav", "adpcm_ms"})
        for (int channels = 1; channels <= 2; ++channels)
            QTest::addRow("%s %s", codec, channels == 1 ? "mono" : "stereo") << QString::fromLatin1(codec) << channels << (channels == 1 ? 22050 : 11025);
}

// Cue files in IMA and Microsoft ADPCM, encoded by ffmpeg. Microsoft ADPCM
// must decode exactly as ffmpeg does it. For IMA ADPCM the decoders differ
// on purpose: Windows' IMA codec adds shifted steps (as the IMA recommendation
// does) where ffmpeg multiplies, which can differ by a few units per sample
// and drift within a block; we allow 64 of 32768 and a mean below 12
// (measured: at most 50, mean 9.3).
void TestWaveFile::adpcmAgainstFfmpeg()
{
    if (ffmpegPath().isEmpty())
        QSKIP("ffmpeg is not installed: no reference decoder");
    QFETCH(QString, codec);
    QFETCH(int, channels);
    QFETCH(int, rate);
    std::vector<int16_t> pcm = tone(660, rate, size_t(rate), channels, 20000);
    for (size_t i = 0; i < pcm.size(); i += 50)
        pcm[i] = int16_t(-pcm[i]); // clicks, so that the step sizes move both ways
    const auto wave = ffmpegEncode(pcm, rate, channels, {QStringLiteral("-c:a"), codec, QStringLiteral("-f"), QStringLiteral("wav")}, QStringLiteral("wav"));
    QVERIFY(wave);
    const auto reference = ffmpegDecode(*wave, QStringLiteral("wav"));
    QVERIFY(reference);
    const WaveDecodeResult r = decodeWave(bytesOf(*wave));
    QVERIFY2(r.ok(), r.error.c_str());
    QCOMPARE(r.sound.channels, channels);
    QCOMPARE(r.sound.samples.size(), reference->size());
    const int tolerance = codec == QLatin1String("adpcm_ms") ? 0 : 64;
    double sum = 0;
    int worst = 0;
    for (size_t i = 0; i < reference->size(); ++i) {
        const int d = std::abs(r.sound.samples[i] - (*reference)[i]);
        sum += d;
        worst = std::max(worst, d);
        if (d > tolerance)
            QFAIL(qPrintable(QStringLiteral("sample %1: %2, ffmpeg %3").arg(i).arg(r.sound.samples[i]).arg((*reference)[i])));
    }
    qInfo("largest difference %d, mean %.3f", worst, sum / double(reference->size()));
    QVERIFY(sum / double(reference->size()) < (tolerance ? 12.0 : 0.0) + 1e-9);
}

// The writer's files must be read back by us and by ffmpeg as they were written.
void TestWaveFile::writtenFileReadsBack()
{
    const std::vector<int16_t> samples = tone(440, 44100, 4410, 2);
    const std::vector<uint8_t> file = encodePcmWave(samples, 2, 44100);
    const WaveDecodeResult r = decodeWave(file);
    QVERIFY2(r.ok(), r.error.c_str());
    QCOMPARE(r.sound.sampleRate, 44100.0);
    QCOMPARE(r.sound.samples, samples);
    if (ffmpegPath().isEmpty())
        QSKIP("ffmpeg is not installed: checked by our reader only");
    const auto reference = ffmpegDecode(QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())), QStringLiteral("wav"));
    QVERIFY(reference);
    QCOMPARE(*reference, samples);
}

QTEST_GUILESS_MAIN(TestWaveFile)
#include "tst_wave_file.moc"
