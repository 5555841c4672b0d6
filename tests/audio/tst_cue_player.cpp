// The launcher's cue player: one cue at a time, played from its own copy of
// the bytes, and an output that consumes sound in real time without a device.
#include "AudioOutput.h"
#include "AudioTestSupport.h"
#include "CueSoundPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>

using namespace tovalin::audio;
using namespace audiotest;

namespace {

std::vector<int16_t> render(Mixer& m, size_t frames)
{
    std::vector<int16_t> out(frames * 2);
    m.render(out.data(), frames);
    return out;
}

QByteArray constantCue(int16_t value, int frames, int rate = 44100)
{
    return pcmWave(std::vector<int16_t>(size_t(frames), value), 1, rate, 16);
}

} // namespace

class TestCuePlayer : public QObject {
    Q_OBJECT

private slots:
    void newCueCutsTheOld();
    void sameCueStartsAgainFromItsBeginning();
    void cuePlaysToItsEnd();
    void bytesAreNotReadAfterTheCall();
    void unplayableCue_data();
    void unplayableCue();
    void nullOutputConsumesInRealTime();
};

void TestCuePlayer::newCueCutsTheOld()
{
    Mixer mixer;
    CueSoundPlayer player(mixer);
    QVERIFY(player.playWave(constantCue(1000, 44100)));
    QCOMPARE(render(mixer, 10)[0], int16_t(1000));
    QVERIFY(player.playWave(constantCue(2000, 44100)));
    const auto out = render(mixer, 100);
    QVERIFY(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 2000; })); // never 3000: cues never sound together
    QCOMPARE(mixer.voiceCount(), size_t(1));
    player.stop();
    QVERIFY(!player.isSounding());
    QCOMPARE(render(mixer, 10)[0], int16_t(0));
}

void TestCuePlayer::sameCueStartsAgainFromItsBeginning()
{
    std::vector<int16_t> rampSamples(1000);
    for (size_t i = 0; i < rampSamples.size(); ++i)
        rampSamples[i] = int16_t(i * 10);
    const QByteArray cue = pcmWave(rampSamples, 1, 44100, 16);
    Mixer mixer;
    CueSoundPlayer player(mixer);
    player.playWave(cue);
    QCOMPARE(render(mixer, 500)[2 * 499], int16_t(4990));
    player.playWave(cue);
    const auto out = render(mixer, 2);
    QCOMPARE(out[0], int16_t(0));
    QCOMPARE(out[2], int16_t(10));
}

void TestCuePlayer::cuePlaysToItsEnd()
{
    Mixer mixer;
    CueSoundPlayer player(mixer);
    // An 8-bit stereo cue at 11025 Hz: four output frames per cue frame.
    player.playWave(pcmWave(std::vector<int16_t>(200, 256 * 20), 2, 11025, 8));
    QVERIFY(player.isSounding());
    const auto out = render(mixer, 500);
    QCOMPARE(out[2 * 399], int16_t(256 * 20));
    QCOMPARE(out[2 * 400], int16_t(0));
    QVERIFY(!player.isSounding());
}

// The cue bytes live in a module that the launcher may release while the
// cue sounds; the player must never read them after playWave returns.
void TestCuePlayer::bytesAreNotReadAfterTheCall()
{
    const std::vector<int16_t> samples = tone(880, 22050, 4000);
    const QByteArray original = pcmWave(samples, 1, 22050, 16);
    auto module = std::make_unique<std::vector<char>>(original.begin(), original.end());
    Mixer mixer;
    CueSoundPlayer player(mixer);
    QVERIFY(player.playWave(QByteArray::fromRawData(module->data(), qsizetype(module->size()))));
    std::fill(module->begin(), module->end(), char(0x5A)); // the module's memory is reused...
    module.reset();                                        // ...and released (ASan would see a read)
    const auto out = render(mixer, 8000);
    for (size_t f = 0; f < 8000; ++f)
        QCOMPARE(out[2 * f], samples[f / 2]);
}

void TestCuePlayer::unplayableCue_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a WAVE") << QByteArray("MZ\x90\x00 this is a module", 20);
    QTest::newRow("WAVE without samples") << pcmWave({}, 1, 8000, 16);
    QTest::newRow("WAVE of three channels") << waveFile(QByteArray("\x01\x00\x03\x00\x40\x1f\x00\x00\x00\x00\x00\x00\x06\x00\x10\x00", 16), QByteArray(12, '\1'));
}

// As the Windows player does, a call that cannot play still stops the cue
// that was sounding.
void TestCuePlayer::unplayableCue()
{
    QFETCH(QByteArray, bytes);
    Mixer mixer;
    CueSoundPlayer player(mixer);
    QVERIFY(player.playWave(constantCue(1000, 44100)));
    QVERIFY(!player.playWave(bytes));
    QVERIFY(!player.isSounding());
    QCOMPARE(render(mixer, 10)[0], int16_t(0));
}

void TestCuePlayer::nullOutputConsumesInRealTime()
{
    AudioPath path(AudioPath::Backend::Null);
    QCOMPARE(path.backendName(), QStringLiteral("null"));
    CueSoundPlayer player(path.mixer());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(player.playWave(constantCue(500, 44100 / 4))); // a quarter of a second
    QVERIFY(player.isSounding());
    QTRY_VERIFY_WITH_TIMEOUT(!player.isSounding(), 5000);
    // Not consumed at once: the cue lasted at least about its own length.
    QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(path.mixer().framesRendered() >= 44100 / 4);
}

QTEST_GUILESS_MAIN(TestCuePlayer)
#include "tst_cue_player.moc"
