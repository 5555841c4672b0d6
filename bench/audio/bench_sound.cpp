// What one second of lesson sound costs: a stream sound (the voice: MP3,
// Nellymoser or Speex) decoded block by block as it plays, plus two ADPCM
// event sounds, mixed to 44.1 kHz stereo in device-sized pulls. Prints CPU
// time per second of audio and the share of one core; the goal is under 1%.
// Needs ffmpeg to encode the MP3 fixture; the voice fixtures are in the
// tests' data (TOVALIN_SOURCE_DIR names the source tree).
#include "AudioTestSupport.h"
#include "Mixer.h"
#include "SoundDecoder.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>

using namespace tovalin::audio;
using namespace audiotest;

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::span<const uint8_t> bytesOf(const QByteArray& b) { return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())}; }

constexpr double kFps = 12;

std::shared_ptr<StreamTrack> mp3Track(int rate, int channels, const char* bitrate, int seconds)
{
    const double fps = kFps;
    // A voice-like signal: a tone that wanders, so the encoder has work to do.
    std::vector<int16_t> pcm(size_t(rate) * size_t(seconds) * size_t(channels));
    for (size_t i = 0; i < pcm.size() / size_t(channels); ++i)
        for (int c = 0; c < channels; ++c)
            pcm[i * size_t(channels) + size_t(c)] =
                int16_t(9000 * std::sin(2 * M_PI * (220 + 80 * std::sin(double(i) / rate * 3)) * double(i) / rate) + (int(i * 7919) % 400) - 200);
    const auto mp3 = ffmpegEncode(pcm, rate, channels,
                                  {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QString::fromLatin1(bitrate),
                                   QStringLiteral("-write_xing"), QStringLiteral("0"), QStringLiteral("-id3v2_version"), QStringLiteral("0"),
                                   QStringLiteral("-f"), QStringLiteral("mp3")},
                                  QStringLiteral("mp3"));
    if (!mp3)
        return nullptr;
    const std::vector<Mp3Frame> frames = splitMp3(*mp3);
    auto track = std::make_shared<StreamTrack>();
    const int rateCode = rate == 44100 ? 3 : rate == 22050 ? 2 : 1;
    track->format = SoundFormat::fromFlagsByte(uint8_t((2 << 4) | (rateCode << 2) | 2 | (channels - 1)));
    size_t next = 0;
    int64_t due = 0;
    for (uint32_t f = 0; next < frames.size(); ++f) {
        StreamTrack::Block b{f, {}};
        QByteArray payload;
        int count = 0;
        QByteArray body;
        while (next < frames.size() && due < int64_t((f + 1) * rate / fps)) {
            body.append(frames[next].bytes);
            count += frames[next].samples;
            due += frames[next].samples;
            ++next;
        }
        putLe(payload, uint16_t(count), 2);
        putLe(payload, 0, 2);
        payload.append(body);
        b.payload.assign(payload.begin(), payload.end());
        track->blocks.push_back(std::move(b));
    }
    return track;
}

// The voice fixture over and over, each block the codec frames due by the
// end of its frame; a second longer than `seconds`, so that the stream is
// still playing when the measure ends.
std::shared_ptr<StreamTrack> voiceTrack(bool speex, int seconds)
{
    const Voice voice = voiceFixture(speex);
    if (voice.data.isEmpty())
        return nullptr;
    auto track = std::make_shared<StreamTrack>();
    track->format = SoundFormat::fromFlagsByte(speex ? 0xB2 : 0x42);
    const double rate = track->format.sampleRate();
    int sent = 0;
    for (uint32_t f = 0; f < uint32_t((seconds + 1) * kFps); ++f) {
        int count = 0;
        while ((sent + count + 1) * voice.frameSamples <= (f + 1) * rate / kFps)
            ++count;
        const QByteArray block = voiceFrames(voice, sent, count);
        track->blocks.push_back({f, std::vector<uint8_t>(block.begin(), block.end())});
        sent += count;
    }
    return track;
}

int runCase(const char* name, std::shared_ptr<StreamTrack> track, int seconds)
{
    if (!track) {
        std::printf("%s: no fixture (ffmpeg with libmp3lame, or the voice fixtures) here\n", name);
        return 1;
    }
    const double fps = kFps;
    const double rate = track->format.sampleRate();
    // Two event sounds: a 1.5 s ADPCM clip and a 0.3 s one, each restarted
    // every two seconds, their decoding counted as well.
    const QByteArray clipA = encodeFlashAdpcm(tone(660, 22050, 33075), 1, 4);
    const QByteArray clipB = encodeFlashAdpcm(tone(990, 11025, 3307), 1, 4);

    const double start = cpuSeconds();
    const DecodedSound a = decodeEventSound(SoundFormat::fromFlagsByte(0x1A, 33075), bytesOf(clipA));
    const DecodedSound b = decodeEventSound(SoundFormat::fromFlagsByte(0x16, 3307), bytesOf(clipB));
    const auto soundA = std::make_shared<const PcmSound>(a.sound);
    const auto soundB = std::make_shared<const PcmSound>(b.sound);
    Mixer mixer;
    const auto voice = mixer.startStream(track, 0, fps);
    std::vector<int16_t> out(2 * 1024);
    const uint64_t total = uint64_t(seconds) * 44100;
    uint64_t nextEvents = 0;
    while (mixer.framesRendered() < total) {
        if (mixer.framesRendered() >= nextEvents) {
            mixer.startEventSound(1, soundA);
            mixer.startEventSound(2, soundB);
            nextEvents += 2 * 44100;
        }
        mixer.render(out.data(), 1024);
    }
    const double spent = cpuSeconds() - start;
    const bool streamRan = mixer.streamFramesPlayed(voice) > uint64_t(rate) * uint64_t(seconds - 1);
    const double perSecond = spent / seconds;
    std::printf("%-28s %6.3f ms CPU per second of audio = %.3f%% of one core%s\n", name, perSecond * 1000, perSecond * 100,
                streamRan ? "" : " (stream did not play through!)");
    return streamRan ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += runCase("MP3 22 kHz mono 48k + 2", mp3Track(22050, 1, "48k", 60), 60);
    failures += runCase("MP3 44 kHz stereo 128k + 2", mp3Track(44100, 2, "128k", 60), 60);
    failures += runCase("Nellymoser 16 kHz + 2", voiceTrack(false, 60), 60);
    failures += runCase("Speex 16 kHz + 2", voiceTrack(true, 60), 60);
    return failures;
}
