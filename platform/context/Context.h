#pragma once
// What the components of a process share and the program chooses once: the
// standard user defaults, the audio input that new tester sessions hear, the
// Bluetooth LE adapter that central managers use, and the vendor identifier.
// The program makes one context at start-up and each test makes its own; while
// a context lives it is the current one, and the one made before it is current
// again when it goes. With none alive, current() is a default context (the XDG
// data folder, the default capture device, no Bluetooth LE adapter), made on
// first use.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio/AudioInputQueue.h"
#include "platform/bluetooth/CentralBackend.h"
#include "platform/core/DeviceIdentity.h"
#include "platform/core/Export.h"
#include "platform/foundation/UserDefaults.h"

namespace platform {

class BW_EXPORT Context {
public:
    struct Configuration {
        // The folder that holds the user defaults and the vendor identifier (the
        // home folder's "Library"); empty: $XDG_DATA_HOME/breathward/Library.
        std::filesystem::path libraryFolder;
        // Where new audio input queues come from; none: the default capture device.
        std::shared_ptr<AudioInputBackend> audioInput;
    };

    explicit Context(Configuration configuration);
    // Writes the standard user defaults' pending changes.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    static Context& current();

    // The library folder of the default context: $XDG_DATA_HOME/breathward/Library,
    // or ~/.local/share/breathward/Library; empty when neither names an absolute folder.
    static std::filesystem::path defaultLibraryFolder();

    const std::filesystem::path& libraryFolder() const { return libraryFolder_; }
    UserDefaults& standardUserDefaults() { return standardUserDefaults_; }

    // Thread-safe. A session that starts later hears the backend set last.
    std::shared_ptr<AudioInputBackend> audioInput() const;
    void setAudioInput(std::shared_ptr<AudioInputBackend> backend);

    // The Bluetooth LE adapter that central managers use; none until the program gives one
    // (there is no BlueZ backend yet), and without one they find the state unsupported. Main
    // thread only, like the managers.
    std::shared_ptr<bluetooth::CentralBackend> bluetoothCentral() const {
        return bluetoothCentral_;
    }
    void setBluetoothCentral(std::shared_ptr<bluetooth::CentralBackend> backend) {
        bluetoothCentral_ = std::move(backend);
    }

    // Upper-case canonical UUID, made once and kept in the library folder.
    std::optional<std::string> identifierForVendor() {
        return deviceIdentity_.identifierForVendor();
    }

private:
    Context(Configuration configuration, bool isLive);

    std::filesystem::path libraryFolder_;
    UserDefaults standardUserDefaults_;
    DeviceIdentity deviceIdentity_;
    mutable std::mutex audioInputMutex_;
    mutable std::shared_ptr<AudioInputBackend> audioInput_;
    std::shared_ptr<bluetooth::CentralBackend> bluetoothCentral_;
};

}  // namespace platform
