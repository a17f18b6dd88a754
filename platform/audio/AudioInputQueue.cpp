#include "platform/audio/AudioInputQueue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/audio/AlsaAudioInput.h"

namespace platform {

AudioStreamFormat AudioStreamFormat::pcm16Mono(double sampleRate) {
    AudioStreamFormat format;
    format.sampleRate = sampleRate;
    format.formatId = kAudioFormatLinearPCM;
    format.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.bytesPerPacket = 2;
    format.framesPerPacket = 1;
    format.bytesPerFrame = 2;
    format.channelsPerFrame = 1;
    format.bitsPerChannel = 16;
    return format;
}

namespace {

std::mutex backendMutex;
std::shared_ptr<AudioInputBackend> currentBackend;

}  // namespace

void setAudioInputBackend(std::shared_ptr<AudioInputBackend> backend) {
    std::lock_guard lock(backendMutex);
    currentBackend = std::move(backend);
}

std::shared_ptr<AudioInputBackend> audioInputBackend() {
    std::lock_guard lock(backendMutex);
    return currentBackend;
}

std::unique_ptr<AudioInputQueue> AudioInputQueue::create(const AudioStreamFormat& format,
                                                         AudioInputCallback callback,
                                                         void* userData, RunLoop& loop,
                                                         const RunLoopMode& mode) {
    if (!callback) return nullptr;
    if (auto backend = audioInputBackend()) {
        return backend->createQueue(format, callback, userData, loop, mode);
    }
    return AlsaAudioInputQueue::open(AlsaCaptureSettings{}, format, callback, userData, loop, mode);
}

AudioInputQueue::AudioInputQueue(const AudioStreamFormat& format, AudioInputCallback callback,
                                 void* userData, RunLoop& loop, RunLoopMode mode)
    : loop_(loop), mode_(std::move(mode)), format_(format), callback_(callback),
      userData_(userData) {}

AudioInputQueue::~AudioInputQueue() = default;

AudioQueueBuffer* AudioInputQueue::allocateBuffer(uint32_t byteCapacity) {
    auto storage = std::make_unique<uint8_t[]>(byteCapacity);
    auto buffer = std::make_unique<AudioQueueBuffer>();
    buffer->audioData = storage.get();
    buffer->audioDataBytesCapacity = byteCapacity;
    storage_.push_back(std::move(storage));
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

void AudioInputQueue::freeBuffer(AudioQueueBuffer* buffer) {
    std::erase(enqueued_, buffer);
    for (size_t i = 0; i < buffers_.size(); ++i) {
        if (buffers_[i].get() == buffer) {
            buffers_.erase(buffers_.begin() + static_cast<long>(i));
            storage_.erase(storage_.begin() + static_cast<long>(i));
            return;
        }
    }
}

bool AudioInputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    bool owned = std::any_of(buffers_.begin(), buffers_.end(),
                             [&](const auto& b) { return b.get() == buffer; });
    if (!owned || std::find(enqueued_.begin(), enqueued_.end(), buffer) != enqueued_.end()) {
        return false;
    }
    // Reserved up front so that re-enqueueing from the callback never allocates.
    if (enqueued_.capacity() < buffers_.size()) enqueued_.reserve(buffers_.size());
    enqueued_.push_back(buffer);
    return true;
}

uint32_t AudioInputQueue::nextCapacity() const {
    return enqueued_.empty() ? 0 : enqueued_.front()->audioDataBytesCapacity;
}

void AudioInputQueue::handOver(AudioQueueBuffer* buffer) {
    AudioTimeStamp stamp{framesDelivered_};
    uint32_t frameBytes = std::max<uint32_t>(1, format_.bytesPerFrame);
    uint32_t packets = buffer->audioDataByteSize / frameBytes;
    framesDelivered_ += packets;
    callback_(userData_, this, buffer, &stamp, packets, nullptr);
}

ClockedAudioInputQueue::ClockedAudioInputQueue(std::shared_ptr<AudioSampleSource> source,
                                               AudioInputCallback callback, void* userData,
                                               RunLoop& loop, const RunLoopMode& mode)
    : AudioInputQueue(source->format(), callback, userData, loop, mode),
      source_(std::move(source)) {}

ClockedAudioInputQueue::~ClockedAudioInputQueue() { stop(true); }

bool ClockedAudioInputQueue::start() {
    if (timer_) return true;
    uint32_t capacity = nextCapacity();
    uint32_t frameBytes = std::max<uint32_t>(1, format_.bytesPerFrame);
    if (capacity < frameBytes || format_.sampleRate <= 0) return false;
    uint32_t frames = capacity / frameBytes;
    samplesPerTick_ = static_cast<size_t>(frames) * std::max<uint32_t>(1, format_.channelsPerFrame);
    double interval = frames / format_.sampleRate;
    timer_ = Timer::scheduled(interval, true, [this](Timer&) { tick(); }, mode_, loop_);
    return true;
}

void ClockedAudioInputQueue::stop(bool) {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void ClockedAudioInputQueue::tick() {
    bool delivered = deliverNext([this](void* data, uint32_t capacity) -> uint32_t {
        auto* samples = static_cast<int16_t*>(data);
        size_t count = std::min<size_t>(capacity / sizeof(int16_t), samplesPerTick_);
        size_t got = source_->read(samples, count);
        fromSource_ += got;
        std::memset(samples + got, 0, (count - got) * sizeof(int16_t));
        return static_cast<uint32_t>(count * sizeof(int16_t));
    });
    if (!delivered) {
        // Nobody is listening: the sound of this span is lost, as with a microphone.
        int16_t scratch[512];
        size_t count = samplesPerTick_;
        while (count > 0) {
            size_t got = source_->read(scratch, std::min<size_t>(count, 512));
            fromSource_ += got;
            if (got == 0) break;
            count -= got;
        }
    }
}

MemoryAudioSource::MemoryAudioSource(std::vector<int16_t> samples, double sampleRate)
    : samples_(std::move(samples)), sampleRate_(sampleRate) {}

AudioStreamFormat MemoryAudioSource::format() const {
    return AudioStreamFormat::pcm16Mono(sampleRate_);
}

size_t MemoryAudioSource::read(int16_t* samples, size_t count) {
    size_t n = std::min(count, samples_.size() - std::min(position_, samples_.size()));
    std::copy_n(samples_.begin() + static_cast<long>(position_), n, samples);
    position_ += n;
    return n;
}

void MemoryAudioSource::append(const std::vector<int16_t>& samples) {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

ClockedAudioBackend::ClockedAudioBackend(std::shared_ptr<AudioSampleSource> source)
    : source_(std::move(source)) {}

std::unique_ptr<AudioInputQueue> ClockedAudioBackend::createQueue(const AudioStreamFormat&,
                                                                  AudioInputCallback callback,
                                                                  void* userData, RunLoop& loop,
                                                                  const RunLoopMode& mode) {
    return std::make_unique<ClockedAudioInputQueue>(source_, callback, userData, loop, mode);
}

}  // namespace platform
