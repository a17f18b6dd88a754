/*
 * Drives a clocked audio input queue on a run loop's virtual clock and checks what it hands to its
 * callback, then checks the in-memory sample source and the backend that creates queues. The
 * fixture builds a queue over a memory source, allocates and enqueues its buffers, and records
 * each callback as a Delivery: its time since SetUp, the queue's sample stamp and a copy of the
 * samples. By default the callback re-enqueues each buffer, so a few buffers circulate for the
 * whole run. The optional onBuffer hook runs before that re-enqueue, which lets a test stop or
 * destroy the queue from inside the callback. An ended handler, installed through a subclass that
 * can end its own capture, reports why capture stopped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "platform/audio/ClockedAudioInput.h"
#include "platform/audio/MemoryAudioSource.h"

using namespace platform;

namespace {

constexpr uint32_t kBufferBytes = 360;  // 180 samples, 22.5 ms at 8 kHz
// Spacing of deliveries for an 8 kHz source; the 44.1 kHz test does its own arithmetic instead.
constexpr double kBufferSeconds = 180.0 / 8000.0;

// One callback as the fixture saw it.
struct Delivery {
    double at;          // loop time of the callback, from the start
    double sampleTime;  // the queue's stamp
    std::vector<int16_t> samples;
};

// Records every buffer the queue hands over; re-enqueues it unless told not to.
class ClockedQueueTest : public ::testing::Test {
protected:
    // Delivery times are compared to within 1e-9 s, which depends on the virtual clock; started
    // makes Delivery::at relative to this moment.
    void SetUp() override {
        loop.useVirtualClock();
        started = loop.now();
    }

    // Values 1..count, so a sample's value is its 1-based position in the source: a first sample
    // of 1801 means 1800 samples came before it.
    static std::vector<int16_t> ramp(size_t count) {
        std::vector<int16_t> samples(count);
        std::iota(samples.begin(), samples.end(), int16_t(1));
        return samples;
    }

    // ASSERT_TRUE here returns only from this helper, so a caller keeps running after a refused
    // enqueue; buffers keeps the pointers so a test can re-enqueue a particular one.
    void makeQueue(std::shared_ptr<AudioSampleSource> source, int bufferCount = 3) {
        queue = std::make_unique<ClockedAudioInputQueue>(
            std::move(source), &ClockedQueueTest::callback, this, loop, kCommonRunLoopModes);
        for (int i = 0; i < bufferCount; ++i) {
            AudioQueueBuffer* buffer = queue->allocateBuffer(kBufferBytes);
            ASSERT_TRUE(queue->enqueueBuffer(buffer));
            buffers.push_back(buffer);
        }
    }

    // Static so it fits the queue's plain function-pointer callback; userData carries the fixture.
    static void callback(void* userData, AudioInputQueue* queue, AudioQueueBuffer* buffer,
                         const AudioTimeStamp* stamp, uint32_t packets, const void*) {
        auto* self = static_cast<ClockedQueueTest*>(userData);
        EXPECT_EQ(queue, self->queue.get());
        // One packet per 16-bit mono sample, so packets is half the filled byte size.
        EXPECT_EQ(packets, buffer->audioDataByteSize / 2);
        auto* data = static_cast<const int16_t*>(buffer->audioData);
        self->deliveries.push_back({self->loop.now() - self->started, stamp->sampleTime,
                                    std::vector<int16_t>(data, data + packets)});
        // The hook runs first; a hook that destroys the queue must clear reenqueue, or the next
        // line would call into the freed queue through the raw pointer.
        if (self->onBuffer) self->onBuffer(buffer);
        if (self->reenqueue) queue->enqueueBuffer(buffer);
    }

    RunLoop loop;
    double started = 0;
    std::unique_ptr<ClockedAudioInputQueue> queue;
    std::vector<AudioQueueBuffer*> buffers;
    std::vector<Delivery> deliveries;
    bool reenqueue = true;
    std::function<void(AudioQueueBuffer*)> onBuffer;
};

}  // namespace

// Three buffers, 1000 source samples, one second of loop time.
TEST_F(ClockedQueueTest, HandsOverOneBufferEveryBufferDurationInOrder) {
    auto source = std::make_shared<MemoryAudioSource>(ramp(1000));
    makeQueue(source);
    ASSERT_TRUE(queue->start());
    EXPECT_TRUE(queue->isRunning());
    EXPECT_EQ(queue->streamFormat().sampleRate, 8000);

    loop.runFor(1.0);
    ASSERT_EQ(deliveries.size(), 44u);  // floor(1.0 / 0.0225)
    std::vector<int16_t> heard;
    for (size_t i = 0; i < deliveries.size(); ++i) {
        // Delivery i comes once buffer i is full, at (i + 1) buffer durations: the first at 22.5
        // ms.
        EXPECT_NEAR(deliveries[i].at, kBufferSeconds * double(i + 1), 1e-9) << i;
        // The stamp is the count of samples handed over before this buffer: 0, 180, 360 and so on.
        EXPECT_EQ(deliveries[i].sampleTime, 180.0 * double(i)) << i;
        ASSERT_EQ(deliveries[i].samples.size(), 180u);
        heard.insert(heard.end(), deliveries[i].samples.begin(), deliveries[i].samples.end());
    }
    // Three buffers carried 44 of them: each came back through the callback.
    std::vector<int16_t> expected = ramp(1000);
    // 44 buffers hold 7920 samples; after the 1000 ramp values the remaining 6920 are zeros.
    expected.resize(heard.size(), 0);  // silence after the end of the source
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(queue->samplesFromSource(), 1000u);
    EXPECT_TRUE(source->isExhausted());
}

// Two buffers, none returned to the queue.
TEST_F(ClockedQueueTest, WithoutReEnqueueingTheQueueFallsSilentAndTheSoundMeanwhileIsLost) {
    auto source = std::make_shared<MemoryAudioSource>(ramp(4000));
    makeQueue(source, 2);
    reenqueue = false;
    ASSERT_TRUE(queue->start());
    // 10.5 durations take in ten buffer ticks and stop short of the eleventh.
    loop.runFor(10.5 * kBufferSeconds);
    ASSERT_EQ(deliveries.size(), 2u);
    // The source went on being read while no buffer was there, as a microphone goes on.
    EXPECT_EQ(queue->samplesFromSource(), 1800u);

    // The eleventh tick fills this buffer. Ticks three to ten read 1440 samples that had no buffer
    // and were dropped, so it starts at sample 1801, yet its stamp is 2 x 180 = 360.
    ASSERT_TRUE(queue->enqueueBuffer(buffers[0]));
    loop.runFor(kBufferSeconds);
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[2].samples.front(), 1801);
    EXPECT_EQ(deliveries[2].sampleTime, 360.0);  // stamps count what was handed over
}

TEST_F(ClockedQueueTest, EnqueueRefusesForeignAndAlreadyQueuedBuffers) {
    makeQueue(std::make_shared<MemoryAudioSource>(ramp(10)), 1);
    // buffers[0] is already waiting in the queue.
    EXPECT_FALSE(queue->enqueueBuffer(buffers[0]));
    AudioQueueBuffer stranger;
    // A buffer that this queue did not allocate is refused.
    EXPECT_FALSE(queue->enqueueBuffer(&stranger));
}

// No buffers are allocated here; start fails and the same error becomes the end reason.
TEST_F(ClockedQueueTest, StartNeedsAnEnqueuedBuffer) {
    queue = std::make_unique<ClockedAudioInputQueue>(std::make_shared<MemoryAudioSource>(ramp(10)),
                                                     &ClockedQueueTest::callback, this, loop,
                                                     kCommonRunLoopModes);
    auto started = queue->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().description, "no buffer is enqueued");
    EXPECT_FALSE(queue->isRunning());
    ASSERT_TRUE(queue->endReason());
    EXPECT_EQ(queue->endReason()->description, "no buffer is enqueued");
}

TEST_F(ClockedQueueTest, NoCallbackAfterStopDisposeOrAStopFromTheCallback) {
    enum class End { Stop, Dispose, StopInsideCallback, DisposeInsideCallback };
    // Each pass builds a new queue, lets three buffers arrive in 3.5 durations, ends it one of
    // four ways, then runs a second to count any later callbacks.
    for (End end : {End::Stop, End::Dispose, End::StopInsideCallback, End::DisposeInsideCallback}) {
        SCOPED_TRACE(static_cast<int>(end));
        deliveries.clear();
        // The previous pass's buffer pointers belonged to a queue that has since been destroyed.
        buffers.clear();
        onBuffer = nullptr;
        reenqueue = true;
        makeQueue(std::make_shared<MemoryAudioSource>(ramp(8000)));
        ASSERT_TRUE(queue->start());
        loop.runFor(3.5 * kBufferSeconds);
        ASSERT_EQ(deliveries.size(), 3u);
        switch (end) {
            case End::Stop:
                queue->stop(true);
                break;
            case End::Dispose:
                queue.reset();
                break;
            case End::StopInsideCallback:
                onBuffer = [&](AudioQueueBuffer*) { queue->stop(true); };
                break;
            case End::DisposeInsideCallback:
                // The callback must not re-enqueue into the queue its hook just destroyed.
                reenqueue = false;
                onBuffer = [&](AudioQueueBuffer*) { queue.reset(); };
                break;
        }
        loop.runFor(1.0);
        // Ending from inside the callback happens during the fourth delivery, so it is counted; no
        // fifth follows.
        size_t expected = (end == End::Stop || end == End::Dispose) ? 3u : 4u;
        EXPECT_EQ(deliveries.size(), expected);
        // Null after either dispose case.
        if (queue) {
            EXPECT_FALSE(queue->isRunning());
        }
        queue.reset();
    }
}

// 2.5 durations deliver samples 1 to 360; during the one stopped second nothing is read, so after
// restart the next buffer starts at 361, unlike the no-buffer case, where reading went on.
TEST_F(ClockedQueueTest, RestartsAfterStopWhereTheSourceStands) {
    auto source = std::make_shared<MemoryAudioSource>(ramp(2000));
    makeQueue(source);
    ASSERT_TRUE(queue->start());
    loop.runFor(2.5 * kBufferSeconds);
    queue->stop(true);
    loop.runFor(1.0);
    ASSERT_TRUE(queue->start());
    loop.runFor(1.5 * kBufferSeconds);
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[2].samples.front(), 361);
}

TEST_F(ClockedQueueTest, CommonModeAudioKeepsComingWhileTheLoopRunsAnotherMode) {
    // The decoder's queue runs in the common modes, so buffers keep coming
    // while the loop runs another mode.
    makeQueue(std::make_shared<MemoryAudioSource>(ramp(100)));
    ASSERT_TRUE(queue->start());
    // Run in a mode other than the common ones: 5.5 durations still give five buffers.
    loop.runFor(5.5 * kBufferSeconds, "tracking");
    EXPECT_EQ(deliveries.size(), 5u);
}

TEST_F(ClockedQueueTest, QueueReportsTheSourceRateAndIsClockedByIt) {
    auto source = std::make_shared<MemoryAudioSource>(ramp(100), 44100);
    makeQueue(source);
    EXPECT_EQ(queue->streamFormat().sampleRate, 44100);
    ASSERT_TRUE(queue->start());
    // Buffers are 180 / 44100 s, about 4.08 ms, so one second holds exactly 245; the extra
    // millisecond keeps the 245th tick inside the run despite rounding.
    loop.runFor(1.0 + 0.001);
    EXPECT_EQ(deliveries.size(), 245u);  // 1.0 / (180 / 44100)
}

// read returns how many samples it copied: 4, then the one left (5), then 0 once exhausted, until
// append adds more. With no rate given, the format reports 8000.
TEST(MemoryAudioSourceTest, ReadsItsSamplesThenNothingAndTakesAppendedSound) {
    MemoryAudioSource source({1, 2, 3, 4, 5});
    int16_t samples[4] = {};
    EXPECT_EQ(source.read(samples, 4), 4u);
    EXPECT_FALSE(source.isExhausted());
    EXPECT_EQ(source.read(samples, 4), 1u);
    EXPECT_EQ(samples[0], 5);
    EXPECT_TRUE(source.isExhausted());
    EXPECT_EQ(source.read(samples, 4), 0u);
    source.append({7, 8});
    EXPECT_EQ(source.read(samples, 4), 2u);
    EXPECT_EQ(samples[1], 8);
    AudioStreamFormat format = source.format();
    EXPECT_EQ(format.sampleRate, 8000);
    EXPECT_EQ(format.formatFlags, 12u);
    EXPECT_EQ(format.bytesPerFrame, 2u);
    EXPECT_EQ(format.channelsPerFrame, 1u);
    EXPECT_EQ(format.bitsPerChannel, 16u);
}

TEST(AudioInputBackendTest, AQueueDeliversWhatItsBackendHas) {
    RunLoop loop;
    loop.useVirtualClock();
    // The source runs at 16 kHz while the queue below asks for 8 kHz.
    auto source = std::make_shared<MemoryAudioSource>(std::vector<int16_t>{}, 16000);
    ClockedAudioBackend backend(source);
    auto noop = [](void*, AudioInputQueue*, AudioQueueBuffer*, const AudioTimeStamp*, uint32_t,
                   const void*) {};
    auto queue = backend.createQueue(AudioStreamFormat::pcm16Mono(8000), noop, nullptr, loop,
                                     kCommonRunLoopModes);
    // createQueue returns either the queue or an error with a description.
    ASSERT_TRUE(queue) << queue.error().description;
    // The format read back is what the backend delivers, not what was asked.
    EXPECT_EQ((*queue)->streamFormat().sampleRate, 16000);
    // A null callback is refused, with an error that mentions the callback.
    auto refused = backend.createQueue(AudioStreamFormat::pcm16Mono(8000), nullptr, nullptr, loop,
                                       kCommonRunLoopModes);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().description.find("callback"), std::string::npos);
}

namespace {

// A queue whose capture can end by itself, as a device's does when it fails.
class EndingQueue : public ClockedAudioInputQueue {
public:
    using ClockedAudioInputQueue::ClockedAudioInputQueue;
    // Stops first, so the handler that captureEnded calls sees a queue that is no longer running;
    // the code is 5 for every call.
    void fail(const std::string& why) {
        stop(true);
        captureEnded(Error{5, why});
    }
};

}  // namespace

// The handler runs within fail(), so heard is filled by the time fail returns; a new start clears
// the end reason.
TEST_F(ClockedQueueTest, ACaptureThatEndsSaysWhyUntilItStartsAgain) {
    auto ending =
        std::make_unique<EndingQueue>(std::make_shared<MemoryAudioSource>(ramp(100)),
                                      &ClockedQueueTest::callback, this, loop, kCommonRunLoopModes);
    ending->enqueueBuffer(ending->allocateBuffer(kBufferBytes));
    std::vector<std::string> heard;
    ending->setEndedHandler([&](AudioInputQueue& queue) {
        EXPECT_FALSE(queue.isRunning());
        heard.push_back(queue.endReason()->description);
    });
    ASSERT_TRUE(ending->start());
    EXPECT_FALSE(ending->endReason());
    ending->fail("device gone");
    EXPECT_EQ(heard, std::vector<std::string>{"device gone"});
    ASSERT_TRUE(ending->endReason());
    EXPECT_EQ(ending->endReason()->code, 5);

    ASSERT_TRUE(ending->start());
    EXPECT_FALSE(ending->endReason());

    // Disposing of the queue from its own handler is safe.
    ending->setEndedHandler([&](AudioInputQueue&) { ending.reset(); });
    ending->fail("device gone again");
    // The handler released the unique_ptr while fail() was still on the stack.
    EXPECT_FALSE(ending);
}
