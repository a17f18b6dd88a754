#include "platform/alsa/AlsaAudioInput.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
struct ConfigDeleter {
    void operator()(snd_config_t* config) const { snd_config_delete(config); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;
using ConfigHandle = std::unique_ptr<snd_config_t, ConfigDeleter>;

// ALSA writes its complaints to standard error by default; we keep the last
// one of the thread instead, to give it to the caller as the reason.
thread_local std::string lastAlsaMessage;

void keepAlsaMessage(const char*, int, const char*, int err, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lastAlsaMessage = text;
    if (err) {
        lastAlsaMessage += ": ";
        lastAlsaMessage += snd_strerror(err);
    }
}

void quietAlsaMessages() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(keepAlsaMessage); });
}

// "capture device NAME: what: ALSA's error (ALSA's own complaint)", in one line.
Error alsaError(const std::string& device, const std::string& what, int err) {
    std::string text = "capture device " + device + ": " + what + ": " + snd_strerror(err);
    if (!lastAlsaMessage.empty() && lastAlsaMessage.find(snd_strerror(err)) == std::string::npos) {
        text += " (" + lastAlsaMessage + ")";
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    return Error{-err, std::move(text)};
}

Error captureError(const std::string& device, int code, const std::string& what) {
    return Error{code, "capture device " + device + ": " + what};
}

bool isSigned16BitPcm(const AudioStreamFormat& format) {
    return format.formatId == kAudioFormatLinearPCM && format.bitsPerChannel == 16 &&
           (format.formatFlags & kAudioFormatFlagIsSignedInteger) &&
           !(format.formatFlags & kAudioFormatFlagIsFloat);
}

Result<ConfigHandle> loadConfig(const std::string& device, const std::string& path) {
    snd_config_t* top = nullptr;
    int err = snd_config_top(&top);
    if (err < 0) return alsaError(device, "cannot make an ALSA configuration", err);
    ConfigHandle config(top);
    snd_input_t* input = nullptr;
    err = snd_input_stdio_open(&input, path.c_str(), "r");
    if (err < 0) return alsaError(device, "cannot read the ALSA configuration " + path, err);
    err = snd_config_load(config.get(), input);
    snd_input_close(input);
    if (err < 0) return alsaError(device, "cannot load the ALSA configuration " + path, err);
    return config;
}

}  // namespace

class AlsaAudioInputQueue::Capture {
public:
    // What one start-to-stop span shares with the blocks it posts to the run
    // loop, so that a block that runs after a stop, or after the queue is
    // gone, still finds its chunk and knows to drop it.
    struct Run {
        std::mutex mutex;
        std::condition_variable chunkFreed;
        std::vector<std::vector<int16_t>> chunks;
        std::vector<size_t> freeChunks;
        bool stopping = false;
        bool delivering = true;  // loop thread only

        void release(size_t index) {
            {
                std::lock_guard lock(mutex);
                freeChunks.push_back(index);
            }
            chunkFreed.notify_one();
        }
    };

    ~Capture() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Answers false when woken for a stop.
    bool sleepUntil(std::chrono::steady_clock::time_point due) const {
        for (;;) {
            auto left = due - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return true;
            auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec timeout{static_cast<time_t>(nanos / 1000000000),
                             static_cast<long>(nanos % 1000000000)};
            pollfd wake{wakeFd, POLLIN, 0};
            if (ppoll(&wake, 1, &timeout, nullptr) > 0) return false;
        }
    }

    // Waits until the device has frames to read (or an error to tell): 1, or 0
    // when woken for a stop, or a negative error code when waiting failed.
    int waitForDevice() const {
        int count = snd_pcm_poll_descriptors_count(pcm.get());
        if (count < 0) return count;
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        fds[0] = {wakeFd, POLLIN, 0};
        if (count > 0)
            snd_pcm_poll_descriptors(pcm.get(), fds.data() + 1, static_cast<unsigned>(count));
        for (;;) {
            int ready = ::poll(fds.data(), fds.size(), -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return -errno;
            if (fds[0].revents & POLLIN) return 0;
            unsigned short events = 0;
            int err = snd_pcm_poll_descriptors_revents(pcm.get(), fds.data() + 1,
                                                       static_cast<unsigned>(count), &events);
            if (err < 0) return err;
            // The read that follows reports what an error event means.
            if (events & (POLLIN | POLLERR)) return 1;
            if (events & (POLLHUP | POLLNVAL)) return -ENODEV;
        }
    }

    AlsaCaptureSettings settings;
    ConfigHandle config;  // kept while the device that was found in it is open
    PcmHandle pcm;
    unsigned channels = 1;
    double rate = 0;
    int wakeFd = -1;
    std::shared_ptr<Run> run;
    std::thread thread;
    bool running = false;
};

Result<std::unique_ptr<AlsaAudioInputQueue>> AlsaAudioInputQueue::open(
    const AlsaCaptureSettings& settings, const AudioStreamFormat& format,
    AudioInputCallback callback, void* userData, RunLoop& loop, const RunLoopMode& mode) {
    quietAlsaMessages();
    lastAlsaMessage.clear();
    const std::string& device = settings.device;
    if (!callback) return captureError(device, EINVAL, "no input callback");
    if (!isSigned16BitPcm(format))
        return captureError(device, EINVAL, "only 16-bit signed PCM can be captured");
    if (format.sampleRate < 1) return captureError(device, EINVAL, "no sample rate asked");

    auto capture = std::make_unique<Capture>();
    capture->settings = settings;
    if (!settings.configFile.empty()) {
        auto config = loadConfig(device, settings.configFile);
        if (!config) return config.error();
        capture->config = std::move(config.value());
    }
    int flags = SND_PCM_NONBLOCK | (settings.allowResampling ? 0 : SND_PCM_NO_AUTO_RESAMPLE);
    snd_pcm_t* opened = nullptr;
    int err = capture->config
                  ? snd_pcm_open_lconf(&opened, device.c_str(), SND_PCM_STREAM_CAPTURE, flags,
                                       capture->config.get())
                  : snd_pcm_open(&opened, device.c_str(), SND_PCM_STREAM_CAPTURE, flags);
    if (err < 0) return alsaError(device, "cannot open", err);
    capture->pcm.reset(opened);
    snd_pcm_t* pcm = opened;

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned channels = std::max<uint32_t>(1, format.channelsPerFrame);
    unsigned rate = static_cast<unsigned>(format.sampleRate + 0.5);
    // A short device buffer keeps the delay small; ALSA picks the nearest it can.
    unsigned bufferMicroseconds = 500000;
    const char* refused = nullptr;
    err = 0;
    auto step = [&](const char* what, int result) {
        if (result < 0) {
            refused = what;
            err = result;
        }
        return result >= 0;
    };
    bool configured =
        step("no configuration", snd_pcm_hw_params_any(pcm, hw)) &&
        step("no interleaved reads",
             snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) &&
        step("no 16-bit little-endian samples",
             snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) &&
        step("not the channel count asked", snd_pcm_hw_params_set_channels(pcm, hw, channels)) &&
        step("no resampling setting",
             snd_pcm_hw_params_set_rate_resample(pcm, hw, settings.allowResampling ? 1 : 0)) &&
        step("no sample rate near the one asked",
             snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr));
    if (!configured) return alsaError(device, refused, err);
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferMicroseconds, nullptr);
    err = snd_pcm_hw_params(pcm, hw);
    if (err < 0) return alsaError(device, "cannot set up", err);
    int direction = 0;
    snd_pcm_hw_params_get_rate(hw, &rate, &direction);

    capture->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (capture->wakeFd < 0)
        return captureError(device, errno,
                            std::string("no event descriptor: ") + std::strerror(errno));
    capture->channels = channels;
    capture->rate = rate;

    AudioStreamFormat granted = AudioStreamFormat::pcm16Mono(rate);
    granted.channelsPerFrame = channels;
    granted.bytesPerFrame = granted.bytesPerPacket = 2 * channels;
    return std::unique_ptr<AlsaAudioInputQueue>(
        new AlsaAudioInputQueue(std::move(capture), granted, callback, userData, loop, mode));
}

AlsaAudioInputQueue::AlsaAudioInputQueue(std::unique_ptr<Capture> capture,
                                         const AudioStreamFormat& format,
                                         AudioInputCallback callback, void* userData, RunLoop& loop,
                                         const RunLoopMode& mode)
    : AudioInputQueue(format, callback, userData, loop, mode), capture_(std::move(capture)) {}

AlsaAudioInputQueue::~AlsaAudioInputQueue() {
    stop(true);
    if (capture_->run) capture_->run->delivering = false;
}

const std::string& AlsaAudioInputQueue::deviceName() const { return capture_->settings.device; }

bool AlsaAudioInputQueue::isRunning() const { return capture_->running; }

Result<void> AlsaAudioInputQueue::start() {
    Capture& capture = *capture_;
    if (capture.running) return {};
    clearEndReason();
    const uint32_t frameBytes = 2 * capture.channels;
    const uint32_t frames = nextCapacity() / frameBytes;
    const std::string& device = capture.settings.device;
    if (frames == 0) return refuseStart(captureError(device, EINVAL, "no buffer is enqueued"));
    lastAlsaMessage.clear();
    if (int err = snd_pcm_prepare(capture.pcm.get()); err < 0)
        return refuseStart(alsaError(device, "cannot prepare capture", err));

    // Whatever an earlier run captured and did not hand over yet is stale now.
    if (capture.run) capture.run->delivering = false;
    auto run = std::make_shared<Capture::Run>();
    // As many chunks in flight as buffers are enqueued: when the loop falls
    // behind, the device's own buffer overruns, as a microphone's would,
    // instead of the loop's queue growing without end.
    size_t chunkCount = std::max<size_t>(1, enqueuedCount());
    run->chunks.assign(chunkCount,
                       std::vector<int16_t>(static_cast<size_t>(frames) * capture.channels));
    for (size_t i = chunkCount; i-- > 0;) run->freeChunks.push_back(i);
    capture.run = run;

    uint64_t drained = 0;
    while (::read(capture.wakeFd, &drained, sizeof drained) > 0) {
    }

    RunLoop* loop = &loop_;
    RunLoopMode mode = mode_;
    capture.thread = std::thread([this, &capture, run, frames, loop, mode] {
        snd_pcm_t* pcm = capture.pcm.get();
        const std::string& device = capture.settings.device;
        // Capture that cannot go on says so on the loop, as its last word.
        auto fail = [&](Error reason) {
            loop->dispatch(
                [this, run, reason = std::move(reason)]() mutable {
                    // Only while this run is still the queue's and its owner has not
                    // stopped it; a queue that is gone stopped delivering first.
                    if (run->delivering && capture_->run == run && capture_->running)
                        finishFailedCapture(std::move(reason));
                },
                mode);
        };
        snd_pcm_start(pcm);
        const auto started = std::chrono::steady_clock::now();
        uint64_t framesRead = 0;
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock lock(run->mutex);
                run->chunkFreed.wait(lock,
                                     [&] { return run->stopping || !run->freeChunks.empty(); });
                if (run->stopping) return;
                index = run->freeChunks.back();
                run->freeChunks.pop_back();
            }
            // A device that answers at once (a file, the null device) is paced
            // like a microphone: no buffer is handed over before it could have
            // been recorded. A real device is never ahead, so it never waits here.
            auto due =
                started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>((framesRead + frames) / capture.rate));
            if (!capture.sleepUntil(due)) return;
            int16_t* data = run->chunks[index].data();
            uint32_t filled = 0;
            while (filled < frames) {
                // What ALSA says now belongs to this read, not to an earlier one.
                lastAlsaMessage.clear();
                snd_pcm_sframes_t got =
                    snd_pcm_readi(pcm, data + filled * capture.channels, frames - filled);
                if (got == -EAGAIN) {
                    int waited = capture.waitForDevice();
                    if (waited == 0) return;
                    if (waited < 0) return fail(alsaError(device, "cannot wait for sound", waited));
                    continue;
                }
                if (got < 0) {
                    // An overrun loses the sound of that moment, and capture goes on;
                    // anything that cannot be recovered from ends it.
                    if (snd_pcm_recover(pcm, static_cast<int>(got), 1) < 0)
                        return fail(alsaError(device, "capture failed", static_cast<int>(got)));
                    snd_pcm_start(pcm);
                    continue;
                }
                filled += static_cast<uint32_t>(got);
            }
            framesRead += frames;
            loop->dispatch(
                [this, run, index, frames] {
                    if (run->delivering) deliver(run->chunks[index].data(), frames);
                    run->release(index);
                },
                mode);
        }
    });
    capture.running = true;
    return {};
}

void AlsaAudioInputQueue::stop(bool immediate) {
    Capture& capture = *capture_;
    if (!capture.running) return;
    {
        std::lock_guard lock(capture.run->mutex);
        capture.run->stopping = true;
    }
    capture.run->chunkFreed.notify_all();
    uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(capture.wakeFd, &one, sizeof one);
    capture.thread.join();
    snd_pcm_drop(capture.pcm.get());
    capture.running = false;
    if (immediate) capture.run->delivering = false;
}

void AlsaAudioInputQueue::finishFailedCapture(Error reason) {
    Capture& capture = *capture_;
    // The thread has said its last word and is ending.
    capture.thread.join();
    snd_pcm_drop(capture.pcm.get());
    capture.running = false;
    captureEnded(std::move(reason));
}

void AlsaAudioInputQueue::deliver(const int16_t* samples, uint32_t frames) {
    const uint32_t bytes = frames * 2 * capture_->channels;
    deliverNext([&](void* data, uint32_t capacity) -> uint32_t {
        uint32_t size = std::min(bytes, capacity - capacity % (2 * capture_->channels));
        std::memcpy(data, samples, size);
        return size;
    });
}

AlsaAudioBackend::AlsaAudioBackend(AlsaCaptureSettings settings) : settings_(std::move(settings)) {}

std::shared_ptr<AudioInputBackend> AlsaAudioBackend::make(AlsaCaptureSettings settings) {
    return std::make_shared<AlsaAudioBackend>(std::move(settings));
}

Result<std::unique_ptr<AudioInputQueue>> AlsaAudioBackend::createQueue(
    const AudioStreamFormat& format, AudioInputCallback callback, void* userData, RunLoop& loop,
    const RunLoopMode& mode) {
    auto queue = AlsaAudioInputQueue::open(settings_, format, callback, userData, loop, mode);
    if (!queue) return queue.error();
    return std::unique_ptr<AudioInputQueue>(std::move(queue.value()));
}

}  // namespace platform
