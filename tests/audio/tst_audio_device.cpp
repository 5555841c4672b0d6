// End to end: a cue played through QAudioSink into a PulseAudio null sink
// that this test starts, recorded back from the sink's monitor with parec.
// The tone must arrive whole: right pitch, no gap.
#include "AudioOutput.h"
#include "AudioTestSupport.h"
#include "CueSoundPlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tovalin::audio;
using namespace audiotest;

class TestAudioDevice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void toneArrivesWithoutGaps();
    void lostServerFallsBackToNullOutput(); // last: it stops the server

private:
    QTemporaryDir dir_;
    QProcess server_;
};

void TestAudioDevice::initTestCase()
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        QSKIP("pulseaudio and parec are not installed: no sound server to play into");
    QVERIFY(dir_.isValid());
    const QString socket = dir_.filePath(QStringLiteral("native"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private server: its own runtime and state folders and socket, so that
    // it neither meets a user's own server nor needs a session; it runs as
    // root too (PulseAudio only warns about that outside --system mode).
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.remove(QStringLiteral("PULSE_SERVER"));
    QDir(dir_.path()).mkpath(QStringLiteral("runtime"));
    QDir(dir_.path()).mkpath(QStringLiteral("state"));
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.setStandardOutputFile(dir_.filePath(QStringLiteral("server.log")));
    // norewinds=1: without it the null sink stalls a client that rewinds.
    server_.start(pulseaudio, {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
                               QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                               QStringLiteral("--load=module-null-sink sink_name=tovalin_test norewinds=1"),
                               QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    QVERIFY(server_.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) || server_.state() != QProcess::Running, 10000);
    if (!QFileInfo::exists(socket)) {
        QFile log(dir_.filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        QFAIL(qPrintable(QStringLiteral("the sound server did not start:\n") + QString::fromLocal8Bit(log.readAll())));
    }
    // Qt Multimedia connects to this server when it is first used, below.
    qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
    qputenv("PULSE_SINK", "tovalin_test");
}

void TestAudioDevice::cleanupTestCase()
{
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(2000);
        }
    }
}

namespace {

// What is wrong with a recording of the test tone; empty when nothing is.
QString checkRecordedTone(const QByteArray& recorded, double freq, int amplitude)
{
    std::vector<int16_t> s(size_t(recorded.size()) / 2);
    std::memcpy(s.data(), recorded.constData(), s.size() * 2);
    const size_t frames = s.size() / 2;
    size_t onset = 0;
    while (onset < frames && std::abs(s[2 * onset]) < 2000)
        ++onset;
    if (onset >= frames)
        return QStringLiteral("no tone was recorded");
    // 1.4 s of the 1.5 s tone, leaving out its first and last moments.
    const size_t from = onset + 441, to = onset + 441 + 44100 * 14 / 10;
    if (to > frames)
        return QStringLiteral("recording too short: %1 frames after the onset").arg(frames - onset);
    int crossings = 0, quietRun = 0, longestQuietRun = 0, peak = 0;
    for (size_t f = from; f < to; ++f) {
        const int l = s[2 * f], r = s[2 * f + 1];
        if (l != r)
            return QStringLiteral("frame %1: left %2, right %3; a mono cue sounds the same on both").arg(f).arg(l).arg(r);
        quietRun = std::abs(l) < 300 ? quietRun + 1 : 0;
        longestQuietRun = std::max(longestQuietRun, quietRun);
        peak = std::max(peak, std::abs(l));
        if (f > from && (s[2 * f - 2] < 0) != (l < 0))
            ++crossings;
    }
    const double measured = crossings / 2.0 / 1.4;
    qInfo("tone after %.3f s of recording; longest quiet run %d frames; %.2f Hz; peak %d",
          double(onset) / 44100.0, longestQuietRun, measured, peak);
    // A 1 kHz sine of this size is near zero for at most two samples at a
    // time; a dropped buffer shows as a long quiet run.
    if (longestQuietRun > 3)
        return QStringLiteral("a gap of %1 frames").arg(longestQuietRun);
    if (std::abs(measured - freq) >= 5.0)
        return QStringLiteral("measured %1 Hz").arg(measured);
    if (std::abs(peak - amplitude) >= amplitude / 20)
        return QStringLiteral("peak %1 instead of %2").arg(peak).arg(amplitude);
    return {};
}

} // namespace

void TestAudioDevice::toneArrivesWithoutGaps()
{
    const double freq = 1000.0;
    const int amplitude = 12000;
    // A machine busy with other work can starve any player for a moment;
    // one such accident is forgiven, two are a fault.
    QString failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QProcess recorder;
        recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("tovalin_test.monitor"), QStringLiteral("--raw"),
                                                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                                                 QStringLiteral("--latency-msec=20")});
        QVERIFY(recorder.waitForStarted(5000));
        QByteArray recorded;
        connect(&recorder, &QProcess::readyReadStandardOutput, this, [&] { recorded += recorder.readAllStandardOutput(); });
        QTest::qWait(300);
        {
            AudioPath path(AudioPath::Backend::Device);
            QCOMPARE(path.backendName(), QStringLiteral("device"));
            CueSoundPlayer player(path.mixer());
            QVERIFY(player.playWave(pcmWave(tone(freq, 44100, 44100 * 3 / 2, 1, amplitude), 1, 44100, 16)));
            QTest::qWait(200);
            // Some of what was mixed waits in the device, but never more than its buffer.
            QVERIFY(path.bufferedFrames() <= path.mixer().framesRendered());
            QVERIFY(path.bufferedFrames() <= 44100);
            QTRY_VERIFY_WITH_TIMEOUT(!player.isSounding(), 10000);
            QTest::qWait(400); // the device's buffer drains
            QVERIFY(path.mixer().framesRendered() >= 44100 * 3 / 2);
        }
        recorder.terminate();
        recorder.waitForFinished(5000);
        recorded += recorder.readAllStandardOutput();
        failure = checkRecordedTone(recorded, freq, amplitude);
        if (failure.isEmpty())
            return;
        qWarning("attempt %d: %s", attempt + 1, qPrintable(failure));
    }
    QFAIL(qPrintable(failure));
}

// The sound server goes away in the middle of a cue: the output becomes the
// null one and the mixer's clock goes on, so that a movie keeps its pace.
void TestAudioDevice::lostServerFallsBackToNullOutput()
{
    AudioPath path(AudioPath::Backend::Device);
    QCOMPARE(path.backendName(), QStringLiteral("device"));
    CueSoundPlayer player(path.mixer());
    QVERIFY(player.playWave(pcmWave(tone(500, 22050, 22050 * 20), 1, 22050, 16)));
    QTest::qWait(300);
    server_.kill();
    server_.waitForFinished(5000);
    QTRY_COMPARE_WITH_TIMEOUT(path.backendName(), QStringLiteral("null"), 10000);
    const uint64_t before = path.mixer().framesRendered();
    QTest::qWait(300);
    QVERIFY(path.mixer().framesRendered() > before + 44100 / 10);
    QVERIFY(player.isSounding());
}

QTEST_GUILESS_MAIN(TestAudioDevice)
#include "tst_audio_device.moc"
