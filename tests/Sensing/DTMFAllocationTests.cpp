// The audio input callback runs for every 22.5 ms of sound and must not
// allocate. This executable replaces the global allocation functions and
// counts every allocation made while a callback runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "Sensing/DTMFDecoder.h"
#include "Sensing/DeviceController.h"
#include "tests/Sensing/SensingTestSupport.h"
#include "tools/ToneSynth.h"

namespace {

// Set only while the trampoline runs the decoder's real callback, and in the probe test. The
// counters are global and persist across tests, so each test resets them.
bool counting = false;
size_t allocationsInCallbacks = 0;
size_t callbacks = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocationsInCallbacks;
    // malloc(0) may return null. Asking for at least 1 byte gives a zero-size new a non-null
    // pointer.
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (counting) ++allocationsInCallbacks;
    std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up.
    // For size 10 and alignment 32: (10+31)/32*32 = 32.
    if (void* memory = std::aligned_alloc(align, (size + align - 1) / align * align)) return memory;
    throw std::bad_alloc();
}

}  // namespace

// Every global new form here goes through allocate or allocateAligned, so each allocation can be
// counted. Each delete uses free, matching malloc and aligned_alloc.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow form turns the bad_alloc thrown by allocate into nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

namespace sensingtest {
namespace {

// Hands the decoder's callback to a clocked queue through a trampoline that
// counts while the real callback runs.
class CountingBackend : public platform::AudioInputBackend {
public:
    explicit CountingBackend(std::shared_ptr<platform::AudioSampleSource> source)
        : source_(std::move(source)) {}

    // The stream format is ignored. The decoder's callback and user data are saved, and the
    // clocked queue gets the trampoline with this backend as its user data, so every buffer passes
    // through trampoline.
    platform::Result<std::unique_ptr<platform::AudioInputQueue>> createQueue(
        const platform::AudioStreamFormat&, platform::AudioInputCallback callback, void* userData,
        platform::RunLoop& loop, const platform::RunLoopMode& mode) override {
        callback_ = callback;
        userData_ = userData;
        return std::unique_ptr<platform::AudioInputQueue>(
            std::make_unique<platform::ClockedAudioInputQueue>(source_, &trampoline, this, loop,
                                                               mode));
    }

private:
    static void trampoline(void* self, platform::AudioInputQueue* queue,
                           platform::AudioQueueBuffer* buffer, const platform::AudioTimeStamp* time,
                           uint32_t packets, const void* descriptions) {
        auto* backend = static_cast<CountingBackend*>(self);
        // Counting covers only the real callback; ++callbacks happens after counting is switched
        // off.
        counting = true;
        backend->callback_(backend->userData_, queue, buffer, time, packets, descriptions);
        counting = false;
        ++callbacks;
    }

    std::shared_ptr<platform::AudioSampleSource> source_;
    platform::AudioInputCallback callback_ = nullptr;
    void* userData_ = nullptr;
};

class DTMFAllocationTest : public SensingTest {
protected:
    // A fresh 8000 Hz recording with 300 ms of leading quiet and noise. It is installed as the
    // context's audio input before the decoder or device opens a queue.
    void useCountedRecording(const std::string& keys) {
        tools::ToneOptions options;
        options.snrDb = 20;
        options.leadingMs = 300;
        auto source = std::make_shared<platform::MemoryAudioSource>(
            tools::ToneSynth(options).render(keys), 8000);
        context().setAudioInput(std::make_shared<CountingBackend>(source));
        allocationsInCallbacks = 0;
        callbacks = 0;
    }
};

TEST_F(DTMFAllocationTest, DecodingAndAppendingKeysAllocatesNothing) {
    useCountedRecording("123A456B789C*0#D");
    sensing::DTMFDecoder decoder;
    decoder.startRecording();
    runFor(5);
    decoder.stopRecording();
    EXPECT_STREQ(decoder.getDetectBuffer(), "123A456B789C*0#D");
    // At 22.5 ms per callback, 5 s of loop gives about 5 / 0.0225 ≈ 222 callbacks. More than 200
    // shows the callbacks ran for nearly the whole recording.
    EXPECT_GT(callbacks, 200u);
    EXPECT_EQ(allocationsInCallbacks, 0u);
}

TEST_F(DTMFAllocationTest, AWholeMeasurementAllocatesNothingInTheAudioPath) {
    useCountedRecording("ABCA0A1A5B");
    auto recorder = std::make_shared<Recorder>();
    sensing::DeviceController::initializeDevice("VessorQB2000", "alloc", {}, {}, std::nullopt);
    sensing::DeviceController::startSensing("VessorQB2000", "alloc", recorder->eventAction());
    runFor(4);
    sensing::DeviceController::disposeDevice("VessorQB2000", "alloc", {});
    // The whole sequence of event codes must match, so this also checks that the measurement
    // completed.
    EXPECT_EQ(recorder->eventCodes(), (std::vector<int64_t>{22, 23, 24, 4}));
    // 4 s at 22.5 ms per callback is about 177 callbacks, well above 100.
    EXPECT_GT(callbacks, 100u);
    EXPECT_EQ(allocationsInCallbacks, 0u);
}

TEST_F(DTMFAllocationTest, TheCounterSeesAllocations) {
    // Confirms that the replaced operator new is in effect: a single new while counting must count
    // exactly once.
    counting = true;
    auto* probe = new int(3);
    counting = false;
    delete probe;
    EXPECT_EQ(allocationsInCallbacks, 1u);
}

}  // namespace
}  // namespace sensingtest
