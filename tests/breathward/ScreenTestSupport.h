#pragma once
// The application started on the headless port as the program starts it, in
// a throw-away home of its own, for tests of the screens. A test prepares the
// home (profile, photos, authorisation), calls launch(), then drives the
// screens as a person would and reads what a person would see, in the main
// run loop's virtual time.
//
//     TEST_F(ScreenTest, ...) {
//         storeProfile(R"({"shain_id":"E1"})");
//         writeProfilePhoto();
//         launch();
//         followLink(*homeScreen()->webView, "brw.app://check");
//         EXPECT_EQ(frontAlert()->message(), "...");
//     }

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "breathward/AppContext.h"
#include "breathward/AppDelegate.h"
#include "breathward/HomeViewController.h"
#include "platform/core/Console.h"
#include "platform/foundation/Json.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/headless/HeadlessPort.h"
#include "tests/support/PrivateMount.h"

namespace breathward::test {

// A screen that stands in, under its storyboard identifier, for one the
// application does not have yet ("Camera", "History", ...).
class StandInScreen : public platform::ui::ViewController {
public:
    explicit StandInScreen(std::string identifier) : identifier(std::move(identifier)) {}
    const std::string identifier;
};

// An alert as a person reads it: its title, its message and its buttons.
struct ShownAlert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    bool operator==(const ShownAlert&) const = default;
};

inline void PrintTo(const ShownAlert& alert, std::ostream* out) {
    *out << "\"" << alert.title << "\" / \"" << alert.message << "\" (" << alert.buttons.size()
         << " buttons)";
}

inline ShownAlert errorAlert(std::string message) { return {"Error", std::move(message), {"OK"}}; }

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // What a fixture may choose before SetUp makes the application's context.
    // The bundle: the program's own bundle from the build (pages, images);
    // empty for none.
    virtual std::string bundleResourcePath() const;
    // Where the audio input comes from; none: the settings' ALSA device (never opened here).
    virtual std::shared_ptr<platform::AudioInputBackend> audioInput() const { return nullptr; }
    // Lines of the settings file beyond the harness's own ("key = value\n" each).
    virtual std::string settingsText() const { return ""; }

    // The camera's (video) and microphone's (audio) authorisation that the
    // screens see from now on, forced as the settings force it; authorised until set.
    void setAuthorization(platform::MediaType mediaType, platform::AuthorizationStatus status);

    // Starts the application as the program does (startApplication), then
    // runs the loop until nothing more is due, so that the home page has loaded.
    void launch();
    // Runs the main loop for a span of virtual time (0: what is due now).
    static void runFor(double seconds = 0);
    // Runs the loop past an animated transition.
    static void runPastTransition();

    // --- The home folder ---
    std::string homePath() const { return appContext->homePath(); }
    platform::UserDefaults& defaults() { return appContext->standardUserDefaults(); }
    void storeProfile(const std::string& text);
    // A small JPEG as the kept profile photo (home + "/Documents/profile/profile.jpg").
    void writeProfilePhoto();
    static void writeFile(const std::filesystem::path& path, const std::string& bytes);
    static std::string readFile(const std::filesystem::path& path);

    // --- The screens ---
    std::vector<std::shared_ptr<platform::ui::ViewController>> stack() const {
        return port.navigationStack();
    }
    std::shared_ptr<HomeViewController> homeScreen() const;
    template <typename Screen>
    std::shared_ptr<Screen> topScreen() const {
        return std::dynamic_pointer_cast<Screen>(port.topViewController());
    }
    std::shared_ptr<platform::ui::AlertController> frontAlert() const { return port.frontAlert(); }
    // The front alert as a person reads it; none when no alert shows.
    std::optional<ShownAlert> shownAlert() const {
        auto alert = frontAlert();
        if (!alert) return std::nullopt;
        ShownAlert shown{alert->title(), alert->message(), {}};
        for (const auto& action : alert->actions()) shown.buttons.push_back(action->title());
        return shown;
    }
    // Registers a StandInScreen under the identifier in the storyboard "Main".
    void registerStandIn(const std::string& identifier);
    // Takes the scene out of the storyboard "Main", as in a build without that screen.
    void removeScene(const std::string& identifier);
    // Pushes a scene of the storyboard "Main" as the measurement screen does
    // (animated) and runs the loop until its page has loaded.
    template <typename Screen>
    std::shared_ptr<Screen> pushScene(const std::string& identifier,
                                      const std::function<void(Screen&)>& prepare = {});

    // --- The pages ---
    platform::ui::ScriptedWebEngine& page(platform::ui::WebView& webView) const;
    // The JSON object last handed to the page's function, parsed; none when
    // the function was never called or its argument is not JSON.
    std::optional<platform::json::Value> pageData(platform::ui::WebView& webView,
                                                  const std::string& function = "setJson") const;
    // Follows a link on the page as a person would, then runs what is due.
    platform::ui::ScriptedWebEngine::Outcome followLink(platform::ui::WebView& webView,
                                                        std::optional<std::string> url);

    // While the answer lives, the settings' folder is a read-only disk for the test's thread
    // (which runs the main loop), so that no save of the settings can be written; what was
    // stored before is written first. Skip the test when the answer is not mounted.
    std::unique_ptr<bwtest::PrivateMount> readOnlySettings() {
        EXPECT_TRUE(defaults().synchronize());
        return std::make_unique<bwtest::PrivateMount>(
            std::filesystem::path(defaults().path()).parent_path(), bwtest::PrivateMount::readOnly);
    }
    // The alert of a save whose settings the read-only disk refused.
    ShownAlert unwrittenSettingsAlert() {
        return errorAlert("The settings could not be saved: could not write " + defaults().path() +
                          ": Read-only file system");
    }

    // --- The console since the last clear ---
    std::vector<std::string> consoleLines() const { return console.writes(); }
    void clearConsole() { console.clear(); }

    std::filesystem::path root;
    std::shared_ptr<AppContext> appContext;

    platform::OutputCapture console;
    platform::ui::HeadlessPort port;
    std::unique_ptr<platform::ui::Application> app;
    std::shared_ptr<AppDelegate> delegate;
};

template <typename Screen>
std::shared_ptr<Screen> ScreenTest::pushScene(const std::string& identifier,
                                              const std::function<void(Screen&)>& prepare) {
    auto screen = std::dynamic_pointer_cast<Screen>(
        platform::ui::Storyboard("Main").instantiateViewController(identifier));
    if (!screen) {
        ADD_FAILURE() << "the storyboard has no " << identifier;
        return nullptr;
    }
    if (prepare) prepare(*screen);
    auto navigation = port.navigationController();
    if (!navigation) {
        ADD_FAILURE() << "no navigation controller shows";
        return nullptr;
    }
    navigation->pushViewController(screen, true);
    runPastTransition();
    return screen;
}

}  // namespace breathward::test
