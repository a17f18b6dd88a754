/*
 * Builds the application's context in a fixed order. It resolves the home folder, reads the
 * settings and the location configuration, then takes an exclusive lock on
 * Library/breathward.lock. Next it completes the cipher and chooses the audio input: the one the
 * caller gave, a decoder recording, or ALSA. Last come the platform context and the camera
 * manager. checkChosenDevices later probes only the devices the settings chose on purpose. The
 * destructor drops the platform context before it releases the lock.
 */
#include "breathward/AppContext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Sensing/DecoderRecording.h"
#include "platform/alsa/AlsaAudioInput.h"
#include "platform/audio/ClockedAudioInput.h"
#include "platform/foundation/FileManager.h"
#include "platform/gst/GStreamerVideoBackend.h"
#include "platform/location/ConfiguredLocationBackend.h"

namespace breathward {

namespace fs = std::filesystem;
using platform::Error;

namespace {

std::string inQuotes(const std::string& path) { return "\"" + path + "\""; }

// The callback of a queue that is opened only to see that it opens.
void ignoreAudio(void*, platform::AudioInputQueue*, platform::AudioQueueBuffer*,
                 const platform::AudioTimeStamp*, uint32_t, const void*) {}

// Example: "work/" run from "/srv" becomes "/srv/work/", which is normalised and then loses its
// trailing slash to give "/srv/work".
platform::Result<std::string> absoluteHome(const std::string& home) {
    if (home.empty()) return Error{EINVAL, "the home folder is empty"};
    std::error_code error;
    fs::path absolute = fs::absolute(home, error);
    if (error)
        return Error{error.value(), "the home folder " + inQuotes(home) +
                                        " cannot be resolved: " + error.message()};
    // The loop stops at one character, so a home that resolves to "/" reaches the root check
    // below.
    std::string path = absolute.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Documents, tmp and Library must never land at the top of the file system.
    if (path == "/") return Error{EINVAL, "the home folder cannot be the file-system root"};
    return path;
}

}  // namespace

platform::Result<std::string> AppContext::defaultHomePath(
    const AppSettings::Environment& environment) {
    // An empty std::function falls back to the real process environment.
    auto lookUp = environment ? environment : platform::processEnvironment;
    // The XDG rules ignore a relative data home.
    if (auto dataHome = lookUp("XDG_DATA_HOME"); dataHome && fs::path(*dataHome).is_absolute())
        return *dataHome + "/breathward";
    if (auto home = lookUp("HOME"); home && fs::path(*home).is_absolute())
        return *home + "/.local/share/breathward";
    return Error{EINVAL,
                 "no home folder: HOME is not an absolute path and XDG_DATA_HOME is not set"};
}

std::string AppContext::defaultBundleResourcePath() {
    std::error_code error;
    // Reads the running executable through Linux's /proc. If the link cannot be read, there is no
    // bundle.
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return "";
    fs::path folder = executable.parent_path();
    // The build tree's "Resources" is tried first and the installed share folder second. The first
    // one that is a directory is returned with ".." resolved.
    for (const fs::path& candidate :
         {folder / "Resources", folder / ".." / "share" / "breathward"}) {
        if (fs::is_directory(candidate, error))
            return fs::weakly_canonical(candidate, error).string();
    }
    return "";
}

platform::Result<std::unique_ptr<AppContext>> AppContext::make(Options options) {
    auto home = absoluteHome(options.homePath);
    if (!home) return home.error();
    // Plain new because the constructor is private, which std::make_unique could not reach.
    std::unique_ptr<AppContext> context(new AppContext);
    context->homePath_ = home.value();
    context->bundleResourcePath_ = std::move(options.bundleResourcePath);
    // homePath_ must be set before this, because libraryPath() is built from it.
    std::string library = context->libraryPath();

    // Settings that cannot be read stop the start before anything is written.
    auto settings = AppSettings::read({options.configFile, library, options.environment});
    if (!settings) return Error{settings.error().code, settings.error().description};
    context->settings_ = std::move(settings.value());
    auto location = context->settings_.locationConfiguration();
    if (!location) return location.error();
    auto locationService = platform::ConfiguredLocationBackend::make(std::move(location.value()));
    if (!locationService)
        return Error{locationService.error().code,
                     "location settings: " + locationService.error().description};
    context->locationService_ = std::move(locationService.value());

    // The lock comes before anything else is written under the home folder.
    if (auto made = platform::FileManager::createDirectory(library); !made)
        return Error{made.error().code, made.error().description};
    std::string lockFile = library + "/breathward.lock";
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of child processes. Every early
    // return after this point destroys the context, and the destructor closes the descriptor.
    context->lockDescriptor_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (context->lockDescriptor_ < 0)
        return Error{
            errno, "cannot open the lock file " + inQuotes(lockFile) + ": " + std::strerror(errno)};
    // LOCK_NB makes flock fail at once instead of waiting. EWOULDBLOCK means another process holds
    // the lock, which is reported as EBUSY.
    if (::flock(context->lockDescriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Error{EBUSY, "another breathward is running with the home folder " +
                                    inQuotes(context->homePath_)};
        return Error{errno, "cannot lock " + inQuotes(lockFile) + ": " + std::strerror(errno)};
    }

    if (auto completed = context->settings_.completeCipher(library); !completed)
        return Error{completed.error().code, completed.error().description};

    // A caller-supplied input takes precedence over what the settings name.
    auto audioInput = options.audioInput;
    if (!audioInput && context->settings_.audioInputIsRecording()) {
        const std::string& path = context->settings_.audioInputDevice;
        // The tester's tones decode only from 8 kHz mono: any other recording would leave the
        // measurement screen connecting for ever.
        auto recording = sensing::openDecoderRecording(path);
        if (!recording)
            return Error{recording.error().code,
                         "the audio input " + inQuotes(path) +
                             " cannot be played: " + recording.error().description};
        audioInput = std::make_shared<platform::ClockedAudioBackend>(std::move(recording.value()));
    }
    // Reached when nothing was supplied and the settings do not name a recording. The ALSA device
    // name comes from the settings.
    if (!audioInput) {
        platform::AlsaCaptureSettings capture;
        capture.device = context->settings_.audioInputDevice;
        audioInput = std::make_shared<platform::AlsaAudioBackend>(capture);
    }
    context->platform_ = std::make_unique<platform::Context>(
        platform::Context::Configuration{library, std::move(audioInput)});

    // The settings were checked when read, so every form parses here.
    const AppSettings& chosen = context->settings_;
    platform::CameraConfiguration camera;
    camera.camera = AppSettings::parseCameraSource(chosen.cameraSource)
                        .value_or(platform::VideoSourceDescription{});
    camera.forcedVideoAuthorization = AppSettings::forcedAuthorization(chosen.cameraAuthorization);
    camera.forcedAudioAuthorization =
        AppSettings::forcedAuthorization(chosen.microphoneAuthorization);
    camera.audioCaptureDevice = chosen.audioInputDevice;
    auto videoBackend = options.videoBackend;
    // Without a backend from the caller, GStreamer supplies the frames.
    if (!videoBackend) videoBackend = platform::GStreamerVideoBackend::make();
    context->cameras_ =
        platform::CaptureDeviceManager::make(std::move(camera), std::move(videoBackend));
    return context;
}

platform::Result<void> AppContext::checkChosenDevices() const {
    // A default-built AppSettings gives the default values that each chosen device is compared
    // against.
    const AppSettings defaults;
    const std::string& microphone = settings_.audioInputDevice;
    // A recording input was already opened in make, so only a live device is probed here.
    if (!settings_.audioInputIsRecording() && microphone != defaults.audioInputDevice) {
        // Opened and closed again at once; nothing is captured.
        auto opened = platform_->audioInput()->createQueue(
            platform::AudioStreamFormat::pcm16Mono(8000), &ignoreAudio, nullptr,
            platform::RunLoop::main(), platform::kDefaultRunLoopMode);
        if (!opened)
            return Error{opened.error().code,
                         "the audio input " + inQuotes(microphone) +
                             " cannot be opened: " + opened.error().description};
    }
    const platform::VideoSourceDescription& camera = cameras_->configuration().camera;
    // The default camera, and a source of kind none, are accepted unchecked.
    if (settings_.cameraSource == defaults.cameraSource ||
        camera.kind == platform::VideoSourceKind::none)
        return {};
    std::error_code ignored;
    // A still image must exist as a regular file before the backend is asked about it.
    if (camera.kind == platform::VideoSourceKind::stillImage &&
        !fs::is_regular_file(camera.location, ignored))
        return Error{ENOENT, "the camera " + inQuotes(camera.location) +
                                 " cannot be used: no such image file"};
    if (auto checked = cameras_->backend().check(camera); !checked)
        return Error{checked.error().code, "the camera " + inQuotes(camera.location) +
                                               " cannot be used: " + checked.error().description};
    return {};
}

platform::AuthorizationStatus AppContext::authorizationStatus(platform::MediaType mediaType) const {
    return cameras_->authorizationStatus(mediaType);
}

AppContext::~AppContext() {
    // Members are destroyed after this body. Without this reset, the lock would be closed while
    // the platform context under the same home still existed.
    platform_.reset();
    if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
}

}  // namespace breathward
