// The movie surface plays its movie's sound through the program's audio path
// and, while a stream sound plays, shows the frame being heard rather than
// the one the wall clock would give.
#include "SwfWriter.h"

#include "AudioOutput.h"
#include "surface/MovieSurface.h"
#include "swf/sound/MovieSound.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using tovalin::audio::AudioPath;
using tovalin::audio::Mixer;

namespace {

// 10 frames per second, 40 frames, each with a block of 11 kHz PCM.
std::vector<uint8_t> streamMovie() {
    std::vector<std::vector<uint8_t>> tags;
    swftest::BitWriter head;
    head.u8(0x06);
    head.u8(0x36); // PCM little-endian, 11 kHz, 16-bit, mono
    head.u16(1102);
    tags.push_back(swftest::tag(45, head.bytes));
    for (int f = 0; f < 40; ++f) {
        swftest::BitWriter block;
        for (int i = 0; i < 1102 + (f % 2); ++i) // 1102.5 samples a frame
            block.u16(static_cast<uint16_t>(static_cast<int16_t>(i % 50 * 20)));
        tags.push_back(swftest::tag(19, block.bytes, true));
        tags.push_back(swftest::showFrame());
    }
    return swftest::movie(tags, 40, 100, 100, 10 << 8);
}

} // namespace

class TestSurfaceSound : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void timelineWaitsForTheSound();
    void stopPlayGotoAndNewMovie();

private:
    QString write(const QString& name, const std::vector<uint8_t>& bytes);
    QTemporaryDir m_dir;
    std::unique_ptr<AudioPath> m_path;
};

void TestSurfaceSound::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Nothing pulls the mixer: the test is the sound device.
    m_path = std::make_unique<AudioPath>(AudioPath::Backend::Manual);
    MovieSurface::setAudioPath(m_path.get());
}

void TestSurfaceSound::cleanupTestCase() {
    MovieSurface::setAudioPath(nullptr);
}

QString TestSurfaceSound::write(const QString& name, const std::vector<uint8_t>& bytes) {
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
}

void TestSurfaceSound::timelineWaitsForTheSound() {
    const QString movie = write("stream.swf", streamMovie());
    Mixer& mixer = m_path->mixer();
    MovieSurface surface;
    surface.resize(100, 100);
    surface.show();
    surface.setMovie(movie);
    QVERIFY(surface.sound() != nullptr);
    QCOMPARE(mixer.voiceCount(), size_t(1));
    // No sound has been played: however long the wall clock runs, the
    // timeline stays where the sound is.
    QTest::qWait(350);
    QCOMPARE(surface.currentFrame(), 0);
    // A second of sound went out at once (a device catching up): the
    // timeline jumps there at the next tick, drawing once.
    std::vector<int16_t> buffer((44100 + 100) * 2);
    mixer.render(buffer.data(), 44100 + 100);
    const int draws = surface.renderCount();
    QTRY_COMPARE_WITH_TIMEOUT(surface.currentFrame(), 10, 2000);
    QVERIFY(surface.renderCount() - draws <= 2);
}

void TestSurfaceSound::stopPlayGotoAndNewMovie() {
    const QString movie = write("stream.swf", streamMovie());
    const QString silent = write("silent.swf", swftest::movie({swftest::showFrame()}, 1));
    Mixer& mixer = m_path->mixer();
    auto cue = std::make_shared<tovalin::audio::PcmSound>();
    cue->samples.assign(44100, 500);
    const Mixer::VoiceId cueVoice = mixer.play(cue, 0xC0E5);

    MovieSurface surface;
    surface.setMovie(movie);
    QVERIFY(surface.sound()->rootStreamVoice() != 0);
    surface.stop();
    QCOMPARE(surface.sound()->rootStreamVoice(), Mixer::VoiceId(0));
    // GotoFrame then Play: the frame clock moves on to the next frame, whose
    // sound starts there; from then on the sound leads.
    surface.gotoFrame(25);
    QCOMPARE(surface.sound()->rootStreamVoice(), Mixer::VoiceId(0));
    surface.play();
    QTRY_COMPARE_WITH_TIMEOUT(surface.currentFrame(), 26, 2000);
    QCOMPARE(surface.sound()->rootStreamFrame(), std::optional<uint32_t>(26));
    QTest::qWait(250);
    QCOMPARE(surface.currentFrame(), 26);
    std::vector<int16_t> buffer((4410 + 100) * 2);
    mixer.render(buffer.data(), 4410 + 100);
    QTRY_COMPARE_WITH_TIMEOUT(surface.currentFrame(), 27, 2000);
    // A jump while playing moves the sound along.
    surface.gotoFrame(5);
    QCOMPARE(surface.sound()->rootStreamFrame(), std::optional<uint32_t>(5));
    // A new movie silences the old one's sound and no one else's.
    surface.setMovie(silent);
    QCOMPARE(surface.sound()->rootStreamVoice(), Mixer::VoiceId(0));
    QCOMPARE(mixer.voiceCount(), size_t(1));
    QVERIFY(mixer.isPlaying(cueVoice));
    mixer.stopVoice(cueVoice);
}

QTEST_MAIN(TestSurfaceSound)
#include "TestSurfaceSound.moc"
