#pragma once
// The port that shows the screen model on a display with GTK 4, libadwaita and WebKitGTK 6.0:
// the program a person runs. Each view has a peer of its class (ViewPeer.h): a widget at its
// frame (ViewWidget.h) with the widget of its class inside (label, button, entry, toggle
// buttons, picture, spinner, scrolled window, web view), its look by CSS; the first
// normal-level window is the application's GtkWindow, and alerts are modal dialogs above it
// (AlertDialog.h). A person's actions reach the model through its own calls (Port.h). The
// main run loop runs inside GLib's main loop.
//
//     if (auto opened = GtkPort::initialize(); !opened) ...  // no display
//     GtkPort port({});
//     Application app(port);
//     ... launch ...
//     port.run();  // until RunLoop::main().stop(), or the window is closed

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/core/Result.h"
#include "platform/glib/GRefPtr.h"
#include "platform/glib/SignalConnection.h"
#include "platform/gtk/GLibRunLoopSource.h"
#include "platform/gtk/StyleSheet.h"
#include "platform/ui/Port.h"

namespace platform {
class Timer;
}

namespace platform::ui {
class AlertController;
}  // namespace platform::ui

namespace platform::gtk {

class AlertDialog;
class ViewPeer;

class BW_EXPORT GtkPort final : public ui::Port {
public:
    // A transition that is shown moving takes this long, as on the phone.
    static constexpr double kTransitionDuration = 0.3;

    struct Options {
        // The window's size at start: a phone held upright. It stays resizable.
        ui::Size windowSize{480, 800};
        // Fills the screen, without decorations.
        bool kiosk = false;
        // The height of the on-screen keyboard a text field calls up; 0 for a desktop
        // with a keyboard of its own.
        double keyboardHeight = 0;
        std::string title = "breathward";
        // Folders the pages may read (their own and what they show): they load no other
        // local file.
        std::vector<std::string> pageFolders;
    };

    // Opens the display (GTK); fails with a one-line reason when none can be
    // opened. Call once, on the main thread, before making a port.
    static Result<void> initialize();

    explicit GtkPort(Options options);
    ~GtkPort() override;
    GtkPort(const GtkPort&) = delete;
    GtkPort& operator=(const GtkPort&) = delete;

    // --- Port ---
    ui::Rect mainScreenBounds() const override;
    ui::Rect keyboardFrame() const override;
    bool hasFontFamily(const std::string& family) const override;
    void windowChanged(ui::Window& window) override;
    void viewChanged(ui::View& view, ui::ViewChange change, double animationDuration) override;
    void showTransition(const std::shared_ptr<ui::Transition>& transition) override;
    std::shared_ptr<ui::WebEngine> makeWebEngine(ui::WebEngineClient& client) override;
    void openURL(const std::string& url, std::function<void(bool)> completion) override;

    // Runs GLib's main loop, with the main run loop inside it, until a pass of the run loop
    // is stopped. Closing the main window stops it.
    void run();
    // Runs GLib's main loop until nothing is pending (layout, drawing, posted work).
    void settle();

    // The application's window; null before the model shows one.
    GtkWindow* mainWindow() const { return window_.get(); }
    // The widget that shows the view, when one does.
    GtkWidget* widgetFor(const ui::View& view) const;
    // Where the view lies on the main window's surface (its X window), for pointer input;
    // none when it does not show there.
    std::optional<ui::Rect> frameOnSurface(const ui::View& view) const;
    // The alert dialogs that show, oldest first.
    std::vector<GtkWindow*> dialogs() const;
    // Writes the main window, with the dialogs that show centred above it, as a PNG file, as
    // it paints next. Runs GLib's main loop until then (at most 2 s).
    Result<void> saveScreenshot(const std::string& path) const;

private:
    struct Callbacks;

    ViewPeer* peerFor(ui::View& view);
    ViewPeer* findPeer(const ui::View& view) const;
    void syncAll(ViewPeer& peer, ui::View& view);
    void syncStyle(ViewPeer& peer, ui::View& view);
    void syncSubviews(ViewPeer& peer, ui::View& view);
    void placeChild(ViewPeer& parent, ui::View& parentView, ViewPeer& child, ui::View& childView);
    void syncLayers(ViewPeer& peer, ui::View& view);
    void dropStalePeers();
    bool isAlertView(const ui::View& view) const;
    void showWindows();
    void showMainWindow(ui::Window& window);
    void showFirstAfterPageLoad();
    void showAlert(const std::shared_ptr<ui::AlertController>& alert);
    void closeAlert(const ui::AlertController* alert);
    void updateAlert(AlertDialog& dialog);
    void windowAllocated(int width, int height);
    Result<void> writeScreenshot(const std::string& path) const;

    Options options_;
    GLibRunLoopSource source_;
    GRefPtr<GtkWindow> window_;
    SignalConnection windowCloseRequest_;
    enum class FirstShow { pending, waiting, done } firstShow_ = FirstShow::pending;
    std::weak_ptr<ui::Window> modelWindow_;
    std::map<const ui::View*, std::unique_ptr<ViewPeer>> peers_;
    std::map<const ui::AlertController*, std::unique_ptr<AlertDialog>> dialogs_;
    std::vector<std::shared_ptr<Timer>> timers_;
    StyleSheet styles_;
    // Blocks posted to the run loop run only while the port lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::gtk
