#include "platform/media/CaptureSession.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/core/DispatchQueue.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureDeviceManager.h"
#include "platform/media/CapturePhotoOutput.h"

namespace platform {

// What the backend's threads share with the main thread. The source's handlers capture the
// core itself: they run only while the source runs, and the core stops it before it goes.
// Work posted to the camera thread holds the core strongly, work posted to the main thread
// weakly.
struct CaptureSession::Core : std::enable_shared_from_this<Core> {
    // The camera thread only. The manager keeps the source's backend while the source lives.
    std::shared_ptr<CaptureDeviceManager> sourceManager;
    std::unique_ptr<VideoSource> source;
    // Main thread only.
    RuntimeErrorHandler runtimeErrorHandler;
    FrameConsumer consumer;
    std::uint64_t consumerToken = 0;

    mutable std::mutex mutex;
    bool running = false;
    bool streaming = false;
    // Tells the current source's calls from those of a source already stopped.
    std::uint64_t generation = 0;
    std::optional<Error> failure;
    std::shared_ptr<const VideoFrame> newestFrame;
    bool hasConsumer = false;
    bool frameHopPending = false;
    std::vector<std::pair<std::uint64_t, FrameRequest>> waiting;

    std::vector<FrameRequest> takeWaiting() {
        std::vector<FrameRequest> taken;
        for (auto& entry : waiting) taken.push_back(std::move(entry.second));
        waiting.clear();
        return taken;
    }

    ~Core() {
        // Only when the camera thread dropped its work at exit.
        if (source) source->stop();
    }

    // Main thread: the source opens and starts on the camera thread, since a device may take
    // a second to open.
    void startSource(const CaptureDeviceInput& input) {
        std::uint64_t current;
        {
            std::lock_guard lock(mutex);
            current = ++generation;
            streaming = true;
            failure.reset();
        }
        const auto& device = *input.device();
        cameraControlQueue().async(
            [core = shared_from_this(), current, manager = device.manager(),
             description = device.source()] { core->openSource(current, manager, description); });
    }

    // The camera thread.
    void openSource(std::uint64_t current, const std::shared_ptr<CaptureDeviceManager>& manager,
                    const VideoSourceDescription& description) {
        closeSource();
        {
            // A stop that came first has taken this start back.
            std::lock_guard lock(mutex);
            if (current != generation) return;
        }
        auto made = manager->backend().makeSource(description);
        if (!made) {
            onFailure(current, made.error());
            return;
        }
        source = std::move(made.value());
        sourceManager = manager;
        auto started = source->start(
            [this, current](std::shared_ptr<const VideoFrame> frame) {
                onFrame(current, std::move(frame));
            },
            [this, current](const Error& error) { onFailure(current, error); });
        if (!started) {
            closeSource();
            onFailure(current, started.error());
        }
    }

    // The camera thread. Stopping joins the backend's threads, which may take a while.
    void closeSource() {
        if (!source) return;
        source->stop();
        source.reset();
        sourceManager.reset();
    }

    // Main thread: the source stops on the camera thread, which keeps the core until then;
    // frames that come meanwhile belong to an old generation and are dropped.
    void stopSource(const Error& reasonForWaiting) {
        std::vector<FrameRequest> taken;
        {
            std::lock_guard lock(mutex);
            ++generation;
            streaming = false;
            newestFrame.reset();
            taken = takeWaiting();
        }
        cameraControlQueue().async([core = shared_from_this()] { core->closeSource(); });
        for (auto& request : taken) request(nullptr, reasonForWaiting);
    }

    // A streaming thread.
    void onFrame(std::uint64_t from, std::shared_ptr<const VideoFrame> frame) {
        std::vector<FrameRequest> answered;
        bool hopToMain = false;
        {
            std::lock_guard lock(mutex);
            if (from != generation || !streaming) return;
            // A picture that has not changed (a still image, a camera looking at a wall) is not
            // shown again: drawing it again costs the same as a new one.
            const bool changed = !newestFrame || !frame->hasSamePixels(*newestFrame);
            newestFrame = frame;
            answered = takeWaiting();
            if (changed && hasConsumer && !frameHopPending) hopToMain = frameHopPending = true;
        }
        for (auto& request : answered) request(frame, std::nullopt);
        if (hopToMain) postFrameToMain();
    }

    void postFrameToMain() {
        DispatchQueue::main().async([weak = weak_from_this()] {
            if (auto core = weak.lock()) core->deliverNewestFrame();
        });
    }

    void deliverNewestFrame() {
        std::shared_ptr<const VideoFrame> frame;
        {
            std::lock_guard lock(mutex);
            frame = newestFrame;
            frameHopPending = false;
        }
        if (!frame || !consumer) return;
        auto call = consumer;  // the consumer may replace itself
        call(frame);
    }

    // A thread of the backend, or the camera thread for a failure found at start.
    void onFailure(std::uint64_t from, const Error& error) {
        std::vector<FrameRequest> taken;
        {
            std::lock_guard lock(mutex);
            if (from != generation || !streaming) return;
            streaming = false;
            running = false;
            failure = error;
            newestFrame.reset();
            taken = takeWaiting();
        }
        const Error noPhoto{error.code, "No photo: the camera failed: " + error.description};
        for (auto& request : taken) request(nullptr, noPhoto);
        DispatchQueue::main().async([weak = weak_from_this(), from, error] {
            if (auto core = weak.lock()) core->handleFailure(from, error);
        });
    }

    void handleFailure(std::uint64_t from, const Error& error) {
        bool isCurrent;
        {
            std::lock_guard lock(mutex);
            isCurrent = from == generation;
        }
        // Unless a stop or a new start came first and takes the source away already.
        if (isCurrent)
            cameraControlQueue().async([core = shared_from_this()] { core->closeSource(); });
        if (!runtimeErrorHandler) return;
        auto call = runtimeErrorHandler;
        call(error);
    }
};

CaptureSession::CaptureSession() : core_(std::make_shared<Core>()) {}

CaptureSession::~CaptureSession() {
    {
        std::lock_guard lock(core_->mutex);
        core_->running = false;
    }
    core_->stopSource(Error{ECANCELED, "No photo: the capture session has ended."});
    for (auto& input : inputs_) input->isInSession_ = false;
    for (auto& output : outputs_) {
        output->isInSession_ = false;
        output->session_.reset();
    }
}

void CaptureSession::beginConfiguration() { ++configurationDepth_; }

void CaptureSession::commitConfiguration() {
    if (configurationDepth_ == 0) return;
    if (--configurationDepth_ == 0) applyConfiguration();
}

void CaptureSession::applyConfiguration() {
    if (configurationDepth_ > 0 || !inputsChanged_) return;
    inputsChanged_ = false;
    if (!isRunning() || inputs_.empty()) return;
    core_->stopSource(Error{ECANCELED, "No photo: the camera input changed."});
    core_->startSource(*inputs_.front());
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    return input && !input->isInSession_ && inputs_.empty();
}

bool CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    if (!canAddInput(input)) return false;
    input->isInSession_ = true;
    inputs_.push_back(input);
    inputsChanged_ = true;
    applyConfiguration();
    return true;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CapturePhotoOutput>& output) const {
    return output && !output->isInSession_ && outputs_.empty();
}

bool CaptureSession::addOutput(const std::shared_ptr<CapturePhotoOutput>& output) {
    if (!canAddOutput(output)) return false;
    output->isInSession_ = true;
    output->session_ = core_;
    outputs_.push_back(output);
    return true;
}

void CaptureSession::startRunning() {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->running) return;
        core_->running = true;
        core_->failure.reset();
    }
    // A source that failed earlier is still there until its failure reaches the main thread.
    core_->stopSource(Error{ECANCELED, "No photo: the camera restarted."});
    if (!inputs_.empty()) core_->startSource(*inputs_.front());
}

void CaptureSession::stopRunning() {
    {
        std::lock_guard lock(core_->mutex);
        core_->running = false;
    }
    core_->stopSource(Error{ECANCELED, "No photo: the capture session stopped."});
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(core_->mutex);
    return core_->running;
}

void CaptureSession::setRuntimeErrorHandler(RuntimeErrorHandler handler) {
    core_->runtimeErrorHandler = std::move(handler);
}

std::uint64_t CaptureSession::setFrameConsumer(FrameConsumer consumer) {
    core_->consumer = std::move(consumer);
    bool hopToMain = false;
    {
        std::lock_guard lock(core_->mutex);
        core_->hasConsumer = static_cast<bool>(core_->consumer);
        // A consumer that comes while the camera runs gets the current frame at once.
        if (core_->hasConsumer && core_->newestFrame && !core_->frameHopPending)
            hopToMain = core_->frameHopPending = true;
    }
    if (hopToMain) core_->postFrameToMain();
    return ++core_->consumerToken;
}

void CaptureSession::removeFrameConsumer(std::uint64_t token) {
    if (token != core_->consumerToken) return;
    core_->consumer = nullptr;
    std::lock_guard lock(core_->mutex);
    core_->hasConsumer = false;
}

bool CaptureSession::requestFrame(const std::weak_ptr<Core>& weak, std::uint64_t id,
                                  FrameRequest request) {
    auto core = weak.lock();
    if (!core) {
        request(nullptr, Error{ECANCELED, "No photo: the capture session has ended."});
        return false;
    }
    std::shared_ptr<const VideoFrame> frame;
    std::optional<Error> error;
    {
        std::lock_guard lock(core->mutex);
        if (!core->running) {
            error = core->failure ? Error{core->failure->code, "No photo: the camera failed: " +
                                                                   core->failure->description}
                                  : Error{EAGAIN, "No photo: the capture session is not running."};
        } else if (!core->streaming) {
            error = Error{ENODEV, "No photo: the capture session has no camera input."};
        } else if (core->newestFrame) {
            frame = core->newestFrame;
        } else {
            core->waiting.emplace_back(id, std::move(request));
            return true;
        }
    }
    request(std::move(frame), std::move(error));
    return false;
}

void CaptureSession::cancelFrameRequest(const std::weak_ptr<Core>& weak, std::uint64_t id,
                                        const Error& error) {
    auto core = weak.lock();
    if (!core) return;
    FrameRequest request;
    {
        std::lock_guard lock(core->mutex);
        auto& waiting = core->waiting;
        for (auto entry = waiting.begin(); entry != waiting.end(); ++entry) {
            if (entry->first != id) continue;
            request = std::move(entry->second);
            waiting.erase(entry);
            break;
        }
    }
    if (request) request(nullptr, error);
}

}  // namespace platform
