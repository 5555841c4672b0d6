// The mixer: resampling to the output rate, SOUNDINFO on event voices, sums
// that saturate, and stream voices whose clock a timeline can follow.
#include "AudioTestSupport.h"
#include "Mixer.h"

#include <QtTest>

#include <numeric>

using namespace tovalin::audio;
using namespace audiotest;

namespace {

std::shared_ptr<PcmSound> makeSound(std::vector<int16_t> samples, double rate, int channels = 1)
{
    auto s = std::make_shared<PcmSound>();
    s->samples = std::move(samples);
    s->sampleRate = rate;
    s->channels = channels;
    return s;
}

std::vector<int16_t> renderFrames(Mixer& m, size_t frames)
{
    std::vector<int16_t> out(frames * 2);
    m.render(out.data(), frames);
    return out;
}

// Index of the last frame with sound in either channel, plus one.
size_t soundingFrames(const std::vector<int16_t>& stereo)
{
    for (size_t f = stereo.size() / 2; f > 0; --f)
        if (stereo[2 * f - 2] != 0 || stereo[2 * f - 1] != 0)
            return f;
    return 0;
}

std::vector<int16_t> ramp(size_t n, int from = 1)
{
    std::vector<int16_t> s(n);
    std::iota(s.begin(), s.end(), int16_t(from));
    return s;
}

} // namespace

Q_DECLARE_METATYPE(tovalin::audio::SoundTransform)

class TestMixer : public QObject {
    Q_OBJECT

private slots:
    void saturatesInsteadOfWrapping_data();
    void saturatesInsteadOfWrapping();
    void resampledLength_data();
    void resampledLength();
    void repeatsSamplesForFlashRates();
    void interpolatesOtherRates();
    void stereoAndMono();
    void inOutPointsAndLoops_data();
    void inOutPointsAndLoops();
    void envelope();
    void syncFlags();
    void streamStartsAtFrameAndLinesUp();
    void timelineFollowsStreamClock_data();
    void timelineFollowsStreamClock();
    void openStreamWaitsForBlocks();
    void ownersKeepApart();
    void ownerTransform_data();
    void ownerTransform();
    void stopAndClock();
};

void TestMixer::saturatesInsteadOfWrapping_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("voices");
    QTest::addColumn<int>("expected");
    QTest::newRow("two loud positive") << 30000 << 2 << 32767;
    QTest::newRow("two loud negative") << -30000 << 2 << -32768;
    QTest::newRow("five at full scale") << 32767 << 5 << 32767;
    QTest::newRow("sum that fits") << 10000 << 3 << 30000;
}

void TestMixer::saturatesInsteadOfWrapping()
{
    QFETCH(int, value);
    QFETCH(int, voices);
    QFETCH(int, expected);
    Mixer m;
    for (int i = 0; i < voices; ++i)
        QVERIFY(m.play(makeSound(std::vector<int16_t>(100, int16_t(value)), 44100)));
    const auto out = renderFrames(m, 100);
    for (int16_t s : out)
        QCOMPARE(int(s), expected);
}

void TestMixer::resampledLength_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("outputRate");
    QTest::addColumn<int>("frames");
    for (double rate : {5512.5, 11025.0, 22050.0, 44100.0, 8000.0, 16000.0, 32000.0, 48000.0})
        QTest::addRow("%g Hz to 44100", rate) << rate << 44100 << 1000;
    QTest::newRow("22050 Hz to 48000") << 22050.0 << 48000 << 1000;
}

// A sound lasts as long at the output rate as at its own.
void TestMixer::resampledLength()
{
    QFETCH(double, rate);
    QFETCH(int, outputRate);
    QFETCH(int, frames);
    Mixer m(outputRate);
    const auto sound = makeSound(std::vector<int16_t>(size_t(frames), 1000), rate);
    const Mixer::VoiceId v = m.play(sound);
    const auto out = renderFrames(m, size_t(frames) * 12);
    const double expected = frames * outputRate / rate;
    QVERIFY2(std::abs(double(soundingFrames(out)) - expected) <= 1.0,
             qPrintable(QStringLiteral("%1 frames, expected %2").arg(soundingFrames(out)).arg(expected)));
    QVERIFY(!m.isPlaying(v));
    QCOMPARE(m.voiceCount(), size_t(0));
}

void TestMixer::repeatsSamplesForFlashRates()
{
    Mixer m;
    m.play(makeSound(ramp(100, 100), 11025));
    const auto out = renderFrames(m, 400);
    for (size_t f = 0; f < 400; ++f)
        QCOMPARE(int(out[2 * f]), 100 + int(f / 4));
}

void TestMixer::interpolatesOtherRates()
{
    // 16 kHz is no whole part of 44.1 kHz: values between samples are interpolated.
    Mixer m(44100);
    m.play(makeSound({0, 3200, 6400, 9600}, 16000));
    const auto out = renderFrames(m, 8);
    for (int f = 0; f < 8; ++f) {
        const double expected = 3200.0 * f * 16000.0 / 44100.0;
        QVERIFY2(std::abs(out[2 * f] - expected) <= 1.0, qPrintable(QString::number(f)));
    }
}

void TestMixer::stereoAndMono()
{
    Mixer m;
    m.play(makeSound({100, -200, 300, -400}, 44100, 2));
    m.play(makeSound({7, 7}, 44100, 1));
    const auto out = renderFrames(m, 3);
    const std::vector<int16_t> expected{107, -193, 307, -393, 0, 0};
    QCOMPARE(out, expected);
}

void TestMixer::inOutPointsAndLoops_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("inPoint");  // -1: none
    QTest::addColumn<int>("outPoint"); // -1: none
    QTest::addColumn<int>("loops");
    QTest::addColumn<int>("firstSample");
    QTest::addColumn<int>("samplesPerLoop");
    QTest::addColumn<int>("framesPerSample");
    QTest::newRow("whole, once") << 44100.0 << -1 << -1 << 0 << 1 << 1000 << 1;
    QTest::newRow("in and out") << 44100.0 << 100 << 200 << 1 << 101 << 100 << 1;
    QTest::newRow("in, out and three loops") << 44100.0 << 100 << 200 << 3 << 101 << 100 << 1;
    QTest::newRow("points count 44.1 kHz frames at 22 kHz") << 22050.0 << 100 << 300 << 2 << 51 << 100 << 2;
    QTest::newRow("out past the end") << 44100.0 << 990 << 5000 << 2 << 991 << 10 << 1;
    QTest::newRow("loops without points") << 11025.0 << -1 << -1 << 4 << 1 << 1000 << 4;
}

void TestMixer::inOutPointsAndLoops()
{
    QFETCH(double, rate);
    QFETCH(int, inPoint);
    QFETCH(int, outPoint);
    QFETCH(int, loops);
    QFETCH(int, firstSample);
    QFETCH(int, samplesPerLoop);
    QFETCH(int, framesPerSample);
    SoundInfo info;
    if (inPoint >= 0)
        info.inPoint = uint32_t(inPoint);
    if (outPoint >= 0)
        info.outPoint = uint32_t(outPoint);
    info.loopCount = uint16_t(loops);
    Mixer m;
    QVERIFY(m.startEventSound(1, makeSound(ramp(1000), rate), info));
    const int total = samplesPerLoop * std::max(1, loops) * framesPerSample;
    const auto out = renderFrames(m, size_t(total + 50));
    for (int f = 0; f < total; ++f) {
        const int expected = firstSample + (f / framesPerSample) % samplesPerLoop;
        if (out[2 * f] != expected)
            QFAIL(qPrintable(QStringLiteral("frame %1: %2, expected %3").arg(f).arg(out[2 * f]).arg(expected)));
    }
    QCOMPARE(soundingFrames(out), size_t(total));
}

void TestMixer::envelope()
{
    SoundInfo info;
    // Left fades out and right fades in over one second, then both hold.
    info.envelope = {{0, 32768, 0}, {44100, 0, 32768}, {88200, 16384, 16384}};
    Mixer m;
    m.startEventSound(7, makeSound(std::vector<int16_t>(22050 * 5, 10000), 22050), info);
    const auto out = renderFrames(m, 44100 * 3);
    auto at = [&](size_t f) { return std::pair<int, int>(out[2 * f], out[2 * f + 1]); };
    QCOMPARE(at(0), std::make_pair(10000, 0));
    QVERIFY(std::abs(at(22050).first - 5000) <= 1 && std::abs(at(22050).second - 5000) <= 1);
    QCOMPARE(at(44100), std::make_pair(0, 10000));
    QCOMPARE(at(88200), std::make_pair(5000, 5000));
    QCOMPARE(at(44100 * 3 - 1), std::make_pair(5000, 5000));
}

void TestMixer::syncFlags()
{
    Mixer m;
    const auto sound = makeSound(std::vector<int16_t>(44100, 100), 44100);
    SoundInfo plain, noMultiple, stop;
    noMultiple.syncNoMultiple = true;
    stop.syncStop = true;
    QVERIFY(m.startEventSound(1, sound, plain));
    QVERIFY(m.startEventSound(1, sound, plain)); // a second instance of the same sound
    QCOMPARE(m.startEventSound(1, sound, noMultiple), Mixer::VoiceId(0));
    QVERIFY(m.startEventSound(2, sound, noMultiple)); // another sound is free to start
    QCOMPARE(renderFrames(m, 1)[0], int16_t(300));
    QCOMPARE(m.startEventSound(1, sound, stop), Mixer::VoiceId(0));
    QVERIFY(!m.isEventSoundPlaying(1));
    QVERIFY(m.isEventSoundPlaying(2));
    QCOMPARE(renderFrames(m, 1)[0], int16_t(100));
    m.stopEventSound(2);
    QCOMPARE(m.voiceCount(), size_t(0));
    // Once the sound has ended, SyncNoMultiple starts it again.
    QVERIFY(m.startEventSound(3, makeSound({1, 2}, 44100), noMultiple));
    renderFrames(m, 4);
    QVERIFY(m.startEventSound(3, makeSound({1, 2}, 44100), noMultiple));
}

namespace {

// A 16-bit PCM stream track at 11025 Hz with one block per frame from
// `firstFrame`; every sample of frame f holds the value f + 1.
std::shared_ptr<StreamTrack> countingTrack(double fps, uint32_t firstFrame, uint32_t frames, uint8_t rateCode = 1)
{
    auto track = std::make_shared<StreamTrack>();
    track->format = SoundFormat::fromFlagsByte(uint8_t((3 << 4) | (rateCode << 2) | 2));
    const double rate = track->format.sampleRate();
    int64_t written = 0;
    for (uint32_t f = firstFrame; f < frames; ++f) {
        const int64_t due = std::llround(double(f - firstFrame + 1) * rate / fps);
        StreamTrack::Block b{f, {}};
        for (; written < due; ++written) {
            b.payload.push_back(uint8_t((f + 1) & 0xFF));
            b.payload.push_back(uint8_t((f + 1) >> 8));
        }
        track->blocks.push_back(std::move(b));
    }
    return track;
}

} // namespace

void TestMixer::streamStartsAtFrameAndLinesUp()
{
    const double fps = 10;
    const auto track = countingTrack(fps, 5, 50);
    Mixer m;
    // Started at frame 2: three frames of silence, then frame 5's block.
    const auto v = m.startStream(track, 2, fps);
    QVERIFY(v);
    QCOMPARE(m.streamFrame(v), std::optional<uint32_t>(2));
    auto out = renderFrames(m, 4 * 3308); // 3 frames of 1102.5 samples, rounded
    QCOMPARE(soundingFrames(out), size_t(0));
    QCOMPARE(m.streamFrame(v), std::optional<uint32_t>(5));
    out = renderFrames(m, 4410);
    QCOMPARE(out.front(), int16_t(6));
    QCOMPARE(out[out.size() - 2], int16_t(6));
    // A jump: the stream stops and starts again at the new frame.
    m.stopVoice(v);
    const auto w = m.startStream(track, 40, fps);
    out = renderFrames(m, 4400);
    QCOMPARE(out.front(), int16_t(41));
    QCOMPARE(m.streamFrame(w), std::optional<uint32_t>(40));
    renderFrames(m, 20);
    QCOMPARE(m.streamFrame(w), std::optional<uint32_t>(41));
    // 4420 frames still in the device: frame 40 is what is heard.
    QCOMPARE(m.streamFrame(w, 4420), std::optional<uint32_t>(40));
    QCOMPARE(m.streamFrame(w, 44100 * 60), std::optional<uint32_t>(40)); // never before the start
    // The end of the track ends the voice.
    renderFrames(m, 4410 * 10);
    QVERIFY(!m.isPlaying(w));
    QCOMPARE(m.streamFrame(w), std::nullopt);
    QCOMPARE(m.startStream(track, 50, fps), Mixer::VoiceId(0));
}

void TestMixer::timelineFollowsStreamClock_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("chunk");        // output frames per pull of the device
    QTest::addColumn<int>("drawEvery");    // pulls per drawn frame: how slow drawing is
    QTest::newRow("12 fps, drawing keeps up") << 12.0 << 512 << 1;
    QTest::newRow("12 fps, drawing at a fifth") << 12.0 << 512 << 20;
    QTest::newRow("25 fps, large device reads") << 25.0 << 4096 << 1;
    QTest::newRow("7.5 fps, drawing very slow") << 7.5 << 1024 << 60;
}

// A minute of a movie whose stream sound runs from its first frame to its
// last. The simulated timeline shows, at each drawing, the frame the stream
// clock names and runs the frames it skips. Picture and sound never part by
// more than one frame, and the voice is never stretched: all of the sound
// plays in exactly a minute of output.
void TestMixer::timelineFollowsStreamClock()
{
    QFETCH(double, fps);
    QFETCH(int, chunk);
    QFETCH(int, drawEvery);
    const uint32_t frames = uint32_t(60 * fps);
    const auto track = countingTrack(fps, 0, frames, 2);
    Mixer m;
    const auto v = m.startStream(track, 0, fps);
    uint32_t shown = 0, drawn = 0, ran = 1;
    std::vector<int16_t> out(size_t(chunk) * 2);
    uint64_t lastSounding = 0;
    for (int pull = 0; m.isPlaying(v) || pull == 0; ++pull) {
        m.render(out.data(), size_t(chunk));
        for (int f = 0; f < chunk; ++f)
            if (out[2 * size_t(f)] != 0) {
                const uint32_t playingFrame = uint32_t(out[2 * size_t(f)]) - 1;
                lastSounding = m.framesRendered() - uint64_t(chunk) + uint64_t(f);
                // The sound of frame k sounds while k is due by the output clock.
                const double due = double(lastSounding) / 44100.0 * fps;
                if (std::abs(due - playingFrame) > 1.0)
                    QFAIL(qPrintable(QStringLiteral("frame %1 sounds at output time of frame %2").arg(playingFrame).arg(due)));
            }
        if (pull % drawEvery != 0)
            continue;
        const auto target = m.streamFrame(v);
        if (!target)
            break;
        ran += *target - shown; // skipped frames still run their tags
        if (*target != shown)
            ++drawn;
        shown = *target;
        const double clockFrame = double(m.framesRendered()) / 44100.0 * fps;
        if (std::abs(clockFrame - shown) > 1.0)
            QFAIL(qPrintable(QStringLiteral("showing %1 at clock frame %2").arg(shown).arg(clockFrame)));
    }
    const double pullsPerFrame = 44100.0 / fps / chunk;
    QVERIFY(shown + 2 + uint32_t(std::ceil(drawEvery / pullsPerFrame)) >= frames);
    QCOMPARE(ran, shown + 1);
    if (drawEvery < pullsPerFrame)
        QCOMPARE(drawn, shown); // drawing keeps up: no frame is dropped
    else
        QVERIFY(drawn < shown);
    // All 60 s of the stream sounded, neither more nor less.
    QVERIFY2(std::abs(double(lastSounding) - 60 * 44100) <= 4, qPrintable(QString::number(lastSounding)));
}

// Fed block by block, a stream that runs dry waits: silence, and a clock
// that stands still, then it goes on with the next block where it left off.
void TestMixer::openStreamWaitsForBlocks()
{
    const double fps = 10;
    const auto track = countingTrack(fps, 0, 4);
    Mixer m;
    const auto v = m.startStream(track->format, 0, fps);
    QVERIFY(v);
    QVERIFY(m.appendStreamBlock(v, track->blocks[0].payload));
    auto out = renderFrames(m, 4410 + 400);
    QCOMPARE(out[2 * 4409], int16_t(1));
    QCOMPARE(out[2 * 4412], int16_t(0)); // ran dry
    QVERIFY(m.isPlaying(v));
    const uint64_t played = m.streamFramesPlayed(v);
    QCOMPARE(played, uint64_t(1103)); // 1102.5 samples per frame, the first block rounded up
    renderFrames(m, 1000);
    QCOMPARE(m.streamFramesPlayed(v), played);
    QCOMPARE(m.streamFrame(v), std::optional<uint32_t>(1));
    QVERIFY(m.appendStreamBlock(v, track->blocks[1].payload));
    out = renderFrames(m, 8);
    QCOMPARE(out[0], int16_t(2));
    QVERIFY(!m.appendStreamBlock(12345, track->blocks[2].payload));
    SoundFormat refused; // a codec Flash Player does not play from a SWF
    refused.codec = 15;
    QCOMPARE(m.startStream(refused, 0, fps), Mixer::VoiceId(0));
    m.stopVoice(v);
    QVERIFY(!m.appendStreamBlock(v, track->blocks[2].payload));
}

// Two movies (and the cue player) share the mixer: sound ids, SyncStop,
// SyncNoMultiple and stopping reach only the owner's own voices.
void TestMixer::ownersKeepApart()
{
    Mixer m;
    const auto sound = makeSound(std::vector<int16_t>(44100, 100), 44100);
    SoundInfo noMultiple, stop;
    noMultiple.syncNoMultiple = true;
    stop.syncStop = true;
    QVERIFY(m.startEventSound(1, sound, {}, 10));
    QVERIFY(m.startEventSound(1, sound, noMultiple, 20)); // same id, other movie
    QCOMPARE(m.startEventSound(1, sound, noMultiple, 10), Mixer::VoiceId(0));
    const auto cue = m.play(sound, 99);
    const auto stream = m.startStream(countingTrack(10, 0, 10), 0, 10, 10);
    QVERIFY(stream);
    m.startEventSound(1, sound, stop, 20);
    QVERIFY(m.isEventSoundPlaying(1, 10));
    QVERIFY(!m.isEventSoundPlaying(1, 20));
    m.stopOwner(10); // movie 10 is unloaded: its event and stream voices go
    QVERIFY(!m.isEventSoundPlaying(1, 10));
    QVERIFY(!m.isPlaying(stream));
    QVERIFY(m.isPlaying(cue));
    QCOMPARE(m.voiceCount(), size_t(1));
}

void TestMixer::ownerTransform_data()
{
    QTest::addColumn<SoundTransform>("transform");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    // The sound: 1000 left, 3000 right; a cue of 7 on both sides plays apart.
    QTest::newRow("identity") << SoundTransform{} << 1007 << 3007;
    QTest::newRow("half volume") << SoundTransform{50, 0, 0, 50} << 507 << 1507;
    QTest::newRow("silent") << SoundTransform{0, 0, 0, 0} << 7 << 7;
    QTest::newRow("swapped") << SoundTransform{0, 100, 100, 0} << 3007 << 1007;
    QTest::newRow("both to both") << SoundTransform{100, 100, 100, 100} << 4007 << 4007;
    QTest::newRow("louder saturates") << SoundTransform{2000, 0, 0, 2000} << 20007 << 32767;
}

void TestMixer::ownerTransform()
{
    QFETCH(SoundTransform, transform);
    QFETCH(int, left);
    QFETCH(int, right);
    Mixer m;
    m.setOwnerTransform(5, transform);
    QCOMPARE(m.ownerTransform(5), transform);
    m.startEventSound(1, makeSound({1000, 3000, 1000, 3000}, 44100, 2), {}, 5);
    m.play(makeSound({7, 7}, 44100), 6);
    const auto out = renderFrames(m, 1);
    QCOMPARE(int(out[0]), left);
    QCOMPARE(int(out[1]), right);
    m.setOwnerTransform(5, {});
    QCOMPARE(renderFrames(m, 1)[0], int16_t(1007));
}

void TestMixer::stopAndClock()
{
    Mixer m;
    m.play(makeSound(std::vector<int16_t>(1000, 5), 44100));
    m.play(makeSound(std::vector<int16_t>(1000, 5), 44100));
    renderFrames(m, 10);
    m.stopAll();
    QCOMPARE(soundingFrames(renderFrames(m, 100)), size_t(0));
    QCOMPARE(m.framesRendered(), uint64_t(110));
    const auto v = m.play(makeSound(std::vector<int16_t>(1000, 5), 44100));
    m.stopVoice(v);
    QVERIFY(!m.isPlaying(v));
    QCOMPARE(m.play(nullptr), Mixer::VoiceId(0));
    QCOMPARE(m.play(makeSound({}, 44100)), Mixer::VoiceId(0));
}

QTEST_GUILESS_MAIN(TestMixer)
#include "tst_mixer.moc"
