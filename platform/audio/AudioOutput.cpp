/*
 * Carries PCM from the mixer to a sound device, or discards it at the same pace when there is
 * none. The constructor settles the backend and then builds the one pump object that pulls; with
 * the manual backend no pump exists. Pumps read the shared atomic controls afresh on each pull, so
 * a pause or volume change needs no restart. A device that fails later is replaced by the null
 * pump through a call queued on the context object.
 */
#include "AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

#include <vector>

namespace tovalin::audio {

namespace {

constexpr int kBytesPerFrame = 4; // 16-bit stereo

// The sink's pull device: every read mixes.
class MixerDevice final : public QIODevice {
public:
    MixerDevice(Mixer& mixer, const AudioPath::Control& control) : mixer_(mixer), control_(control) {}
    bool isSequential() const override { return true; }
    // A nominal gigabyte: the mixer has no end, so the sink finds data waiting whenever it asks.
    qint64 bytesAvailable() const override { return qint64(1) << 30; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Only whole frames are served: a request for 4098 bytes renders 1024 frames and returns
        // 4096.
        const qint64 frames = maxSize / kBytesPerFrame;
        if (frames <= 0)
            return 0;
        auto* samples = reinterpret_cast<int16_t*>(data);
        // Silence is returned at full length to keep the sink fed, while render() is not called,
        // so the mixer does not advance.
        if (control_.paused.load()) {
            std::fill_n(samples, size_t(frames) * 2, int16_t(0));
            return frames * kBytesPerFrame;
        }
        mixer_.render(samples, size_t(frames));
        const double volume = control_.volume.load();
        if (volume < 1.0) {
            // The volume lies between 0 and 1 here, so the scaled sample still fits 16 bits.
            for (qint64 i = 0; i < frames * 2; ++i)
                samples[i] = int16_t(std::lround(samples[i] * volume));
        }
        return frames * kBytesPerFrame;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Mixer& mixer_;
    const AudioPath::Control& control_;
};

class DeviceOutput final : public QObject {
public:
    DeviceOutput(Mixer& mixer, const AudioPath::Control& control, const QAudioDevice& device,
                 std::function<void()> onFailure)
        : device_(mixer, control)
    {
        QAudioFormat format;
        format.setSampleRate(mixer.outputRate());
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        sink_ = new QAudioSink(device, format, this);
        // About 100 ms in the device: short enough for the picture to
        // follow the voice, long enough not to starve on a busy machine.
        sink_->setBufferSize(mixer.outputRate() * kBytesPerFrame / 10);
        device_.open(QIODevice::ReadOnly);
        // Connected before start(), so that a failure during the start is reported too;
        // failedOnce_ limits the report to one.
        QObject::connect(sink_, &QAudioSink::stateChanged, this, [this, onFailure](QAudio::State state) {
            if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError && !failedOnce_) {
                failedOnce_ = true;
                onFailure();
            }
        });
        sink_->start(&device_);
    }
    ~DeviceOutput() override
    {
        // The sink is a child object, deleted only by the QObject base after device_ is gone, so
        // its reads must end here.
        sink_->stop();
        device_.close();
    }
    uint64_t bufferedFrames() const
    {
        // With a buffer of 17640 bytes and 8820 free, 2205 frames are queued, 50 ms at 44100 Hz.
        const qsizetype queued = sink_->bufferSize() - sink_->bytesFree();
        return queued > 0 ? uint64_t(queued) / kBytesPerFrame : 0;
    }
    bool failed() const { return sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError; }

private:
    MixerDevice device_;
    QAudioSink* sink_ = nullptr;
    bool failedOnce_ = false;
};

// Consumes the mixer's output at the speed a device would, and throws it away.
class NullOutput final : public QObject {
public:
    NullOutput(Mixer& mixer, const AudioPath::Control& control) : mixer_(mixer), control_(control)
    {
        clock_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { pump(); });
        timer_.start(10);
    }

private:
    void pump()
    {
        // Counted from the start of the clock, not per tick, so late timer ticks do not add up to
        // drift. After 10 ms at 44100 Hz, 441 frames are due.
        const uint64_t due = uint64_t(clock_.nsecsElapsed()) * uint64_t(mixer_.outputRate()) / 1000000000ull;
        if (control_.paused.load()) {
            consumed_ = due; // the paused time is not made up afterwards
            return;
        }
        // Catches up in blocks that bound the scratch buffer: 10000 frames due are rendered as
        // 4096, 4096 and 1808.
        while (consumed_ < due) {
            const size_t n = size_t(std::min<uint64_t>(due - consumed_, 4096));
            scratch_.resize(n * 2);
            mixer_.render(scratch_.data(), n);
            consumed_ += n;
        }
    }

    Mixer& mixer_;
    const AudioPath::Control& control_;
    QElapsedTimer clock_;
    QTimer timer_;
    uint64_t consumed_ = 0;
    std::vector<int16_t> scratch_;
};

} // namespace

AudioPath::AudioPath(Backend backend, int outputRate)
    : mixer_(outputRate), backend_(backend), context_(std::make_unique<QObject>())
{
    QAudioDevice device;
    if (backend_ == Backend::Automatic || backend_ == Backend::Device) {
        // The environment variable counts only for Automatic; an explicit Device request ignores
        // it but still falls back to Null without a default output.
        if (backend_ == Backend::Automatic && qEnvironmentVariable("TOVALIN_AUDIO") == QLatin1String("null"))
            backend_ = Backend::Null;
        else {
            device = QMediaDevices::defaultAudioOutput();
            backend_ = device.isNull() ? Backend::Null : Backend::Device;
        }
    }
    if (backend_ == Backend::Device) {
        // A device that fails while playing (its sound server went away)
        // gives way to the null output, so that the clock a timeline follows
        // keeps running. The switch waits for the event loop: the sink is
        // still inside its own signal.
        auto onFailure = [this] {
            QMetaObject::invokeMethod(
                context_.get(),
                [this] {
                    // If the constructor has already fallen back to Null, a switch queued by the
                    // failed start arrives here and must do nothing.
                    if (backend_ != Backend::Device)
                        return;
                    // The old pump goes first, so that two never pull the mixer at once.
                    pump_.reset();
                    backend_ = Backend::Null;
                    pump_ = std::make_unique<NullOutput>(mixer_, control_);
                },
                Qt::QueuedConnection);
        };
        auto out = std::make_unique<DeviceOutput>(mixer_, control_, device, onFailure);
        // The rejected output is destroyed at the end of this block, before the null pump is made
        // below.
        if (out->failed())
            backend_ = Backend::Null;
        else
            pump_ = std::move(out);
    }
    if (backend_ == Backend::Null)
        pump_ = std::make_unique<NullOutput>(mixer_, control_);
}

AudioPath::~AudioPath()
{
    // The pump goes first because its failure callback uses the context. Deleting the context then
    // drops a queued switch that would still use this object.
    pump_.reset();
    context_.reset();
}

void AudioPath::setVolume(double volume)
{
    control_.volume.store(std::clamp(volume, 0.0, 1.0));
}

uint64_t AudioPath::bufferedFrames() const
{
    // The cast holds because backend_ is Device only while pump_ is a DeviceOutput; the two must
    // change together.
    if (backend_ == Backend::Device)
        return static_cast<const DeviceOutput*>(pump_.get())->bufferedFrames();
    return 0;
}

QString AudioPath::backendName() const
{
    switch (backend_) {
    case Backend::Device: return QStringLiteral("device");
    case Backend::Null: return QStringLiteral("null");
    case Backend::Manual: return QStringLiteral("manual");
    default: return QStringLiteral("automatic");
    }
}

} // namespace tovalin::audio
