// The program's entry point: prepares the home folder and settings, launches
// the application delegate and runs the main run loop until asked to stop.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "breathward/AppDelegate.h"
#include "platform/core/RunLoop.h"

namespace {

void usage() {
    std::fprintf(stderr, "usage: breathward [--home DIR] [--config FILE]\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string home = breathward::AppEnvironment::defaultHomePath();
    std::optional<std::filesystem::path> configFile;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if ((argument == "--home" || argument == "--config") && i + 1 < argc) {
            if (argument == "--home") {
                home = argv[++i];
            } else {
                configFile = argv[++i];
            }
        } else {
            usage();
            return 2;
        }
    }

    std::string error;
    auto environment = breathward::AppEnvironment::prepare(
        home, breathward::AppEnvironment::defaultBundleResourcePath(), configFile, &error);
    if (!environment) {
        std::fprintf(stderr, "breathward: %s\n", error.c_str());
        return 2;
    }

    // Signals become a stop of the main run loop, so termination runs on the main thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    auto& mainLoop = platform::RunLoop::main();
    std::thread([signals, &mainLoop] {
        int received = 0;
        sigwait(&signals, &received);
        mainLoop.dispatch([&mainLoop] { mainLoop.stop(); });
    }).detach();

    auto delegate = std::make_shared<breathward::AppDelegate>(std::move(*environment));
    breathward::AppDelegate::setShared(delegate);
    delegate->didFinishLaunching();
    mainLoop.run();
    delegate->applicationWillTerminate();
    return 0;
}
