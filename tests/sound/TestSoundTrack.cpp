// swfrender --audio: a movie's sound track as the timeline plays it, checked
// against Flash Player's recordings and against ffmpeg's decoding.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Wave {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<int16_t> samples;
};

// Reads the canonical 44-byte-header WAVE the tool writes.
bool readWave(const QString& path, Wave& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray d = f.readAll();
    if (d.size() < 44 || !d.startsWith("RIFF") || d.mid(8, 4) != "WAVE") return false;
    auto u16 = [&](int at) { return int(uint8_t(d[at])) | int(uint8_t(d[at + 1])) << 8; };
    auto u32 = [&](int at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    int at = 12;
    while (at + 8 <= d.size()) {
        const QByteArray id = d.mid(at, 4);
        const uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            out.channels = u16(at + 10);
            out.rate = static_cast<int>(u32(at + 12));
            out.bits = u16(at + 22);
        } else if (id == "data") {
            const qsizetype n = std::min<qsizetype>(size, d.size() - at - 8) / 2;
            out.samples.resize(static_cast<size_t>(n));
            std::memcpy(out.samples.data(), d.constData() + at + 8, static_cast<size_t>(n) * 2);
            return true;
        }
        at += 8 + static_cast<int>(size + (size & 1));
    }
    return false;
}

std::vector<int16_t> readRaw(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray d = f.readAll();
    std::vector<int16_t> s(static_cast<size_t>(d.size() / 2));
    std::memcpy(s.data(), d.constData(), s.size() * 2);
    return s;
}

} // namespace

class TestSoundTrack : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eventSoundsMatchFlashRecordings_data();
    void eventSoundsMatchFlashRecordings();
    void streamSoundMatchesFfmpeg();
    void lengthFollowsTheTimeline_data();
    void lengthFollowsTheTimeline();
    void unreadableMovieFails();

private:
    int run(const QStringList& args);
    QString m_tool;
    QString m_data;
    QTemporaryDir m_dir;
};

void TestSoundTrack::initTestCase() {
    m_tool = QString::fromLocal8Bit(qgetenv("TOVALIN_BINARY_DIR")) + "/bin/swfrender";
    if (!QFileInfo::exists(m_tool)) QSKIP("swfrender is not built");
    m_data = QString::fromLocal8Bit(qgetenv("TOVALIN_SOURCE_DIR")) + "/tests/sound/data";
    QVERIFY(m_dir.isValid());
}

int TestSoundTrack::run(const QStringList& args) {
    QProcess p;
    p.start(m_tool, args);
    if (!p.waitForFinished(60000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Flash Player's output recorded at 44.1 kHz and kept at every eighth frame
// (frame 8i+7): each kept frame must be ours exactly, silence after them.
void TestSoundTrack::eventSoundsMatchFlashRecordings_data() {
    QTest::addColumn<QString>("name");
    const QString dir = QString::fromLocal8Bit(qgetenv("TOVALIN_SOURCE_DIR")) + "/../shared/swf-corpus/swfdec/sound";
    const QStringList movies = QDir(dir).entryList({"*.swf"}, QDir::Files, QDir::Name);
    if (movies.isEmpty()) QSKIP("the swfdec sound corpus is not there");
    for (const QString& m : movies)
        QTest::newRow(qPrintable(m)) << dir + "/" + m;
}

void TestSoundTrack::eventSoundsMatchFlashRecordings() {
    QFETCH(QString, name);
    const QString out = m_dir.filePath(QFileInfo(name).baseName() + ".wav");
    // The recordings span ten frame ticks of the one-frame movie.
    QCOMPARE(run({name, "--audio", out, "--frames", "10"}), 0);
    Wave ours;
    QVERIFY(readWave(out, ours));
    QCOMPARE(ours.channels, 2);
    QCOMPARE(ours.rate, 44100);
    QCOMPARE(ours.bits, 16);
    const std::vector<int16_t> golden = readRaw(name + ".1.0.raw");
    QVERIFY(!golden.empty());
    const size_t kept = golden.size() / 2;
    QVERIFY(ours.samples.size() >= (8 * kept + 8) * 2);
    for (size_t i = 0; i < kept; ++i)
        for (int c = 0; c < 2; ++c)
            if (ours.samples[(8 * i + 7) * 2 + c] != golden[i * 2 + c])
                QFAIL(qPrintable(QString("frame %1 channel %2: %3, Flash Player %4")
                                     .arg(8 * i + 7)
                                     .arg(c)
                                     .arg(ours.samples[(8 * i + 7) * 2 + c])
                                     .arg(golden[i * 2 + c])));
    for (size_t f = 8 * kept + 7; f * 2 + 1 < ours.samples.size(); f += 8)
        QCOMPARE(ours.samples[f * 2], int16_t(0));
}

// An MP3 stream sound at 22050 Hz (data/make-tone-mp3.py), whose blocks
// ffmpeg decodes as one stream at the same rate. Our track is at 44100 Hz,
// each source sample held for two output frames: every other frame must be
// ffmpeg's sample, within the two MP3 decoders' rounding, at the same place.
void TestSoundTrack::streamSoundMatchesFfmpeg() {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) QSKIP("ffmpeg is not installed");
    const QString movie = m_data + "/tone-mp3.swf";
    const QString out = m_dir.filePath("tone.wav");
    QCOMPARE(run({movie, "--audio", out}), 0);
    Wave ours;
    QVERIFY(readWave(out, ours));

    QProcess p;
    p.start(ffmpeg, {"-v", "error", "-i", movie, "-f", "s16le", "-ac", "1", "-"});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<int16_t> theirs(static_cast<size_t>(raw.size() / 2));
    std::memcpy(theirs.data(), raw.constData(), theirs.size() * 2);
    QVERIFY(theirs.size() > 22050 * 2);

    auto oursAt = [&](long i) { return i >= 0 && size_t(i) * 4 < ours.samples.size() ? double(ours.samples[size_t(i) * 4]) : 0.0; };
    auto theirsAt = [&](long i) { return i >= 0 && size_t(i) < theirs.size() ? double(theirs[size_t(i)]) : 0.0; };
    // The best alignment over a window of a second, then the agreement.
    const long from = 11025, length = 22050;
    int bestLag = 0;
    double bestError = -1;
    for (int lag = -1500; lag <= 1500; ++lag) {
        double e = 0;
        for (long i = from; i < from + length; i += 7) {
            const double d = oursAt(i) - theirsAt(i + lag);
            e += d * d;
        }
        if (bestError < 0 || e < bestError) {
            bestError = e;
            bestLag = lag;
        }
    }
    QCOMPARE(bestLag, 0);
    double signal = 0, noise = 0;
    for (long i = 0; i < long(theirs.size()) && size_t(i) * 4 < ours.samples.size(); ++i) {
        const double d = oursAt(i) - theirsAt(i);
        signal += theirsAt(i) * theirsAt(i);
        noise += d * d;
    }
    const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
    qInfo("agreement with ffmpeg's decoding over the whole track: %.1f dB", snr);
    QVERIFY2(snr > 60, qPrintable(QString("only %1 dB").arg(snr)));
    // Both channels carry the mono stream, each sample held twice.
    for (size_t f = 0; f + 1 < ours.samples.size() / 2; f += 2) {
        QCOMPARE(ours.samples[f * 2 + 1], ours.samples[f * 2]);
        QCOMPARE(ours.samples[f * 2 + 2], ours.samples[f * 2]);
    }
}

void TestSoundTrack::lengthFollowsTheTimeline_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("frames");
    QTest::newRow("whole timeline once") << QStringList{} << 30;
    QTest::newRow("given frames") << QStringList{"--frames", "12"} << 12;
    QTest::newRow("past the end: the timeline loops") << QStringList{"--frames", "45"} << 45;
}

void TestSoundTrack::lengthFollowsTheTimeline() {
    QFETCH(QStringList, extra);
    QFETCH(int, frames);
    const QString out = m_dir.filePath("length.wav");
    QCOMPARE(run(QStringList{m_data + "/tone-mp3.swf", "--audio", out} + extra), 0);
    Wave ours;
    QVERIFY(readWave(out, ours));
    QCOMPARE(ours.samples.size(), size_t(frames) * 4410 * 2); // 10 fps
    // Sound in the last tenth of a second of the track: after a loop the
    // stream starts again; the one pass has sound to its end.
    double energy = 0;
    for (size_t i = ours.samples.size() - 4410 * 2; i < ours.samples.size(); ++i)
        energy += std::abs(ours.samples[i]);
    QVERIFY(energy > 0);
}

void TestSoundTrack::unreadableMovieFails() {
    const QString out = m_dir.filePath("none.wav");
    QVERIFY(run({m_dir.filePath("missing.swf"), "--audio", out}) != 0);
    QVERIFY(!QFileInfo::exists(out));
}

QTEST_GUILESS_MAIN(TestSoundTrack)
#include "TestSoundTrack.moc"
