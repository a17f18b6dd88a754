// The program's entry point: makes the application context for its home
// folder, launches the application delegate and runs the main run loop until
// a signal asks it to stop, then runs the termination steps.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "breathward/AppDelegate.h"
#include "platform/core/RunLoop.h"

namespace {

constexpr const char* kUsage =
    "usage: breathward [--home DIR] [--config FILE]\n"
    "  --home DIR     the application's home folder (default: $XDG_DATA_HOME/breathward)\n"
    "  --config FILE  the settings file (default: $XDG_CONFIG_HOME/breathward/breathward.conf)\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "breathward: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> home;
    std::optional<std::filesystem::path> configFile;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((argument == "--home" || argument == "--config") && i + 1 < argc) {
            if (argument == "--home") {
                home = argv[++i];
            } else {
                configFile = argv[++i];
            }
            continue;
        }
        std::fputs(kUsage, stderr);
        return 2;
    }

    if (!home) {
        auto standardHome = breathward::AppContext::defaultHomePath();
        if (!standardHome) return fail(standardHome.error().description);
        home = standardHome.value();
    }

    // Signals become a stop of the main run loop, so termination runs on the
    // main thread. Blocked before any thread starts, so that every thread inherits it.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto context = breathward::AppContext::make(
        {*home, breathward::AppContext::defaultBundleResourcePath(), configFile, {}, {}});
    if (!context) return fail(context.error().description);

    auto& mainLoop = platform::RunLoop::main();
    std::thread([signals, &mainLoop] {
        int received = 0;
        sigwait(&signals, &received);
        mainLoop.dispatch([&mainLoop] { mainLoop.stop(); });
    }).detach();

    auto delegate = std::make_shared<breathward::AppDelegate>(std::move(context.value()));
    delegate->didFinishLaunching();
    mainLoop.run();
    delegate->applicationWillTerminate();
    return 0;
}
