/*
 * Chooses, builds and tears down the peer that shows each model view, with helpers that turn model
 * values into pixels and CSS. make tests the view's class from most to least specific and falls
 * back to a plain ViewPeer, which has only its box. Each peer owns a box widget and, for some
 * classes, a content widget inside it. syncContent and syncScroll set syncing_ around the
 * subclass's update, so its signal handlers can tell the peer's own widget changes from a
 * person's. The destructor marks the alive token false and takes the box out of its parent.
 */
#include "platform/gtk/ViewPeer.h"

#include <cmath>
#include <cstdio>

#include "platform/gtk/ActivityIndicatorPeer.h"
#include "platform/gtk/ButtonPeer.h"
#include "platform/gtk/ImageViewPeer.h"
#include "platform/gtk/LabelPeer.h"
#include "platform/gtk/NavigationBarPeer.h"
#include "platform/gtk/ScrollViewPeer.h"
#include "platform/gtk/SegmentedControlPeer.h"
#include "platform/gtk/TableViewCellPeer.h"
#include "platform/gtk/TextFieldPeer.h"
#include "platform/gtk/ViewWidget.h"
#include "platform/gtk/WebViewPeer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "platform/ui/WebView.h"

namespace platform::gtk {

using namespace platform::ui;

// Rounds to the nearest whole pixel, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int px(double points) { return static_cast<int>(std::lround(points)); }

std::string cssColor(const Color& color) {
    char text[64];
    // Channels from 0 to 1 become 0 to 255, while alpha stays a fraction with three decimals. For
    // example, (1, 0.5, 0, 0.25) gives "rgba(255,128,0,0.250)".
    std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", px(color.red * 255),
                  px(color.green * 255), px(color.blue * 255), color.alpha);
    return text;
}

std::string cssFont(const Font& font) {
    std::string css = "font-size:" + std::to_string(font.size()) + "px;";
    // The system font sets only a size and leaves the family to the theme.
    if (!font.isSystem()) css += "font-family:\"" + font.family() + "\";";
    return css;
}

std::unique_ptr<ViewPeer> ViewPeer::make(View& view, StyleSheet& styles) {
    // A subclass first: a table view is a scroll view, a web view no other.
    if (dynamic_cast<WebView*>(&view)) return std::make_unique<WebViewPeer>(view, styles);
    if (dynamic_cast<NavigationBar*>(&view))
        return std::make_unique<NavigationBarPeer>(view, styles);
    if (dynamic_cast<ScrollView*>(&view)) return std::make_unique<ScrollViewPeer>(view, styles);
    if (dynamic_cast<Label*>(&view)) return std::make_unique<LabelPeer>(view, styles);
    if (dynamic_cast<Button*>(&view)) return std::make_unique<ButtonPeer>(view, styles);
    if (dynamic_cast<TextField*>(&view)) return std::make_unique<TextFieldPeer>(view, styles);
    if (dynamic_cast<SegmentedControl*>(&view))
        return std::make_unique<SegmentedControlPeer>(view, styles);
    if (dynamic_cast<ImageView*>(&view)) return std::make_unique<ImageViewPeer>(view, styles);
    if (dynamic_cast<ActivityIndicatorView*>(&view))
        return std::make_unique<ActivityIndicatorPeer>(view, styles);
    if (dynamic_cast<TableViewCell*>(&view))
        return std::make_unique<TableViewCellPeer>(view, styles);
    // The constructor is protected, so make_unique can't reach it; new inside a member function
    // can.
    return std::unique_ptr<ViewPeer>(new ViewPeer(view, styles));
}

ViewPeer::ViewPeer(View& view, StyleSheet& styles)
    : styles_(styles), view_(view.sharedSelf<View>()), box_(viewWidgetNew()) {}

ViewPeer::~ViewPeer() {
    *alive_ = false;
    // Clearing the handler stops the preview layers from calling into a peer that is going.
    for (auto& preview : previews) preview->setFrameChangedHandler({});
    // The window's own child is let go through the window, which would keep it.
    if (GtkWidget* parent = gtk_widget_get_parent(box_.get()); parent && GTK_IS_WINDOW(parent)) {
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else if (parent) {
        // unparent releases the parent's hold on the box; the peer's own reference goes with box_.
        gtk_widget_unparent(box_.get());
    }
}

bool ViewPeer::isPeerOf(const View* view) const {
    auto owner = view_.lock();
    // Addresses are compared only while the view lives, so a new view at a freed address never
    // matches.
    return owner && owner.get() == view;
}

void ViewPeer::setContent(GtkWidget* content) {
    // The peer keeps a reference of its own to the content, besides the box's.
    content_ = GRefPtr<GtkWidget>(content);
    gtk_widget_set_parent(content, box_.get());
}

void ViewPeer::setChildHost(GtkWidget* host) { childHost_ = GRefPtr<GtkWidget>(host); }

void ViewPeer::syncContent(View& view) {
    // Widget changes made inside update fire the peer's handlers, which see syncing_ and don't
    // write back to the model.
    syncing_ = true;
    update(view);
    syncing_ = false;
}

void ViewPeer::syncScroll(View& view) {
    syncing_ = true;
    // The same quiet window, for a scroll view's offset.
    updateScroll(view);
    syncing_ = false;
}

}  // namespace platform::gtk
