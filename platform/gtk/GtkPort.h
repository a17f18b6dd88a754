#pragma once
// The port that shows the screen model on a display with GTK 4, libadwaita and WebKitGTK 6.0:
// the program a person runs. Each view is a widget at its frame (ViewWidget.h) with the
// widget of its class inside (label, button, entry, toggle buttons, picture, spinner,
// scrolled window, web view), its look by CSS; the first normal-level window is the
// application's GtkWindow, and alerts are modal dialogs above it. A person's actions reach the
// model through its own calls (Port.h). The main run loop runs inside GLib's main loop.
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
#include "platform/gtk/GLibRunLoopSource.h"
#include "platform/gtk/StyleSheet.h"
#include "platform/ui/Port.h"

namespace platform {
class Timer;
}

namespace platform::ui {
class AlertController;
class TableViewCell;
class TextField;
}  // namespace platform::ui

namespace platform::gtk {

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

    // Opens the display (GTK and libadwaita); fails with a one-line reason when none can be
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
    GtkWindow* mainWindow() const { return window_; }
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
    struct Node;
    struct Dialog;
    struct Callbacks;

    Node* nodeFor(ui::View& view);
    Node* findNode(const ui::View& view) const;
    void makeContent(Node& node, ui::View& view);
    void syncAll(Node& node, ui::View& view);
    void syncStyle(Node& node, ui::View& view);
    void syncContent(Node& node, ui::View& view);
    void syncSubviews(Node& node, ui::View& view);
    void syncScroll(Node& node, ui::View& view);
    void placeChild(Node& parent, ui::View& parentView, Node& child, ui::View& childView);
    void syncLayers(Node& node, ui::View& view);
    void offerRowDelete(Node& node, ui::TableViewCell& cell);
    void dropStaleNodes();
    bool isAlertView(const ui::View& view) const;
    void showMainWindow(ui::Window& window);
    void showAlert(const std::shared_ptr<ui::AlertController>& alert);
    void closeAlert(const ui::AlertController* alert);
    void updateAlert(Dialog& dialog);
    void windowAllocated(int width, int height);
    Result<void> writeScreenshot(const std::string& path) const;

    Options options_;
    GLibRunLoopSource source_;
    GtkWindow* window_ = nullptr;
    std::weak_ptr<ui::Window> modelWindow_;
    std::map<const ui::View*, std::unique_ptr<Node>> nodes_;
    std::map<const ui::AlertController*, std::unique_ptr<Dialog>> dialogs_;
    std::vector<std::shared_ptr<Timer>> timers_;
    StyleSheet styles_;
    // Blocks posted to the run loop run only while the port lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::gtk
