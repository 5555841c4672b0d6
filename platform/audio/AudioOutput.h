#pragma once
// One audio path for the whole program: a mixer and the backend that pulls
// its PCM. The backends:
//  - Device: Qt Multimedia's QAudioSink in pull mode; the sink reads from a
//    device whose read mixes.
//  - Null: no sound device (no sound server, as in CI); the mixer is pulled
//    in real time by a timer, so that playback and its clock behave the same
//    without sound.
//  - Manual: nothing pulls; the owner calls Mixer::render itself (tests,
//    rendering a movie's sound track to a file).
#include "Mixer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace tovalin::audio {

class AudioPath {
public:
    enum class Backend { Automatic, Device, Null, Manual };

    // Automatic picks Device when a default output device exists and the
    // environment variable TOVALIN_AUDIO is not "null"; otherwise Null.
    explicit AudioPath(Backend backend = Backend::Automatic, int outputRate = 44100);
    ~AudioPath();
    AudioPath(const AudioPath&) = delete;
    AudioPath& operator=(const AudioPath&) = delete;

    Mixer& mixer() { return mixer_; }
    Backend backend() const { return backend_; }
    QString backendName() const;
    // Frames the mixer has rendered that the device has not played yet: the
    // latency to hand to Mixer::streamFrame. 0 without a device.
    uint64_t bufferedFrames() const;

    // The grown-up's controls over everything the program sounds. Paused, the
    // output pulls nothing from the mixer: its voices and the clock a
    // timeline follows stand still until it resumes (the device plays
    // silence meanwhile). The volume, 0 to 1, scales what the device plays.
    void setPaused(bool paused) { control_.paused.store(paused); }
    bool paused() const { return control_.paused.load(); }
    void setVolume(double volume);
    double volume() const { return control_.volume.load(); }

    struct Control {
        std::atomic<bool> paused{false};
        std::atomic<double> volume{1.0};
    };

private:
    class Pump;
    Mixer mixer_; // declared first: outlives the backend that pulls it
    Control control_;
    Backend backend_;
    std::unique_ptr<QObject> pump_;
    std::unique_ptr<QObject> context_; // receives the switch to the null output
};

} // namespace tovalin::audio
