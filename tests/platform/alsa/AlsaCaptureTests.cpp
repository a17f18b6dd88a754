// The real ALSA capture path, fed by a recording through ALSA's file plugin:
// a generated configuration names a capture device whose sound is read from a
// raw file (over the null device), and the queue opens it by name like any
// other device. Real time throughout; every wait is bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

#include "Sensing/DeviceController.h"
#include "platform/alsa/AlsaAudioInput.h"
#include "platform/context/Context.h"
#include "platform/core/Console.h"
#include "platform/core/DispatchQueue.h"
#include "tests/platform/audio/AudioTestFolder.h"
#include "tools/ToneSynth.h"

using namespace platform;

namespace {

// Buffer size in bytes: 360 bytes of 16-bit mono are 180 samples, which is the step in every
// sample-time check below.
constexpr uint32_t kBufferBytes = 360;
constexpr double kWait = 20;  // seconds; the recordings here last about one

// A rising run starting at -3000, each sample one more than the last, so any lost, repeated or
// reordered sample breaks the comparisons with the recording.
std::vector<int16_t> ramp(size_t count) {
    std::vector<int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), int16_t(-3000));
    return samples;
}

class AlsaCaptureTest : public ::testing::Test {
protected:
    // Every test starts with 8000 samples (one second at 8 kHz) in a raw file, plus a
    // configuration file naming the devices that read it.
    void SetUp() override {
        recording = ramp(8000);
        writeRaw(folder.path() / "recording.raw", recording);
        configFile = folder.path() / "asoundrc";
        std::ofstream(configFile) << alsaConfiguration(folder.path() / "recording.raw");
    }

    // The samples are written in the machine's byte order with no header, matching the "raw"
    // format named in the configuration.
    static void writeRaw(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
    }

    // "recording": capture reads the raw file; "cd": a device that only runs at 44.1 kHz
    // unless ALSA may resample. "default" is the recording too, for a process
    // that takes its whole configuration from this file. "failing" captures
    // for a while and then fails for good: the file plugin copies what it
    // captures to its output file, and a write to /dev/full fails (with EIO)
    // once the plugin's buffer is full.
    static std::string alsaConfiguration(const std::filesystem::path& raw) {
        // A file device takes the raw recording as its input and writes a copy to the given
        // output, with the null device as its slave.
        auto file = [&](const std::string& output) {
            return "  type file\n  slave.pcm { type null }\n  file \"" + output +
                   "\"\n  infile \"" + raw.string() + "\"\n  format \"raw\"\n";
        };
        return "pcm.recording {\n" + file("/dev/null") + "}\n" + "pcm.!default {\n" +
               file("/dev/null") + "}\n" + "pcm.failing {\n" + file("/dev/full") + "}\n" +
               "pcm.cd {\n  type plug\n  slave { pcm { type null } rate 44100 }\n}\n";
    }

    // Builds settings for the named device from the generated configuration; resampling is allowed
    // unless a test turns it off.
    AlsaCaptureSettings settings(const std::string& device, bool allowResampling = true) const {
        AlsaCaptureSettings settings;
        settings.device = device;
        settings.configFile = configFile;
        settings.allowResampling = allowResampling;
        return settings;
    }

    // Runs for each filled buffer. It records the calling thread, the sample time and the samples,
    // then queues the buffer again. For 16-bit mono, packets counts samples.
    static void callback(void* userData, AudioInputQueue* queue, AudioQueueBuffer* buffer,
                         const AudioTimeStamp* stamp, uint32_t packets, const void*) {
        auto* self = static_cast<AlsaCaptureTest*>(userData);
        self->threads.push_back(std::this_thread::get_id());
        self->stamps.push_back(stamp->sampleTime);
        auto* data = static_cast<const int16_t*>(buffer->audioData);
        self->heard.insert(self->heard.end(), data, data + packets);
        // Without this re-enqueue, capture would stop after the four buffers queued at open.
        queue->enqueueBuffer(buffer);
    }

    std::unique_ptr<AlsaAudioInputQueue> openDevice(const std::string& device,
                                                    const RunLoopMode& mode = kCommonRunLoopModes) {
        // Opens the device at 8 kHz, 16-bit mono, on this test's loop, with callbacks delivered in
        // the given run loop mode.
        auto opened =
            AlsaAudioInputQueue::open(settings(device), AudioStreamFormat::pcm16Mono(8000),
                                      &AlsaCaptureTest::callback, this, loop, mode);
        // A failed open fails the test with the error's description, and the caller gets null.
        EXPECT_TRUE(opened) << opened.error().description;
        if (!opened) return nullptr;
        auto queue = std::move(opened.value());
        // Four buffers of 180 samples are queued before start; the callback keeps them
        // circulating.
        for (int i = 0; i < 4; ++i) queue->enqueueBuffer(queue->allocateBuffer(kBufferBytes));
        return queue;
    }
    std::unique_ptr<AlsaAudioInputQueue> openRecording(
        const RunLoopMode& mode = kCommonRunLoopModes) {
        return openDevice("recording", mode);
    }

    // Runs the loop until every block posted so far has run: blocks run in the
    // order they were posted, so a callback still on its way would come first.
    void drainPosted() {
        bool reached = false;
        loop.dispatch([&] { reached = true; });
        // Fails the test if the marker block has not run within kWait.
        ASSERT_TRUE(loop.runUntil([&] { return reached; }, kWait));
    }

    // Runs the loop in another mode until the capture thread has handed a
    // buffer to the default mode, which then waits there undelivered.
    void holdABufferOnItsWay() {
        // Only a timer of that mode lets the loop look again; it is not due in the default mode.
        auto wake = Timer::scheduled(
            0.005, true, [](Timer&) {}, "elsewhere", loop);
        // Because the loop runs only in "elsewhere", a callback the capture thread posts to the
        // default mode cannot run. A due time of zero in the default mode means such a callback is
        // waiting.
        EXPECT_TRUE(loop.runUntil([&] { return loop.nextDueIn(kDefaultRunLoopMode) == 0; }, kWait,
                                  "elsewhere"));
        // The repeating timer is invalidated so it does not keep firing in later runs of the loop.
        wake->invalidate();
    }

    AudioTestFolder folder;
    std::filesystem::path configFile;
    std::vector<int16_t> recording;
    RunLoop loop;
    // These three vectors are filled only by the callback: threads and stamps get one entry per
    // delivered buffer, heard gets one per sample.
    std::vector<std::thread::id> threads;
    std::vector<double> stamps;
    std::vector<int16_t> heard;
};

}  // namespace

TEST_F(AlsaCaptureTest, DeliversTheRecordingInOrderOnTheLoopThread) {
    auto queue = openRecording();
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->streamFormat().sampleRate, 8000);
    EXPECT_EQ(queue->streamFormat().channelsPerFrame, 1u);
    EXPECT_EQ(queue->deviceName(), "recording");
    ASSERT_TRUE(queue->start());
    EXPECT_TRUE(queue->isRunning());

    // Four buffers carry ten: each one came back through the callback.
    ASSERT_TRUE(loop.runUntil([&] { return heard.size() >= 1800; }, kWait));
    // 1800 samples are ten buffers of 180, so buffers were filled again after going back through
    // the callback.
    queue->stop(true);
    ASSERT_GE(heard.size(), 1800u);
    // The samples arrive in order from the start of the file, none dropped or repeated.
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), recording.begin()));
    // Each buffer's sample time is 180 times its index: 0, 180, 360 and so on.
    for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], 180.0 * double(i));
    // Callbacks run on the thread that runs the loop, not the capture thread.
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(AlsaCaptureTest, NoCallbackAfterAnImmediateStopOrDisposeAndCaptureRestarts) {
    // Delivering in the default mode only is what lets holdABufferOnItsWay keep a buffer waiting.
    auto queue = openRecording(kDefaultRunLoopMode);
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->start());
    ASSERT_TRUE(loop.runUntil([&] { return stamps.size() >= 3; }, kWait));
    holdABufferOnItsWay();
    size_t delivered = stamps.size();
    queue->stop(true);
    EXPECT_FALSE(queue->isRunning());
    drainPosted();
    // The buffer that was already waiting is dropped by the immediate stop: after draining, the
    // callback count has not grown.
    EXPECT_EQ(stamps.size(), delivered);

    // Capture starts again and the recording goes on.
    ASSERT_TRUE(queue->start());
    ASSERT_TRUE(loop.runUntil([&] { return stamps.size() >= delivered + 2; }, kWait));
    // The first stamp after the restart is 180 times the number of buffers delivered before it, so
    // the dropped buffer is not counted.
    EXPECT_EQ(stamps[delivered], 180.0 * double(delivered));
    // From the second new sample on, each sample is one more than the last; the first new sample
    // is not compared with those before the stop.
    for (size_t i = delivered * 180 + 1; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], heard[i - 1] + 1) << i;

    // Disposing of a running queue with a buffer on its way to the loop.
    holdABufferOnItsWay();
    delivered = stamps.size();
    // Destroying a running queue while a buffer waits on the loop must also keep that buffer's
    // callback from running.
    queue.reset();
    drainPosted();
    EXPECT_EQ(stamps.size(), delivered);
}

TEST_F(AlsaCaptureTest, AStopThatIsNotImmediateHandsOverWhatWasCaptured) {
    auto queue = openRecording(kDefaultRunLoopMode);
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->start());
    ASSERT_TRUE(loop.runUntil([&] { return stamps.size() >= 2; }, kWait));
    holdABufferOnItsWay();
    size_t delivered = stamps.size();
    // A stop that is not immediate still delivers the waiting buffer, and what arrives continues
    // the recording without a gap.
    queue->stop(false);
    drainPosted();
    EXPECT_GT(stamps.size(), delivered);
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), recording.begin()));
}

TEST_F(AlsaCaptureTest, ReportsTheRateTheDeviceRunsAt) {
    struct Case {
        bool allowResampling;
        double rate;
    };
    // Without resampling, the "cd" device reports 44.1 kHz instead of the 8 kHz requested; with
    // resampling allowed, it reports 8 kHz.
    for (Case c : {Case{false, 44100}, Case{true, 8000}}) {
        SCOPED_TRACE(c.allowResampling);
        auto queue = AlsaAudioInputQueue::open(
            settings("cd", c.allowResampling), AudioStreamFormat::pcm16Mono(8000),
            &AlsaCaptureTest::callback, this, loop, kCommonRunLoopModes);
        ASSERT_TRUE(queue) << queue.error().description;
        EXPECT_EQ((*queue)->streamFormat().sampleRate, c.rate);
    }
}

TEST_F(AlsaCaptureTest, CreationFailsWithAnErrorNamingTheDeviceAndTheReason) {
    struct Case {
        AlsaCaptureSettings settings;
        AudioStreamFormat format;
        std::vector<std::string> reasons;  // parts of the error
    };
    // A 32-bit float format; the third case expects the error to ask for 16-bit signed PCM
    // instead.
    AudioStreamFormat floats = AudioStreamFormat::pcm16Mono(8000);
    floats.formatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    floats.bitsPerChannel = 32;
    AlsaCaptureSettings unreadable = settings("recording");
    // Points at a configuration file that does not exist; the error must name it.
    unreadable.configFile = (folder.path() / "missing.conf").string();
    std::vector<Case> cases = {
        {settings("nosuch"),
         AudioStreamFormat::pcm16Mono(8000),
         {"capture device nosuch: cannot open: ", "No such file or directory",
          "Unknown PCM nosuch"}},
        {unreadable,
         AudioStreamFormat::pcm16Mono(8000),
         {"capture device recording: ", "missing.conf", "No such file or directory"}},
        {settings("recording"), floats, {"capture device recording: ", "16-bit signed PCM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reasons.front());
        // Each case is tried through the queue's open and through the backend's createQueue, and
        // both must give the same reasons.
        for (bool throughBackend : {false, true}) {
            std::string error;
            if (throughBackend) {
                auto queue = AlsaAudioBackend(c.settings)
                                 .createQueue(c.format, &AlsaCaptureTest::callback, this, loop,
                                              kCommonRunLoopModes);
                ASSERT_FALSE(queue);
                error = queue.error().description;
            } else {
                auto queue =
                    AlsaAudioInputQueue::open(c.settings, c.format, &AlsaCaptureTest::callback,
                                              this, loop, kCommonRunLoopModes);
                ASSERT_FALSE(queue);
                error = queue.error().description;
            }
            for (const auto& reason : c.reasons)
                EXPECT_NE(error.find(reason), std::string::npos) << error;
            // Every error description must be a single line.
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
}

TEST_F(AlsaCaptureTest, ACaptureThatFailsStopsAndSaysWhyOnTheLoop) {
    auto queue = openDevice("failing");
    ASSERT_TRUE(queue);
    std::vector<std::string> reasons;
    std::vector<std::thread::id> handlerThreads;
    // The handler records its thread and the reason it sees; the test expects exactly one call, on
    // the loop thread.
    queue->setEndedHandler([&](AudioInputQueue& ended) {
        handlerThreads.push_back(std::this_thread::get_id());
        reasons.push_back(ended.endReason() ? ended.endReason()->description : "none");
    });
    ASSERT_TRUE(queue->start());
    // Capture ends on its own once a write to /dev/full fails; the wait ends when the queue no
    // longer reports that it is running.
    ASSERT_TRUE(loop.runUntil([&] { return !queue->isRunning(); }, kWait));
    // Capture went on until the device failed.
    EXPECT_FALSE(heard.empty());
    // Everything delivered before the failure is still the start of the recording, in order.
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), recording.begin()));
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(handlerThreads[0], std::this_thread::get_id());
    ASSERT_TRUE(queue->endReason());
    const std::string& reason = queue->endReason()->description;
    EXPECT_EQ(reasons[0], reason);
    // rfind with position 0 is a starts-with check: the reason begins with the device name and the
    // system's error text.
    EXPECT_EQ(reason.rfind("capture device failing: capture failed: Input/output error", 0), 0u)
        << reason;
    // ALSA's own complaint comes along.
    EXPECT_NE(reason.find("/dev/full"), std::string::npos) << reason;
    // The code is the errno of the failure, EIO.
    EXPECT_EQ(queue->endReason()->code, EIO);

    // Stopping a queue whose capture ended is quiet; a new start captures again.
    queue->stop(true);
    drainPosted();
    // Stopping after the failure does not call the ended handler again.
    EXPECT_EQ(reasons.size(), 1u);
    heard.clear();
    ASSERT_TRUE(queue->start());
    // A new start clears the earlier end reason.
    EXPECT_FALSE(queue->endReason());
    ASSERT_TRUE(loop.runUntil([&] { return !heard.empty(); }, kWait));
    queue->stop(true);
}

TEST_F(AlsaCaptureTest, ACaptureStoppedByItsOwnerHasNoEndReason) {
    auto queue = openRecording();
    ASSERT_TRUE(queue);
    bool ended = false;
    queue->setEndedHandler([&](AudioInputQueue&) { ended = true; });
    ASSERT_TRUE(queue->start());
    ASSERT_TRUE(loop.runUntil([&] { return stamps.size() >= 2; }, kWait));
    queue->stop(true);
    drainPosted();
    EXPECT_FALSE(queue->isRunning());
    EXPECT_FALSE(queue->endReason());
    // A stop by the owner leaves no reason and does not call the ended handler.
    EXPECT_FALSE(ended);
}

TEST_F(AlsaCaptureTest, DefaultSettingsCaptureFromTheDefaultDevice) {
    // ALSA takes the whole configuration of this process from the generated
    // file, whose default device is the recording.
    const char* previous = std::getenv("ALSA_CONFIG_PATH");
    // The old value is copied because the pointer returned by getenv may not stay valid after
    // setenv changes the variable.
    std::string saved = previous ? previous : "";
    setenv("ALSA_CONFIG_PATH", configFile.c_str(), 1);
    // Empty settings name no device and no configuration file, so the backend uses ALSA's default
    // device, which the generated file defines as the recording.
    auto created = AlsaAudioBackend(AlsaCaptureSettings{})
                       .createQueue(AudioStreamFormat::pcm16Mono(8000), &AlsaCaptureTest::callback,
                                    this, loop, kCommonRunLoopModes);
    // The variable is restored straight after creation, before any assertion could return from the
    // test and leave it changed.
    if (previous) {
        setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
    } else {
        unsetenv("ALSA_CONFIG_PATH");
    }
    ASSERT_TRUE(created) << created.error().description;
    auto& queue = *created;
    ASSERT_NE(dynamic_cast<AlsaAudioInputQueue*>(queue.get()), nullptr);
    EXPECT_EQ(static_cast<AlsaAudioInputQueue*>(queue.get())->deviceName(), "default");
    for (int i = 0; i < 4; ++i) queue->enqueueBuffer(queue->allocateBuffer(kBufferBytes));
    ASSERT_TRUE(queue->start());
    // 360 samples are two full buffers.
    ASSERT_TRUE(loop.runUntil([&] { return heard.size() >= 360; }, kWait));
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), recording.begin()));
}

namespace {

// A whole measurement session through the library, as the measurement screen
// runs it, with the tester's tones coming in through the ALSA device.
class AlsaSessionTest : public AlsaCaptureTest {
protected:
    // One sensing callback: its return code as a raw number and the text that came with it.
    struct Event {
        int64_t code;
        std::string text;
    };

    // Uses the base setup's configuration, then overwrites the recording with tones rendered from
    // the synth's input string, with 200 ms of silence before and after. The context is created
    // over the test folder.
    void SetUp() override {
        AlsaCaptureTest::SetUp();
        context = std::make_unique<Context>(Context::Configuration{folder.path(), {}});
        tools::ToneOptions options;
        options.leadingMs = 200;
        options.trailingMs = 200;
        writeRaw(folder.path() / "recording.raw", tools::ToneSynth(options).render("ABCA0A1A5B"));
    }

    void TearDown() override { context.reset(); }

    // Initializes and, on "ready", starts from the main queue; runs the main
    // loop in real time until the reading or a bounded wait has passed.
    void runSession(const std::string& device, bool allowResampling = true) {
        context->setAudioInput(
            std::make_shared<AlsaAudioBackend>(settings(device, allowResampling)));
        // The callbacks capture a copy of the shared vector rather than this, so they keep the
        // vector alive by themselves.
        auto events = this->events;
        // The status handler may report ready more than once; the flag starts sensing only on the
        // first.
        auto startAsked = std::make_shared<bool>(false);
        sensing::DeviceController::initializeDevice(
            "VessorQB2000", "", [](sensing::DeviceReturnCode, const std::string&) {},
            [events, startAsked](sensing::DeviceStatus status) {
                if (status != sensing::DeviceStatus::ready || *startAsked) return;
                *startAsked = true;
                // startSensing is posted to the main queue instead of being called inside the
                // status callback.
                DispatchQueue::main().async([events] {
                    sensing::DeviceController::startSensing(
                        "VessorQB2000", "",
                        [events](sensing::DeviceReturnCode code, const std::string& text) {
                            events->push_back({sensing::rawValue(code), text});
                        });
                });
            },
            sensing::Options{{"rawmode", "true"}});
        // Runs until the last event has code 4, the final code the test expects, or until kWait
        // passes; on a timeout the test then fails on the code sequence.
        RunLoop::main().runUntil([&] { return !events->empty() && events->back().code == 4; },
                                 kWait);
    }

    void endSession() {
        // Stops and then disposes of the device, ignoring both return codes; each test ends its
        // session this way.
        sensing::DeviceController::stopSensing("VessorQB2000", "",
                                               [](sensing::DeviceReturnCode) {});
        sensing::DeviceController::disposeDevice("VessorQB2000", "",
                                                 [](sensing::DeviceReturnCode) {});
    }

    // Reset in TearDown, before the base fixture's members such as the folder it was created with
    // are destroyed.
    std::unique_ptr<Context> context;
    std::shared_ptr<std::vector<Event>> events = std::make_shared<std::vector<Event>>();
};

}  // namespace

TEST_F(AlsaSessionTest, ARecordingOnTheCaptureDeviceGivesTheReading) {
    ASSERT_TRUE(RunLoop::main().isMain());
    // The session runs on the main loop with the real clock, because the recording plays in real
    // time.
    RunLoop::main().useRealClock();
    runSession("recording");
    endSession();
    std::vector<int64_t> codes;
    for (const auto& event : *events) codes.push_back(event.code);
    // Exactly these codes must arrive, in this order; the last one's text must carry a BrAC value
    // of 0.15.
    ASSERT_EQ(codes, (std::vector<int64_t>{22, 23, 24, 4}));
    EXPECT_NE(events->at(0).text.find("\"value\" : \"preparing before measurement start\""),
              std::string::npos);
    EXPECT_NE(events->back().text.find(
                  "\"action\" : \"data\", \"label\" : \"BrAC\", \"value\" : \"0.15\", "
                  "\"type\" : \"VessorQB2000\" }"),
              std::string::npos)
        << events->back().text;
}

TEST_F(AlsaSessionTest, TheDecoderRefusesADeviceItCannotOpenOrThatRunsAtAnotherRate) {
    struct Case {
        std::string device;
        const char* line;
        std::vector<std::string> log;  // parts of the system log's line
    };
    const Case cases[] = {
        {"nosuch",
         "Can't create new input",
         {"Can't create new input: capture device nosuch: cannot open: ",
          "No such file or directory"}},
        {"cd", "Wrong sample rate !", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        OutputCapture console;
        OutputCapture log(OutputCapture::Target::SystemLog);
        // Resampling is off, so "cd" stays at its own 44.1 kHz instead of the rate the decoder
        // asks for.
        context->setAudioInput(std::make_shared<AlsaAudioBackend>(settings(c.device, false)));
        sensing::DeviceController::initializeDevice(
            "VessorQB2000", "", [](sensing::DeviceReturnCode, const std::string&) {}, nullptr,
            std::nullopt);
        // Sensing starts without waiting for ready; the status still reads running even though the
        // input was not made, and no event arrives.
        sensing::DeviceController::startSensing(
            "VessorQB2000", "",
            [events = events](sensing::DeviceReturnCode code, const std::string& text) {
                events->push_back({sensing::rawValue(code), text});
            });
        EXPECT_EQ(sensing::DeviceController::getDeviceStatus("VessorQB2000", ""),
                  sensing::DeviceStatus::running);
        EXPECT_EQ(console.writes(), std::vector<std::string>{c.line});
        auto logged = log.writes();
        // For "cd" nothing goes to the system log; for "nosuch", a single line carries the open
        // error.
        if (c.log.empty()) {
            EXPECT_TRUE(logged.empty());
        } else {
            ASSERT_EQ(logged.size(), 1u);
            for (const auto& part : c.log)
                EXPECT_NE(logged[0].find(part), std::string::npos) << logged[0];
        }
        endSession();
        EXPECT_TRUE(events->empty());
    }
}

TEST_F(AlsaSessionTest, ACaptureDeviceThatFailsDuringASessionIsWrittenToTheSystemLog) {
    ASSERT_TRUE(RunLoop::main().isMain());
    RunLoop::main().useRealClock();
    OutputCapture console;
    OutputCapture log(OutputCapture::Target::SystemLog);
    context->setAudioInput(std::make_shared<AlsaAudioBackend>(settings("failing")));
    sensing::DeviceController::initializeDevice(
        "VessorQB2000", "", [](sensing::DeviceReturnCode, const std::string&) {}, nullptr,
        std::nullopt);
    sensing::DeviceController::startSensing("VessorQB2000", "",
                                            [](sensing::DeviceReturnCode, const std::string&) {});
    // Waits until the failure is logged, then expects exactly one system log line beginning with
    // the reason, and nothing on the console.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !log.writes().empty(); }, kWait));
    endSession();
    auto logged = log.writes();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("Audio input ended: capture device failing: capture failed: "
                              "Input/output error",
                              0),
              0u)
        << logged[0];
    EXPECT_TRUE(console.writes().empty());
}
