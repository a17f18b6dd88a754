#pragma once
// What the running application is given at start-up, made once and held for
// the run: its home folder (Documents, tmp, Library), its bundle of pages and
// images, its settings, the platform context for that home (standard user
// defaults, audio input, vendor identifier) and the location service that the
// settings configure. While it lives it holds the lock that keeps a second
// instance off the same home folder.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "breathward/AppSettings.h"
#include "platform/context/Context.h"
#include "platform/core/Result.h"
#include "platform/location/LocationBackend.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceManager.h"

namespace breathward {

class AppContext {
public:
    struct Options {
        // Made absolute against the working folder; empty or the root is refused.
        std::string homePath;
        // The bundle's resource folder (holding "www"); empty when there is none.
        std::string bundleResourcePath;
        // A settings file named on the command line; none: the default one, if present.
        std::optional<std::filesystem::path> configFile;
        // Looks up environment variables; empty: the process environment.
        AppSettings::Environment environment;
        // Where new audio input queues come from; none: the ALSA device of the settings.
        std::shared_ptr<platform::AudioInputBackend> audioInput;
        // Where the camera's frames come from; none: GStreamer.
        std::shared_ptr<platform::VideoSourceBackend> videoBackend = nullptr;
    };

    // Fails with a one-line description: no usable home folder, another
    // instance holding it, or settings that cannot be read.
    static platform::Result<std::unique_ptr<AppContext>> make(Options options);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // The home folder's absolute path, without a trailing slash.
    const std::string& homePath() const { return homePath_; }
    const std::string& bundleResourcePath() const { return bundleResourcePath_; }
    const AppSettings& settings() const { return settings_; }
    platform::Context& platform() { return *platform_; }
    platform::UserDefaults& standardUserDefaults() { return platform_->standardUserDefaults(); }

    // home + "/tmp/": the platform's temporary folder, with its trailing slash.
    std::string temporaryPath() const { return homePath_ + "/tmp/"; }
    std::string libraryPath() const { return homePath_ + "/Library"; }

    // $XDG_DATA_HOME/breathward, or $HOME/.local/share/breathward; fails when
    // neither names an absolute folder.
    static platform::Result<std::string> defaultHomePath(
        const AppSettings::Environment& environment = {});
    // The resource folder beside the executable: "Resources" in the build tree,
    // or ../share/breathward when installed; empty when neither exists.
    static std::string defaultBundleResourcePath();

    // The location service every location manager of the run shares: the
    // configured one of a kiosk at a fixed site, from the settings.
    const std::shared_ptr<platform::LocationBackend>& locationService() const {
        return locationService_;
    }

    // Whether the devices that the settings chose on purpose can be used now:
    // an audio input device other than the default one opens, and a camera
    // other than the default one works. The default ones may come later. The
    // error is one line that names the device.
    platform::Result<void> checkChosenDevices() const;

    // The camera of the settings and the access to it and to the microphone.
    const std::shared_ptr<platform::CaptureDeviceManager>& cameras() const { return cameras_; }
    // Camera (video) and microphone (audio) authorisation as the screens read it: the
    // status a setting forces, or what the devices answer (not determined before first use).
    platform::AuthorizationStatus authorizationStatus(platform::MediaType mediaType) const;

private:
    AppContext() = default;

    std::string homePath_;
    std::string bundleResourcePath_;
    AppSettings settings_;
    int lockDescriptor_ = -1;
    std::unique_ptr<platform::Context> platform_;
    std::shared_ptr<platform::CaptureDeviceManager> cameras_;
    std::shared_ptr<platform::LocationBackend> locationService_;
};

}  // namespace breathward
