#pragma once
// Audio input from an ALSA capture device. A thread of the queue's own reads
// the device buffer by buffer and hands each one to the queue's run loop, so
// the input callback runs there, as with the phone's microphone. When the
// device fails for good, the queue stops and says why (endReason()).

#include <memory>
#include <string>

#include "platform/audio/AudioInputQueue.h"
#include "platform/core/Export.h"
#include "platform/core/Result.h"

namespace platform {

struct AlsaCaptureSettings {
    // The PCM as ALSA names it: "default", "hw:1,0", or a name defined in a configuration.
    std::string device = "default";
    // An ALSA configuration file in which to look the name up instead of the
    // system's; empty for the system's configuration.
    std::string configFile;
    // Lets ALSA convert from the device's own rate. Without it the device's
    // real rate is what the queue reports.
    bool allowResampling = true;
};

class BW_EXPORT AlsaAudioInputQueue : public AudioInputQueue {
public:
    // Opens the device for capture in the format asked (16-bit signed PCM).
    // When it cannot be opened or set up, the error names the device and gives
    // ALSA's reason. streamFormat() holds the rate the device granted, which
    // may differ from the rate asked.
    static Result<std::unique_ptr<AlsaAudioInputQueue>> open(const AlsaCaptureSettings& settings,
                                                             const AudioStreamFormat& format,
                                                             AudioInputCallback callback,
                                                             void* userData, RunLoop& loop,
                                                             const RunLoopMode& mode);
    // Stops at once and closes the device; no callback runs afterwards.
    ~AlsaAudioInputQueue() override;

    // Loop thread only, like every other operation of the queue. Capture
    // reads as many buffers at a time as are enqueued when it starts, each the
    // size of the oldest one.
    Result<void> start() override;
    void stop(bool immediate) override;
    bool isRunning() const override;

    const std::string& deviceName() const;

    class Capture;

private:
    AlsaAudioInputQueue(std::unique_ptr<Capture> capture, const AudioStreamFormat& format,
                        AudioInputCallback callback, void* userData, RunLoop& loop,
                        const RunLoopMode& mode);
    void deliver(const int16_t* samples, uint32_t frames);
    void finishFailedCapture(Error reason);

    std::unique_ptr<Capture> capture_;
};

// A backend whose queues capture from one ALSA device.
class BW_EXPORT AlsaAudioBackend : public AudioInputBackend {
public:
    explicit AlsaAudioBackend(AlsaCaptureSettings settings);
    // Made here, so that a caller built with hidden symbols (libSensing) exports nothing of
    // the shared pointer's control block.
    static std::shared_ptr<AudioInputBackend> make(AlsaCaptureSettings settings);
    Result<std::unique_ptr<AudioInputQueue>> createQueue(const AudioStreamFormat& format,
                                                         AudioInputCallback callback,
                                                         void* userData, RunLoop& loop,
                                                         const RunLoopMode& mode) override;
    const AlsaCaptureSettings& settings() const { return settings_; }

private:
    AlsaCaptureSettings settings_;
};

}  // namespace platform
