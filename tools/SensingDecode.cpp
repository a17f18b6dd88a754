// sensing-decode: runs one measurement session of the tone tester on a
// recording or a capture device, the way the measurement screen does, and
// prints every callback of the library as it arrives. With --keys it prints
// only the keys the decoder heard.

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Sensing/DTMFDecoder.h"
#include "Sensing/DecoderRecording.h"
#include "Sensing/DeviceController.h"
#include "Sensing/devices/VessorQB2000.h"
#include "platform/alsa/AlsaAudioInput.h"
#include "platform/audio/ClockedAudioInput.h"
#include "platform/context/Context.h"
#include "platform/core/Console.h"
#include "platform/core/Date.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"

using namespace platform;
using namespace sensing;

namespace {

constexpr const char* kDeviceType = "VessorQB2000";
constexpr const char* kDeviceName = "";
// A last key is appended only after the resonators have rung down (about
// 0.14 s) and 40 silent buffers (0.9 s) have passed, and the tester reads it at
// its next poll (0.25 s): 1.5 s past the end lets it through even when a
// recording ends right after its last tone.
constexpr double kAfterRecording = 1.5;

const char* const kUsage =
    "usage: sensing-decode [--keys] [--realtime] FILE.wav\n"
    "       sensing-decode [--keys] [--device NAME]\n"
    "Runs a measurement session of the tone tester on a recording (in virtual time,\n"
    "or paced like a microphone with --realtime) or on a capture device (the default\n"
    "one unless NAME is given), and prints each library callback as it arrives:\n"
    "  initialize CODE TEXT | status N | start CODE TEXT | stop CODE | dispose CODE\n"
    "With --keys, prints only the keys the decoder heard, as one line.\n"
    "A capture session ends with the first reading or failure, or on an interrupt;\n"
    "when the capture ends by itself, it says why on standard error and exits with 1.\n";

struct Arguments {
    bool keysOnly = false;
    bool realtime = false;
    std::optional<std::string> device;
    std::optional<std::string> file;
};

// Set on the main loop, by the block an interrupt posts there.
bool interrupted = false;

// An interrupt becomes work posted to the main loop, which wakes it; a signal
// handler could only set a flag that the sleeping loop would not look at. Must
// run before any other thread exists, so that every thread blocks the signals.
void forwardInterruptsToTheMainLoop() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    RunLoop& loop = RunLoop::main();
    std::thread([signals, &loop] {
        int received = 0;
        sigwait(&signals, &received);
        loop.dispatch([] { interrupted = true; });
    }).detach();
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "sensing-decode: %s (see --help)\n", problem.c_str());
    return 2;
}

std::optional<Arguments> parse(int argc, char** argv, int& status) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--keys") {
            arguments.keysOnly = true;
        } else if (argument == "--realtime") {
            arguments.realtime = true;
        } else if (argument == "--device") {
            if (i + 1 >= argc) {
                status = usageError("--device needs a device name");
                return std::nullopt;
            }
            arguments.device = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            status = 0;
            return std::nullopt;
        } else if (argument.size() > 1 && argument[0] == '-') {
            status = usageError("unknown option " + argument);
            return std::nullopt;
        } else if (arguments.file) {
            status = usageError("one recording at a time");
            return std::nullopt;
        } else {
            arguments.file = argument;
        }
    }
    if (arguments.file && arguments.device) {
        status = usageError("a recording or a capture device, not both");
        return std::nullopt;
    }
    if (arguments.realtime && !arguments.file) {
        status = usageError("--realtime paces a recording; a capture device is real time already");
        return std::nullopt;
    }
    return arguments;
}

std::string withText(const char* what, DeviceReturnCode code, const std::string& text) {
    std::string line = std::string(what) + " " + std::to_string(rawValue(code));
    if (!text.empty()) line += " " + text;
    return line;
}

bool endsMeasurement(DeviceReturnCode code) {
    switch (code) {
        case DeviceReturnCode::data:
        case DeviceReturnCode::overLimitation:
        case DeviceReturnCode::measurementFailed:
        case DeviceReturnCode::measurementTimeout:
            return true;
        default:
            return false;
    }
}

// Where the sound comes from, and how long to listen.
class Listening {
public:
    // A recording: clocked by the main run loop, in virtual time unless paced.
    explicit Listening(std::shared_ptr<WavFileAudioSource> recording, bool realtime)
        : recording_(std::move(recording)) {
        Context::current().setAudioInput(std::make_shared<ClockedAudioBackend>(recording_));
        if (!realtime) {
            RunLoop::main().useVirtualClock();
            // Event timestamps then follow the recording, not the CPU.
            WallClock::pin(WallClock::now());
        }
    }
    // A capture device, or the default one.
    explicit Listening(const std::optional<std::string>& device) {
        if (device) {
            AlsaCaptureSettings settings;
            settings.device = *device;
            Context::current().setAudioInput(std::make_shared<AlsaAudioBackend>(settings));
        }
    }

    // Runs the main loop until the recording has played and a second more has
    // passed, or, on a device, until finished() holds, an interrupt arrives or
    // the capture of the decoder that decoder() answers ends by itself; then
    // answers why it ended.
    std::optional<std::string> run(const std::function<bool()>& finished,
                                   const std::function<DTMFDecoder*()>& decoder) {
        RunLoop& loop = RunLoop::main();
        if (recording_) {
            loop.runUntil([&] { return recording_->isExhausted(); }, recording_->duration() + 10);
            loop.runFor(kAfterRecording);
            return std::nullopt;
        }
        std::optional<std::string> ended;
        loop.runUntil(
            [&] {
                ended = captureEndReason(decoder());
                return interrupted || finished() || ended;
            },
            std::numeric_limits<double>::infinity());
        return ended;
    }

private:
    // The decoder keeps recording when its capture ends by itself (the device
    // failed or went away), hearing nothing from then on; its queue keeps why.
    static std::optional<std::string> captureEndReason(DTMFDecoder* decoder) {
        if (!decoder || !decoder->isRecording()) return std::nullopt;
        const auto& queue = decoder->recordState().queue;
        if (!queue || queue->isRunning() || !queue->endReason()) return std::nullopt;
        return queue->endReason()->description;
    }

    std::shared_ptr<WavFileAudioSource> recording_;
};

int captureEnded(const std::string& reason) {
    std::fprintf(stderr, "sensing-decode: the capture ended: %s\n", reason.c_str());
    return 1;
}

void print(const std::string& line) { Console::writeLine(line); }

int runSession(Listening& listening) {
    // The library keeps the callbacks until the device is replaced, so what they
    // touch is shared with them rather than borrowed from this frame.
    struct Session {
        bool startAsked = false;
        bool measurementOver = false;
    };
    auto session = std::make_shared<Session>();
    const Options options = {{"rawmode", "true"},
                             {"scanTimeout", "3"},
                             {"connectTimeout", "3"},
                             {"disconnectTimeout", "3"}};
    auto onEvent = [session](DeviceReturnCode code, const std::string& text) {
        print(withText("start", code, text));
        if (endsMeasurement(code)) session->measurementOver = true;
    };
    DeviceController::initializeDevice(
        kDeviceType, kDeviceName,
        [](DeviceReturnCode code, const std::string& text) {
            print(withText("initialize", code, text));
        },
        [session, onEvent](DeviceStatus status) {
            print("status " + std::to_string(rawValue(status)));
            // Like the measurement screen: start once, when the tester first says
            // ready, from the main queue rather than inside the library's call.
            if (status == DeviceStatus::ready && !session->startAsked) {
                session->startAsked = true;
                DispatchQueue::main().async([onEvent] {
                    DeviceController::startSensing(kDeviceType, kDeviceName, onEvent);
                });
            }
        },
        options);
    auto ended = listening.run([session] { return session->measurementOver; },
                               [] {
                                   auto tester = std::dynamic_pointer_cast<VessorQB2000>(
                                       DeviceController::getDevice(kDeviceType, kDeviceName));
                                   return tester ? tester->decoder().get() : nullptr;
                               });
    DeviceController::stopSensing(kDeviceType, kDeviceName, [](DeviceReturnCode code) {
        print("stop " + std::to_string(rawValue(code)));
    });
    DeviceController::disposeDevice(kDeviceType, kDeviceName, [](DeviceReturnCode code) {
        print("dispose " + std::to_string(rawValue(code)));
    });
    return ended ? captureEnded(*ended) : 0;
}

int runKeys(Listening& listening) {
    DTMFDecoder decoder;
    std::string keys;
    // The detect buffer holds 8191 keys; drain it as the tester would.
    auto drain = [&] {
        if (!decoder.getBufferChanged()) return;
        keys += decoder.getDetectBuffer();
        decoder.resetBuffer();
        decoder.setBufferChanged(false);
    };
    decoder.startRecording();
    auto poll = Timer::scheduled(
        0.25, true, [&](Timer&) { drain(); }, kDefaultRunLoopMode, RunLoop::main());
    auto ended = listening.run([] { return false; }, [&] { return &decoder; });
    poll->invalidate();
    drain();
    decoder.stopRecording();
    Console::writeLine(keys);
    return ended ? captureEnded(*ended) : 0;
}

int decode(const Arguments& arguments) {
    // The application's own defaults, so that the decoder reads and writes the
    // settings the application uses.
    Context context(Context::Configuration{});

    std::unique_ptr<Listening> listening;
    if (arguments.file) {
        const std::string& path = *arguments.file;
        auto recording = openDecoderRecording(path);
        if (!recording) {
            std::fprintf(stderr, "sensing-decode: %s: %s\n", path.c_str(),
                         recording.error().description.c_str());
            return 2;
        }
        listening = std::make_unique<Listening>(*recording, arguments.realtime);
    } else {
        // Said once and plainly here; inside the session the decoder would only log
        // "Can't create new input" and wait for sound that never comes.
        AlsaCaptureSettings settings;
        if (arguments.device) settings.device = *arguments.device;
        auto opened = AlsaAudioInputQueue::open(
            settings, AudioStreamFormat::pcm16Mono(kDecoderSampleRate),
            [](void*, AudioInputQueue*, AudioQueueBuffer*, const AudioTimeStamp*, uint32_t,
               const void*) {},
            nullptr, RunLoop::main(), kCommonRunLoopModes);
        if (!opened) {
            std::fprintf(stderr, "sensing-decode: %s\n", opened.error().description.c_str());
            return 2;
        }
        // Closed again at once: the session opens the device for itself.
        std::unique_ptr<AlsaAudioInputQueue> probe = std::move(opened.value());
        probe.reset();
        forwardInterruptsToTheMainLoop();
        listening = std::make_unique<Listening>(arguments.device);
    }
    return arguments.keysOnly ? runKeys(*listening) : runSession(*listening);
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    auto arguments = parse(argc, argv, status);
    if (!arguments) return status;
    try {
        return decode(*arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sensing-decode: %s\n", error.what());
        return 1;
    }
}
