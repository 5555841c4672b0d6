// A movie's sound on the mixer: the timeline following its stream sound,
// seeking, stopping and replacing movies, and event sounds with SOUNDINFO.
#include "AudioTestSupport.h"
#include "SwfWriter.h"

#include "swf/player/Movie.h"
#include "swf/sound/MovieSound.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using tovalin::audio::Mixer;
using tovalin::sound::MovieSound;

namespace {

constexpr int kRate = 11025; // the stream's rate; the mixer's is 44100

std::vector<uint8_t> streamHead(int samplesPerBlock) {
    swftest::BitWriter w;
    w.u8(0x06);                     // playback: 11 kHz, 16-bit, mono
    w.u8(0x36);                     // stream: PCM little-endian (3), 11 kHz, 16-bit, mono
    w.u16(static_cast<uint16_t>(samplesPerBlock));
    return swftest::tag(45, w.bytes); // SoundStreamHead2
}

std::vector<uint8_t> streamBlock(int frame, int samples) {
    swftest::BitWriter w;
    // A quiet tone whose level tells the frames apart when listened to.
    for (int i = 0; i < samples; ++i)
        w.u16(static_cast<uint16_t>(static_cast<int16_t>((frame % 50) * 100 + (i % 20) * 10)));
    return swftest::tag(19, w.bytes, true);
}

// A root timeline of `frames` frames at `fps`, each frame with its block of
// stream sound; block sizes follow the frames' share of the rate, as
// authoring tools cut them when the rate is no multiple of the frame rate.
std::vector<uint8_t> streamMovie(int fps, int frames) {
    std::vector<std::vector<uint8_t>> tags;
    tags.push_back(streamHead(static_cast<int>(kRate / fps)));
    long before = 0;
    for (int f = 0; f < frames; ++f) {
        const long upTo = static_cast<long>(std::floor(double(f + 1) * kRate / fps));
        tags.push_back(streamBlock(f, static_cast<int>(upTo - before)));
        tags.push_back(swftest::showFrame());
        before = upTo;
    }
    return swftest::movie(tags, static_cast<uint16_t>(frames), 100, 100, static_cast<uint16_t>(fps << 8));
}

std::vector<uint8_t> defineSound(uint16_t id, int samples) {
    swftest::BitWriter w;
    w.u16(id);
    w.u8(0x32); // PCM little-endian, 11 kHz, 16-bit, mono
    w.u32(static_cast<uint32_t>(samples));
    for (int i = 0; i < samples; ++i)
        w.u16(static_cast<uint16_t>(static_cast<int16_t>(i % 200 * 50)));
    return swftest::tag(14, w.bytes, true);
}

std::vector<uint8_t> startSound(uint16_t id, uint8_t infoFlags) {
    swftest::BitWriter w;
    w.u16(id);
    w.u8(infoFlags); // 0x20 SyncStop, 0x10 SyncNoMultiple
    return swftest::tag(15, w.bytes);
}

bool loadInto(swf::Movie& movie, const std::vector<uint8_t>& bytes) {
    return movie.load(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

} // namespace

class TestMovieSound : public QObject {
    Q_OBJECT

private slots:
    void timelineFollowsStreamSound_data();
    void timelineFollowsStreamSound();
    void voiceStreamKeepsInStep_data();
    void voiceStreamKeepsInStep();
    void streamFollowsPlayStopAndGoto();
    void loopingRestartsTheStream();
    void newMovieStopsOnlyItsOwnSounds();
    void spriteStreamEndsWithTheSprite();
    void eventSoundsObeySoundInfo_data();
    void eventSoundsObeySoundInfo();
};

// The frame clock as the movie surface runs it, in virtual time: a timer at
// the frame rate, a catch-up of at most 4 ticks by the wall clock, and the
// stream sound taking over while it plays. Drawing takes `drawMs` (with some
// jitter), during which the output goes on consuming sound.
void TestMovieSound::timelineFollowsStreamSound_data() {
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("drawMs");
    QTest::addColumn<int>("jitterMs");
    QTest::newRow("12 fps, drawing takes no time") << 12 << 0 << 0;
    QTest::newRow("24 fps, drawing within the frame") << 24 << 20 << 15;
    QTest::newRow("24 fps, drawing takes 3 frames") << 24 << 125 << 0;
    QTest::newRow("30 fps, drawing slow and uneven") << 30 << 300 << 250;
    QTest::newRow("15 fps, drawing takes a second") << 15 << 1000 << 0;
}

void TestMovieSound::timelineFollowsStreamSound() {
    QFETCH(int, fps);
    QFETCH(int, drawMs);
    QFETCH(int, jitterMs);
    const int seconds = 60;
    const auto bytes = streamMovie(fps, (seconds + 2) * fps);
    Mixer mixer(44100);
    swf::Movie movie;
    MovieSound sound(mixer);
    sound.attach(&movie);
    QVERIFY(loadInto(movie, bytes));
    QVERIFY(sound.rootStreamVoice() != 0);

    const double period = 1000.0 / fps;
    double now = 0;
    int64_t timerTick = 1; // the timer's next timeout, in periods
    uint64_t rendered = 0;
    int64_t ticksDone = 0, draws = 0, runs = 0;
    std::vector<int16_t> buffer;
    unsigned seed = 12345;
    while (now < seconds * 1000.0) {
        // A late timer fires at once, then keeps to its beat.
        now = std::max(now, timerTick * period);
        timerTick = static_cast<int64_t>(std::floor(now / period + 1e-9)) + 1;
        const uint64_t target = static_cast<uint64_t>(now * 44.1);
        buffer.resize((target - rendered) * 2);
        mixer.render(buffer.data(), target - rendered);
        rendered = target;

        const int64_t due = static_cast<int64_t>(now / period) + 1;
        const int clockTicks = static_cast<int>(std::clamp<int64_t>(due - ticksDone, 1, 4));
        ticksDone = std::max(ticksDone + clockTicks, due - 1);
        int steps = sound.ticksDue(clockTicks);
        runs += steps;
        while (steps-- > 0)
            movie.advance();
        sound.playStateChanged();
        ++draws;

        // The sound was never restarted nor stretched: what is heard is
        // where the output clock says, and the timeline shows that frame.
        const auto heard = sound.rootStreamFrame();
        QVERIFY2(heard.has_value(), "the stream fell silent");
        // (The stream has moved on by whole source samples, four per output frame.)
        const int expected = static_cast<int>(std::floor(double(rendered / 4) * fps / kRate + 1e-9));
        QCOMPARE(static_cast<int>(*heard), expected);
        if (std::abs(static_cast<int>(*heard) - movie.currentFrame()) > 1)
            QFAIL(qPrintable(QString("at %1 ms the sound is at frame %2, the timeline at %3")
                                 .arg(now)
                                 .arg(*heard)
                                 .arg(movie.currentFrame())));
        seed = seed * 1103515245u + 12345u;
        now += drawMs + (jitterMs ? static_cast<int>((seed >> 16) % (jitterMs + 1)) : 0);
    }
    // Every frame ran once, even those that were not drawn.
    QCOMPARE(runs, static_cast<int64_t>(movie.currentFrame()));
    if (drawMs > period) QVERIFY(draws < runs);
}

void TestMovieSound::voiceStreamKeepsInStep_data() {
    QTest::addColumn<int>("flags"); // the stream's format byte
    QTest::addColumn<int>("fps");
    QTest::addColumn<double>("rate"); // samples per second of the codec
    QTest::newRow("Nellymoser 16 kHz, 12 fps") << 0x42 << 12 << 16000.0;
    QTest::newRow("Nellymoser 8 kHz, 40 fps: some frames without sound") << 0x52 << 40 << 8000.0;
    QTest::newRow("Nellymoser at 22 kHz, 15 fps") << 0x6A << 15 << 22050.0;
    QTest::newRow("Speex, 24 fps") << 0xB2 << 24 << 16000.0;
    QTest::newRow("Speex, 60 fps: some frames without sound") << 0xB2 << 60 << 16000.0;
}

// A minute of voice as stream sound (the fixture's phrase over and over),
// each frame's block holding the codec frames due by its end, as authoring
// tools cut them (an empty block where none is due). The timeline follows the sound, and after a minute sound
// and timeline are still where a minute of frames puts them.
void TestMovieSound::voiceStreamKeepsInStep() {
    QFETCH(int, flags);
    QFETCH(int, fps);
    QFETCH(double, rate);
    const audiotest::Voice voice = audiotest::voiceFixture((flags >> 4) == 11);
    QVERIFY(!voice.data.isEmpty());
    const int seconds = 60, frames = (seconds + 2) * fps;
    std::vector<std::vector<uint8_t>> tags;
    swftest::BitWriter head;
    head.u8(static_cast<uint8_t>(flags & 0x0F));
    head.u8(static_cast<uint8_t>(flags));
    head.u16(static_cast<uint16_t>(rate / fps));
    tags.push_back(swftest::tag(45, head.bytes));
    int sent = 0;
    for (int f = 0; f < frames; ++f) {
        int count = 0;
        while ((sent + count + 1) * voice.frameSamples <= (f + 1) * rate / fps)
            ++count;
        // A frame due no codec frame of its own still gets an empty block.
        const QByteArray block = audiotest::voiceFrames(voice, sent, count);
        tags.push_back(swftest::tag(19, std::vector<uint8_t>(block.begin(), block.end()), true));
        sent += count;
        tags.push_back(swftest::showFrame());
    }
    Mixer mixer(44100);
    swf::Movie movie;
    MovieSound sound(mixer);
    sound.attach(&movie);
    QVERIFY(loadInto(movie, swftest::movie(tags, static_cast<uint16_t>(frames), 100, 100,
                                           static_cast<uint16_t>(fps << 8))));
    QVERIFY(sound.rootStreamVoice() != 0);

    // Ticks at the frame rate; every seventh drawing takes three frames.
    const double period = 1000.0 / fps;
    double now = 0;
    uint64_t rendered = 0;
    int64_t runs = 0;
    int peak = 0;
    std::vector<int16_t> buffer;
    for (int tick = 1; now < seconds * 1000.0; ++tick) {
        now += tick % 7 ? period : 3 * period;
        const auto target = static_cast<uint64_t>(now * 44.1);
        buffer.resize((target - rendered) * 2);
        mixer.render(buffer.data(), target - rendered);
        rendered = target;
        for (int16_t v : buffer) peak = std::max(peak, int(v));
        int steps = sound.ticksDue(tick % 7 ? 1 : 3);
        runs += steps;
        while (steps-- > 0)
            movie.advance();
        sound.playStateChanged();
        const auto heard = sound.rootStreamFrame();
        QVERIFY2(heard.has_value(), "the stream fell silent");
        // The frame being heard is the one the output clock is in (give or
        // take the sample being played).
        const double clockFrame = double(rendered) / 44100.0 * fps;
        if (clockFrame < *heard - 0.01 || clockFrame > *heard + 1.01 || std::abs(static_cast<int>(*heard) - movie.currentFrame()) > 1)
            QFAIL(qPrintable(QString("at %1 ms the clock says frame %2, the sound is at %3, the timeline at %4")
                                 .arg(now)
                                 .arg(clockFrame)
                                 .arg(*heard)
                                 .arg(movie.currentFrame())));
    }
    QVERIFY(std::abs(movie.currentFrame() - seconds * fps) <= 1);
    QCOMPARE(runs, static_cast<int64_t>(movie.currentFrame()));
    // A minute of the codec's samples was heard: the sound of each frame
    // came with its frame, at the codec's pitch.
    const auto played = static_cast<double>(mixer.streamFramesPlayed(sound.rootStreamVoice()));
    QVERIFY2(std::abs(played - double(rendered) / 44100.0 * rate) < rate / fps,
             qPrintable(QString("%1 samples of the stream played in %2 s").arg(played).arg(double(rendered) / 44100.0)));
    QVERIFY(peak > 8000); // voice, not silence
}

void TestMovieSound::streamFollowsPlayStopAndGoto() {
    const int fps = 10;
    const auto bytes = streamMovie(fps, 50);
    Mixer mixer(44100);
    swf::Movie movie;
    MovieSound sound(mixer);
    sound.attach(&movie);
    QVERIFY(loadInto(movie, bytes));
    std::vector<int16_t> buffer(44100 * 2);
    mixer.render(buffer.data(), 4410 * 3 + 100); // a little past three frames' worth
    QCOMPARE(sound.ticksDue(1), 3);

    // A jump while playing: the sound is heard from the new frame at once.
    movie.gotoFrame(20);
    QCOMPARE(sound.rootStreamFrame(), std::optional<uint32_t>(20));
    QCOMPARE(sound.ticksDue(1), 0); // the next frame waits for its sound
    mixer.render(buffer.data(), 4500);
    QCOMPARE(sound.ticksDue(1), 1);

    // Stopped, the stream falls silent and the wall clock has its say again.
    movie.stop();
    sound.playStateChanged();
    QCOMPARE(sound.rootStreamVoice(), Mixer::VoiceId(0));
    QCOMPARE(mixer.voiceCount(), size_t(0));
    // A jump while stopped starts nothing.
    movie.gotoFrame(30);
    QCOMPARE(sound.rootStreamVoice(), Mixer::VoiceId(0));

    // Playing again, the sound starts with the next frame entered.
    movie.play();
    sound.playStateChanged();
    movie.advance();
    QCOMPARE(sound.rootStreamFrame(), std::optional<uint32_t>(31));
}

void TestMovieSound::loopingRestartsTheStream() {
    const int fps = 10;
    const auto bytes = streamMovie(fps, 5);
    Mixer mixer(44100);
    swf::Movie movie;
    MovieSound sound(mixer);
    sound.attach(&movie);
    QVERIFY(loadInto(movie, bytes));
    std::vector<int16_t> buffer(4410 * 2);
    mixer.render(buffer.data(), 100);
    for (int f = 1; f < 5; ++f) {
        mixer.render(buffer.data(), 4410);
        QCOMPARE(sound.ticksDue(1), 1);
        movie.advance();
    }
    mixer.render(buffer.data(), 4410);
    // The last block is mixed out: the stream ended, the wall clock ticks.
    QCOMPARE(sound.ticksDue(1), 1);
    movie.advance();
    QCOMPARE(movie.currentFrame(), 0);
    QCOMPARE(sound.rootStreamFrame(), std::optional<uint32_t>(0));
    QCOMPARE(mixer.voiceCount(), size_t(1));
}

void TestMovieSound::newMovieStopsOnlyItsOwnSounds() {
    Mixer mixer(44100);
    auto cue = std::make_shared<tovalin::audio::PcmSound>();
    cue->samples.assign(44100, 1000);
    const Mixer::VoiceId cueVoice = mixer.play(cue, 0xC0E5);

    auto first = std::make_unique<swf::Movie>();
    MovieSound sound(mixer);
    sound.attach(first.get());
    QVERIFY(loadInto(*first, streamMovie(10, 20)));
    QVERIFY(sound.rootStreamVoice() != 0);

    // The surface's order: attach the next movie, then load it.
    auto second = std::make_unique<swf::Movie>();
    sound.attach(second.get());
    QVERIFY(loadInto(*second, swftest::movie({swftest::showFrame()}, 1)));
    first.reset();
    QCOMPARE(sound.rootStreamVoice(), Mixer::VoiceId(0));
    QCOMPARE(mixer.voiceCount(), size_t(1));
    QVERIFY(mixer.isPlaying(cueVoice));
    sound.attach(nullptr); // before the movie goes
}

void TestMovieSound::spriteStreamEndsWithTheSprite() {
    std::vector<std::vector<uint8_t>> spriteTags{streamHead(kRate / 10)};
    for (int f = 0; f < 20; ++f) {
        spriteTags.push_back(streamBlock(f, kRate / 10));
        spriteTags.push_back(swftest::showFrame());
    }
    const auto bytes = swftest::movie({swftest::defineSprite(1, 20, spriteTags), swftest::placeObject2(1, 1, false),
                                       swftest::showFrame(), swftest::showFrame(), swftest::removeObject2(1),
                                       swftest::showFrame(), swftest::showFrame()},
                                      4, 100, 100, 10 << 8);
    Mixer mixer(44100);
    swf::Movie movie;
    MovieSound sound(mixer);
    sound.attach(&movie);
    QVERIFY(loadInto(movie, bytes));
    // The sprite's stream plays on its own; the root has none to follow.
    QCOMPARE(mixer.voiceCount(), size_t(1));
    QCOMPARE(sound.rootStreamVoice(), Mixer::VoiceId(0));
    movie.advance();
    QCOMPARE(mixer.voiceCount(), size_t(1));
    movie.advance(); // frame 2 removes the sprite
    QCOMPARE(mixer.voiceCount(), size_t(0));
    // Back at the start the sprite is placed again, with its sound.
    movie.advance();
    movie.advance();
    QCOMPARE(movie.currentFrame(), 0);
    QCOMPARE(mixer.voiceCount(), size_t(1));
}

void TestMovieSound::eventSoundsObeySoundInfo_data() {
    QTest::addColumn<std::vector<uint8_t>>("secondStart"); // SOUNDINFO flags of frame 1's StartSound
    QTest::addColumn<int>("voicesAfter");
    QTest::newRow("plain start adds an instance") << std::vector<uint8_t>{0x00} << 2;
    QTest::newRow("no-multiple refuses a second") << std::vector<uint8_t>{0x10} << 1;
    QTest::newRow("stop ends the sound") << std::vector<uint8_t>{0x20} << 0;
}

void TestMovieSound::eventSoundsObeySoundInfo() {
    QFETCH(std::vector<uint8_t>, secondStart);
    QFETCH(int, voicesAfter);
    const auto bytes = swftest::movie({defineSound(7, kRate), startSound(7, 0), swftest::showFrame(),
                                       startSound(7, secondStart[0]), swftest::showFrame(),
                                       swftest::showFrame()},
                                      3, 100, 100, 10 << 8);
    Mixer mixer(44100);
    swf::Movie movie;
    MovieSound sound(mixer);
    sound.attach(&movie);
    QVERIFY(loadInto(movie, bytes));
    QCOMPARE(mixer.voiceCount(), size_t(1));
    movie.advance();
    QCOMPARE(static_cast<int>(mixer.voiceCount()), voicesAfter);
    // Event sounds play on by themselves; the timeline keeps its own clock.
    QCOMPARE(sound.ticksDue(3), 3);
}

QTEST_GUILESS_MAIN(TestMovieSound)
#include "TestMovieSound.moc"
