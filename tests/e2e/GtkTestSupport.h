#pragma once
// The application on the GTK port under a real display (Xvfb), for end-to-end tests: the
// program's own start-up in a temporary home, GLib's main loop run until a condition holds,
// screenshots, and a person's pointer and keys through xdotool.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "breathward/AppContext.h"
#include "breathward/AppDelegate.h"
#include "platform/core/Result.h"
#include "platform/gtk/GtkPort.h"
#include "platform/ui/Application.h"
#include "platform/ui/Geometry.h"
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

// The program's application on the GTK port, started as main() starts it.
class GtkApp {
public:
    explicit GtkApp(platform::gtk::GtkPort::Options options = {},
                    breathward::AppSettings::Environment environment = {});
    ~GtkApp();

    platform::gtk::GtkPort& port() { return *port_; }
    platform::ui::Application& application() { return *application_; }
    breathward::AppDelegate& delegate() { return *delegate_; }
    const std::filesystem::path& home() const { return folder_; }

private:
    // Under one folder for the process, which the pages' sandbox is granted once.
    std::filesystem::path folder_;
    std::unique_ptr<platform::gtk::GtkPort> port_;
    std::unique_ptr<platform::ui::Application> application_;
    std::shared_ptr<breathward::AppDelegate> delegate_;
};

}  // namespace bwtest
