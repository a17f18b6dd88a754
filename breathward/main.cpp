// The program's entry point: reads the options, makes the application context for its home
// folder and shows the screens in a window (GTK), or, without a display or with --headless,
// runs the application core alone. It runs the main run loop until a signal or the closed
// window asks it to stop, then runs the termination steps.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "breathward/AppDelegate.h"
#include "breathward/StartApplication.h"
#include "platform/core/RunLoop.h"
#include "platform/gtk/GtkPort.h"
#include "platform/media/CaptureDeviceManager.h"
#include "platform/ui/Application.h"

namespace {

constexpr const char* kUsage =
    "usage: breathward [--home DIR] [--config FILE] [--audio-input SOURCE] [--camera SOURCE]\n"
    "                  [--kiosk] [--headless]\n"
    "  --home DIR            the application's home folder (default: $XDG_DATA_HOME/breathward)\n"
    "  --config FILE         the settings file (default: "
    "$XDG_CONFIG_HOME/breathward/breathward.conf)\n"
    "  --audio-input SOURCE  where the tester's tones come from: default (the default capture\n"
    "                        device), an ALSA device name such as hw:1,0, or a FILE.wav\n"
    "                        (setting audio_input_device)\n"
    "  --camera SOURCE       a V4L2 device such as /dev/video0, a JPEG image shown as the\n"
    "                        live picture, test (a test picture) or none (setting\n"
    "                        camera_source, which writes them v4l2:/dev/video0,\n"
    "                        still-image:FILE, test-pattern and none)\n"
    "  --kiosk               the window fills the screen (setting kiosk = true)\n"
    "  --headless            no screens: the application core alone, as without a display\n";

int signalPipe[2] = {-1, -1};

int fail(const std::string& message) {
    std::fprintf(stderr, "breathward: %s\n", message.c_str());
    return 2;
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "breathward: %s (usage: breathward --help)\n", problem.c_str());
    return 2;
}

// The --camera option's forms as the camera_source setting writes them; a value already
// in the setting's form stays as it is.
std::string cameraSourceSetting(const std::string& option) {
    if (breathward::AppSettings::parseCameraSource(option)) return option;
    if (option == "test") return "test-pattern";
    if (option.starts_with("/dev/")) return "v4l2:" + option;
    return "still-image:" + option;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> home;
    std::optional<std::filesystem::path> configFile;
    // Options that are settings too win over the file and the environment.
    std::map<std::string, std::string> overrides;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--home" || argument == "--config" || argument == "--audio-input" ||
            argument == "--camera") {
            auto given = value();
            if (!given) return usageError(argument + " needs a value");
            if (argument == "--home") {
                home = *given;
            } else if (argument == "--config") {
                configFile = *given;
            } else if (argument == "--audio-input") {
                overrides["BREATHWARD_AUDIO_INPUT_DEVICE"] = *given;
            } else {
                overrides["BREATHWARD_CAMERA_SOURCE"] = cameraSourceSetting(*given);
            }
        } else if (argument == "--kiosk") {
            overrides["BREATHWARD_KIOSK"] = "true";
        } else if (argument == "--headless") {
            headless = true;
        } else {
            return usageError("unknown option " + argument);
        }
    }
    breathward::AppSettings::Environment environment =
        [overrides](const std::string& name) -> std::optional<std::string> {
        if (auto it = overrides.find(name); it != overrides.end()) return it->second;
        return platform::processEnvironment(name);
    };

    if (!home) {
        auto standardHome = breathward::AppContext::defaultHomePath(environment);
        if (!standardHome) return fail(standardHome.error().description);
        home = standardHome.value();
    }

    // Signals become a stop of the main run loop, so termination runs on the main thread. The
    // display libraries start threads of their own before main(), so the signals cannot be
    // blocked in every thread: a handler in whichever thread gets one writes to a pipe.
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) return fail("cannot make a pipe for signals");
    struct sigaction action {};
    action.sa_handler = [](int) {
        char byte = 1;
        ssize_t ignored = ::write(signalPipe[1], &byte, 1);
        (void)ignored;
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);

    auto made = breathward::AppContext::make(
        {*home, breathward::AppContext::defaultBundleResourcePath(), configFile, environment, {}});
    if (!made) return fail(made.error().description);
    std::shared_ptr<breathward::AppContext> context = std::move(made.value());
    const auto& settings = context->settings();

    if (auto usable = settings.checkUsable(); !usable) return fail(usable.error().description);
    auto kiosk = settings.isKiosk();
    if (!kiosk) return fail(kiosk.error().description);
    auto keyboardHeight = settings.onScreenKeyboardHeight();
    if (!keyboardHeight) return fail(keyboardHeight.error().description);
    if (auto usable = context->checkChosenDevices(); !usable)
        return fail(usable.error().description);

    auto& mainLoop = platform::RunLoop::main();
    std::thread([&mainLoop] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        mainLoop.dispatch([&mainLoop] { mainLoop.stop(); });
    }).detach();

    if (headless || !platform::gtk::GtkPort::initialize()) {
        breathward::keepLargeBlocksApart();
        auto delegate = std::make_shared<breathward::AppDelegate>(context);
        delegate->didFinishLaunching();
        context->cameras()->backend().prepare();
        mainLoop.run();
        delegate->applicationWillTerminate();
        return 0;
    }

    platform::gtk::GtkPort::Options portOptions;
    portOptions.kiosk = kiosk.value();
    portOptions.keyboardHeight = keyboardHeight.value();
    // The pages and the photos they show live in tmp/www; Library/ holds keys and settings.
    portOptions.pageFolders = {context->homePath() + "/tmp/www"};
    platform::gtk::GtkPort port(portOptions);
    {
        platform::ui::Application application(port);
        breathward::startApplication(application, context);
        // Once the first page is on its way, so that the camera's start does not delay it.
        context->cameras()->backend().prepare();
        port.run();
        application.terminate();
        (void)context->standardUserDefaults().synchronize();
    }
    return 0;
}
