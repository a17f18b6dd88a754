#include "platform/context/Context.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/alsa/AlsaAudioInput.h"

namespace platform {

namespace {

std::mutex contextsMutex;

// The live contexts, innermost last.
std::vector<Context*>& liveContexts() {
    static auto* contexts = new std::vector<Context*>;
    return *contexts;
}

std::filesystem::path absoluteOrEmpty(const char* text) {
    if (!text || !*text) return {};
    std::filesystem::path path(text);
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path libraryOrDefault(const std::filesystem::path& folder) {
    return folder.empty() ? Context::defaultLibraryFolder() : folder;
}

}  // namespace

std::filesystem::path Context::defaultLibraryFolder() {
    // The XDG rules ignore a relative data home.
    if (auto dataHome = absoluteOrEmpty(std::getenv("XDG_DATA_HOME")); !dataHome.empty())
        return dataHome / "breathward" / "Library";
    if (auto home = absoluteOrEmpty(std::getenv("HOME")); !home.empty())
        return home / ".local" / "share" / "breathward" / "Library";
    return {};
}

Context::Context(Configuration configuration) : Context(std::move(configuration), true) {}

Context::Context(Configuration configuration, bool isLive)
    : libraryFolder_(libraryOrDefault(configuration.libraryFolder)),
      standardUserDefaults_(libraryFolder_.empty()
                                ? std::string()
                                : (libraryFolder_ / "Preferences" / "standard.json").string()),
      deviceIdentity_(libraryFolder_.empty() ? std::string()
                                             : (libraryFolder_ / "vendor-identifier").string()),
      audioInput_(std::move(configuration.audioInput)) {
    if (!isLive) return;
    std::lock_guard lock(contextsMutex);
    liveContexts().push_back(this);
}

Context::~Context() {
    {
        std::lock_guard lock(contextsMutex);
        std::erase(liveContexts(), this);
    }
    // Other objects may share the store and keep it open; what this context's
    // components changed is on disk when it ends all the same.
    (void)standardUserDefaults_.synchronize();
}

Context& Context::current() {
    {
        std::lock_guard lock(contextsMutex);
        if (!liveContexts().empty()) return *liveContexts().back();
    }
    // Never destroyed: a worker may still reach it while the process exits.
    static Context* fallback = new Context(Configuration{}, false);
    return *fallback;
}

std::shared_ptr<AudioInputBackend> Context::audioInput() const {
    std::lock_guard lock(audioInputMutex_);
    if (!audioInput_) audioInput_ = std::make_shared<AlsaAudioBackend>(AlsaCaptureSettings{});
    return audioInput_;
}

void Context::setAudioInput(std::shared_ptr<AudioInputBackend> backend) {
    std::lock_guard lock(audioInputMutex_);
    audioInput_ = std::move(backend);
}

}  // namespace platform
