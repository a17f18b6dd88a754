#pragma once
// What shows one view of the screen model: its box (a ViewWidget at the view's frame), the
// widget of its class inside, and where its subviews go. The port makes the peer of the view's
// class once, when it first shows the view (ViewPeer::make), and keeps it while the view lives;
// each class's peer holds its widgets and its signal connections, and lets them go with it.
// The port itself lays the boxes out (GtkPort::syncSubviews, placeChild, syncLayers).

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/glib/GRefPtr.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform {
class CaptureVideoPreviewLayer;
}

namespace platform::ui {
class Font;
class View;
}  // namespace platform::ui

namespace platform::gtk {

class StyleSheet;

int px(double points);
std::string cssColor(const ui::Color& color);
std::string cssFont(const ui::Font& font);
// The system blue of the phone, which its buttons and bars take when nothing else is set.
constexpr ui::Color kTintColor{0, 122.0 / 255, 1, 1};

class ViewPeer {
public:
    // The peer of the view's class, with its widgets made and nothing synced yet.
    static std::unique_ptr<ViewPeer> make(ui::View& view, StyleSheet& styles);

    virtual ~ViewPeer();
    ViewPeer(const ViewPeer&) = delete;
    ViewPeer& operator=(const ViewPeer&) = delete;

    // The view while it lives; null once it has gone, even if another now has its address.
    std::shared_ptr<ui::View> view() const { return view_.lock(); }
    bool isPeerOf(const ui::View* view) const;
    GtkWidget* box() const { return box_.get(); }
    // The widget of the view's class; null for a plain view.
    GtkWidget* content() const { return content_.get(); }
    // Where the boxes of the subviews go.
    GtkWidget* childHost() const { return childHost_ ? childHost_.get() : box_.get(); }
    // The widget a person sees for the view: its class's, or the box.
    GtkWidget* widget() const { return content_ ? content_.get() : box_.get(); }

    // Shows the view's own content (text, state, look), with the peer's handlers quiet.
    void syncContent(ui::View& view);
    // Follows the model's scroll offset (a scroll view's only).
    void syncScroll(ui::View& view);
    // True while the peer changes its widgets, or passes a person's change to the model.
    bool isSyncing() const { return syncing_; }
    // A web view shows its page, never subviews.
    virtual bool showsSubviews() const { return true; }
    // Where the subviews' frames start inside the child host (a scroll view's insets).
    virtual ui::Point subviewOrigin(ui::View&) const { return {}; }
    // Widgets of the peer's own above the subviews (a row's delete button), placed after them
    // and again when the view's frame changes.
    virtual bool hasOverlays() const { return false; }
    virtual void placeOverlays(ui::View&) {}

    // The pictures of the view's camera preview layers, below its subviews (GtkPort::syncLayers).
    std::vector<GtkWidget*> layerPictures;
    std::vector<std::shared_ptr<CaptureVideoPreviewLayer>> previews;
    // Callbacks that outlive the peer (timers, preview frames) find it gone.
    std::weak_ptr<bool> aliveToken() const { return alive_; }

protected:
    ViewPeer(ui::View& view, StyleSheet& styles);
    // Puts the class's widget into the box.
    void setContent(GtkWidget* content);
    void setChildHost(GtkWidget* host);
    virtual void update(ui::View&) {}
    virtual void updateScroll(ui::View&) {}

    // The view as its peer's class; the factory chose the peer by that class.
    template <typename T>
    std::shared_ptr<T> viewAs() const {
        return std::static_pointer_cast<T>(view_.lock());
    }

    StyleSheet& styles_;
    bool syncing_ = false;

private:
    std::weak_ptr<ui::View> view_;
    GRefPtr<GtkWidget> box_;
    GRefPtr<GtkWidget> content_;
    GRefPtr<GtkWidget> childHost_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::gtk
