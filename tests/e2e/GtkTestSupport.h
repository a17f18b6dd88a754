#pragma once
// The application on the GTK port under a real display (Xvfb), for end-to-end tests: the
// program's own start-up in a temporary home, GLib's main loop run until a condition holds,
// screenshots, and a person's pointer and keys through xdotool.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "breathward/AppContext.h"
#include "breathward/AppDelegate.h"
#include "platform/core/Result.h"
#include "platform/gtk/GtkPort.h"
#include "platform/ui/Application.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/WebView.h"
#include "tests/support/TemporaryFolder.h"

namespace bwtest {

// Opens the display once for the process; false (with the reason printed) without one.
bool openDisplay();

// Runs GLib's main loop (with the main run loop inside) until the condition holds or the
// seconds have passed; answers the condition.
bool runUntil(const std::function<bool()>& done, double seconds = 20);

// A person's pointer and keyboard on the X display, through xdotool.
// Positions on the main window's surface (GtkPort::frameOnSurface).
platform::Result<void> clickAt(double x, double y, int button = 1);
platform::Result<void> dragBy(double x, double y, double dx, double dy);
platform::Result<void> typeKeys(const std::string& text);
platform::Result<void> pressKey(const std::string& key);

// A page in the window, driven as a person and a test would: scripts and their answers,
// clicks and keys on its elements through the X server.
class Page {
public:
    Page(platform::gtk::GtkPort& port, platform::ui::WebView& view) : port_(port), view_(view) {}

    // Runs the script and waits for its answer (an error after the seconds).
    platform::ui::ScriptResult evaluate(const std::string& script, double seconds = 10);
    // The answer when it is a text; empty for another value or an error.
    std::string text(const std::string& script, double seconds = 10);
    // The page has loaded and its setJson (or the settings page's setJson1) is defined.
    bool waitUntilLoaded();
    // The page has loaded and the script answers the text (its screen has filled it).
    bool waitUntilFilled(const std::string& script, const std::string& expected);
    // The web process has drawn what the document holds now, pictures included: two
    // animation frames after a change, the frame with it is on its way to the window.
    bool waitForRepaint();
    // The element's centre on the window's surface, scrolled into view first.
    std::optional<platform::ui::Point> centreOf(const std::string& selector);
    // A person's click on the element.
    platform::Result<void> click(const std::string& selector);
    // The element takes the keyboard's focus (a click has given it).
    platform::Result<void> waitForFocus(const std::string& selector);
    // A click into the field, what it held deleted, then the text typed; the field holds the
    // text afterwards.
    platform::Result<void> typeInto(const std::string& selector, const std::string& text);

    platform::ui::WebView& view() { return view_; }

private:
    platform::gtk::GtkPort& port_;
    platform::ui::WebView& view_;
};

// The text as a quoted script string.
std::string jsString(const std::string& text);

// A person's click in the middle of a view.
platform::Result<void> clickView(platform::gtk::GtkPort& port, const platform::ui::View& view);

// Screenshots until two in a row agree (a screen fades in; a web process hands its frames
// to the window a little after its document changed) and the picture is not blank. Areas where
// an animated image or a spinner plays are left out of the comparison.
platform::Result<void> saveSettledScreenshot(platform::gtk::GtkPort& port,
                                             const std::filesystem::path& file,
                                             double seconds = 10);

// What a person sees on top in the window: its last presented screen, else its navigation
// stack's top, else its root.
std::shared_ptr<platform::ui::ViewController> shownScreen(const platform::ui::Window& window);

// What a screenshot shows, in numbers that a test can check without comparing pixels.
struct PictureSummary {
    int width = 0;
    int height = 0;
    // Distinct colours among sampled pixels: a blank window has one or two.
    int distinctColours = 0;
    // The share of sampled pixels that are close to the colour.
    double shareOf(unsigned rgb, int tolerance = 24) const;
    std::vector<unsigned> samples;
};
platform::Result<PictureSummary> summarizePng(const std::filesystem::path& file);
// The same of one area of the picture, in the picture's pixels.
platform::Result<PictureSummary> summarizePng(const std::filesystem::path& file,
                                              const platform::ui::Rect& area);

// The environment that the application's settings see: these variables and no other.
breathward::AppSettings::Environment environmentWith(
    std::map<std::string, std::string> variables = {});

// The program's application on the GTK port, started as main() starts it.
class GtkApp {
public:
    // Without an audio input the settings' device (or recording) is heard.
    explicit GtkApp(platform::gtk::GtkPort::Options options = {},
                    breathward::AppSettings::Environment environment = {},
                    std::shared_ptr<platform::AudioInputBackend> audioInput = nullptr);
    ~GtkApp();

    platform::gtk::GtkPort& port() { return *port_; }
    platform::ui::Application& application() { return *application_; }
    breathward::AppDelegate& delegate() { return *delegate_; }
    const std::filesystem::path& home() const { return folder_; }

private:
    // Under one folder for the process; the pages may read only this home's tmp/www.
    std::filesystem::path folder_;
    std::unique_ptr<platform::gtk::GtkPort> port_;
    std::unique_ptr<platform::ui::Application> application_;
    std::shared_ptr<breathward::AppDelegate> delegate_;
};

// A registered profile with its photo, stored where the registration page stores them, so
// that a test can start at the home page's check.
void storeProfile(GtkApp& app, const std::string& profileJson, const std::filesystem::path& photo);

// The screen on top of the application's window that the test wants, once its transition has
// ended and it has been laid out (a click then lands where its views stay); null when none
// shows within the seconds.
std::shared_ptr<platform::ui::ViewController> waitForShownScreen(
    GtkApp& app, const std::function<bool(platform::ui::ViewController&)>& wanted,
    double seconds = 20);

template <typename Screen>
std::shared_ptr<Screen> waitForScreen(GtkApp& app, double seconds = 20) {
    return std::dynamic_pointer_cast<Screen>(waitForShownScreen(
        app,
        [](platform::ui::ViewController& screen) {
            return dynamic_cast<Screen*>(&screen) != nullptr;
        },
        seconds));
}

}  // namespace bwtest
