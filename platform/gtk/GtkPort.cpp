/*
 * Implements the GTK port. It mirrors the model's views into ViewPeer widgets inside one
 * GtkWindow, shows alert controllers as libadwaita dialogs and drives the main RunLoop through a
 * GLib source. Peers are made lazily by peerFor and kept in peers_, keyed by view address.
 * viewChanged routes each kind of model change to its sync step, and syncAll runs every step for a
 * new peer. The window's first show waits for PageReadAccess to be ready, and blocks posted to the
 * run loop check alive_ before touching the port. settle and saveScreenshot pump the GLib context
 * until work or painting is done.
 */
#include "platform/gtk/GtkPort.h"

#include <adwaita.h>
#include <cairo.h>

#include <algorithm>
#include <sstream>

#include "platform/core/RunLoop.h"
#include "platform/gtk/AlertDialog.h"
#include "platform/gtk/PageReadAccess.h"
#include "platform/gtk/Textures.h"
#include "platform/gtk/ViewPeer.h"
#include "platform/gtk/ViewWidget.h"
#include "platform/gtk/WebKitWebEngine.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "platform/ui/Window.h"

namespace platform::gtk {

using namespace platform::ui;

namespace {

// Every port failure carries code 0 and only its description.
Error failure(std::string description) { return Error{0, std::move(description)}; }

// A box whose view left its superview but lives on: hidden in its old place (syncSubviews).
GQuark parkedQuark() {
    static GQuark quark = g_quark_from_static_string("bw-parked");
    return quark;
}

bool isParked(GtkWidget* box) { return g_object_get_qdata(G_OBJECT(box), parkedQuark()); }

void setParked(GtkWidget* box, bool parked) {
    g_object_set_qdata(G_OBJECT(box), parkedQuark(), parked ? GINT_TO_POINTER(1) : nullptr);
    // Unparking leaves visibility alone; the caller restores it from the view's hidden flag.
    if (parked) gtk_widget_set_visible(box, false);
}

}  // namespace

// GTK's signal handlers of the port's own window.
struct GtkPort::Callbacks {
    // TRUE keeps GTK from closing the window itself. Instead, a later pass of the main run loop
    // stops it, which ends run().
    static gboolean windowCloseRequest(GtkWindow*, GtkPort*) {
        RunLoop::main().dispatch([] { RunLoop::main().stop(); });
        return TRUE;
    }

    static void rootAllocated(GtkWidget*, int width, int height, void* data) {
        static_cast<GtkPort*>(data)->windowAllocated(width, height);
    }
};

namespace {

// With no session bus announced and no dbus-launch to start one, libadwaita's settings portal
// and GTK's accessibility cannot work, yet each would try to start a bus, a process at a time,
// before the first page shows. Their own switches skip them; a setting made by hand stays.
void skipSessionBusLookupsWithoutABus() {
    // Returns at the first sign that a bus can be reached: an announced address, a bus socket in
    // the runtime directory, or dbus-launch on the PATH.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR")) {
        gchar* socket = g_build_filename(runtime, "bus", nullptr);
        const bool present = g_file_test(socket, G_FILE_TEST_EXISTS);
        g_free(socket);
        if (present) return;
    }
    if (gchar* launcher = g_find_program_in_path("dbus-launch")) {
        g_free(launcher);
        return;
    }
    g_setenv("ADW_DISABLE_PORTAL", "1", FALSE);
    g_setenv("GTK_A11Y", "none", FALSE);
}

}  // namespace

Result<void> GtkPort::initialize() {
    skipSessionBusLookupsWithoutABus();
    // libadwaita's own start waits until the window first shows (showMainWindow).
    if (!gtk_init_check()) return failure("no display can be opened (is DISPLAY set?)");
    return {};
}

// Views draw only what the model gives them; controls lose the theme's padding and minimum
// sizes, since the model's frames decide.
constexpr const char* kBaseRules =
    "bwview { background: none; }"
    "bwview button, bwview entry { min-height: 0; min-width: 0; }"
    "bwview button { padding: 0 4px; }"
    "bwview .bw-delete { background: #ff3b30; color: white; border-radius: 0; }"
    "bwview .bw-bar { border-bottom: 1px solid rgba(0,0,0,0.2); }"
    "bwview .bw-bar button { background: none; box-shadow: none; }";

GtkPort::GtkPort(Options options)
    : options_(std::move(options)), source_(RunLoop::main()), styles_(kBaseRules) {
    // Each configured page folder is handed to the web engine's read allowance.
    for (const auto& folder : options_.pageFolders) WebKitWebEngine::allowReading(folder);
    // The pages' filter compiles while the application sets up: the first page waits for it.
    PageReadAccess::shared().whenReady([](const Result<void>&) {});
}

// Teardown runs in order. Timers are invalidated first so that no transition finishes later.
// Dialogs go before the window they are transient for, and the window goes before the peers whose
// boxes it holds.
GtkPort::~GtkPort() {
    *alive_ = false;
    for (auto& timer : timers_) timer->invalidate();
    dialogs_.clear();
    if (window_) {
        // The close-request handler is cut loose from this port before the window goes.
        windowCloseRequest_.disconnect();
        gtk_window_destroy(window_.get());
        window_ = nullptr;
    }
    peers_.clear();
}

// Once the window has a width, the model window's bounds win. Before a model window exists, the
// allocated size is used. Before any allocation, a kiosk uses its first monitor; otherwise the
// configured window size applies.
ui::Rect GtkPort::mainScreenBounds() const {
    if (window_) {
        int width = gtk_widget_get_width(GTK_WIDGET(window_.get()));
        int height = gtk_widget_get_height(GTK_WIDGET(window_.get()));
        if (auto model = modelWindow_.lock(); model && width > 0) return model->bounds();
        if (width > 0 && height > 0) return {0, 0, double(width), double(height)};
    }
    if (options_.kiosk) {
        GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
        // g_list_model_get_item returns a new reference, which adoptGRef takes over; an empty list
        // gives null and falls through.
        if (auto monitor =
                adoptGRef(static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0)))) {
            GdkRectangle geometry;
            gdk_monitor_get_geometry(monitor.get(), &geometry);
            return {0, 0, double(geometry.width), double(geometry.height)};
        }
    }
    return {0, 0, options_.windowSize.width, options_.windowSize.height};
}

ui::Rect GtkPort::keyboardFrame() const {
    ui::Rect screen = mainScreenBounds();
    // For example, a 300 pt keyboard on an 800 pt tall screen at y 0 gives a full-width frame
    // starting at y 500. A height larger than the screen is clamped to the screen's height.
    const double height = std::clamp(options_.keyboardHeight, 0.0, screen.height());
    return {screen.minX(), screen.maxY() - height, screen.width(), height};
}

bool GtkPort::hasFontFamily(const std::string& family) const {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    bool found = false;
    // The comparison is ASCII and ignores case; the loop stops at the first match.
    for (int i = 0; i < count && !found; ++i) {
        found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), family.c_str()) == 0;
    }
    // Only the array is the caller's to free; the families in it belong to the font map.
    g_free(families);
    return found;
}

ViewPeer* GtkPort::findPeer(const View& view) const {
    auto it = peers_.find(&view);
    // A peer whose view has gone can stay under a reused address; isPeerOf tells it apart from a
    // peer of the current view.
    if (it == peers_.end() || !it->second->isPeerOf(&view)) return nullptr;
    return it->second.get();
}

ViewPeer* GtkPort::peerFor(View& view) {
    if (ViewPeer* peer = findPeer(view)) return peer;
    // A peer at an address whose view has gone belongs to that view, not this one.
    peers_.erase(&view);
    // The new peer is synced whole, which in turn makes peers for its shown subviews through
    // syncSubviews.
    ViewPeer* made = (peers_[&view] = ViewPeer::make(view, styles_)).get();
    syncAll(*made, view);
    return made;
}

void GtkPort::dropStalePeers() {
    // Called after subview changes and after a web engine goes, so that the widgets of views that
    // have gone are released.
    std::erase_if(peers_, [](const auto& entry) { return !entry.second->isPeerOf(entry.first); });
}

void GtkPort::syncAll(ViewPeer& peer, View& view) {
    // The order matters. Content exists before the layer pictures are inserted after it, and the
    // pictures exist before the subviews, which go after the last picture. Scroll comes last, once
    // the children are in place.
    gtk_widget_set_visible(peer.box(), !view.isHidden());
    gtk_widget_set_opacity(peer.box(), view.alpha());
    syncStyle(peer, view);
    peer.syncContent(view);
    syncLayers(peer, view);
    syncSubviews(peer, view);
    peer.syncScroll(view);
}

void GtkPort::syncStyle(ViewPeer& peer, View& view) {
    const Layer& layer = view.layer();
    std::ostringstream css;
    css << "& {";
    if (auto color = view.backgroundColor()) css << "background-color:" << cssColor(*color) << ";";
    if (layer.borderWidth() > 0) {
        css << "border:" << layer.borderWidth() << "px solid "
            << cssColor(layer.borderColor().value_or(Color::black())) << ";";
    }
    if (layer.cornerRadius() > 0) {
        auto radius = [&](CornerMask corner) {
            return contains(layer.maskedCorners(), corner) ? layer.cornerRadius() : 0.0;
        };
        // Corners go in CSS order: top-left, top-right, bottom-right, bottom-left. For example,
        // radius 8 masked to the two min-Y corners gives 8px 8px 0px 0px.
        css << "border-radius:" << radius(CornerMask::minXMinY) << "px "
            << radius(CornerMask::maxXMinY) << "px " << radius(CornerMask::maxXMaxY) << "px "
            << radius(CornerMask::minXMaxY) << "px;";
    }
    css << "}";
    styles_.setStyle(peer.box(), css.str());
    // Rounded corners clip as well, so that children do not draw over them.
    gtk_widget_set_overflow(peer.box(), layer.masksToBounds() || layer.cornerRadius() > 0
                                            ? GTK_OVERFLOW_HIDDEN
                                            : GTK_OVERFLOW_VISIBLE);
}

void GtkPort::syncLayers(ViewPeer& peer, View& view) {
    std::vector<std::shared_ptr<CaptureVideoPreviewLayer>> previews;
    std::vector<Rect> frames;
    // Video preview layers are collected in sublayer order, with each frame kept at the same index
    // as its preview.
    for (const auto& layer : view.layer().sublayers()) {
        if (auto* video = dynamic_cast<VideoPreviewLayer*>(layer.get())) {
            previews.push_back(video->preview());
            frames.push_back(video->frame());
        }
    }
    // Pictures are rebuilt only when the list of previews changes; otherwise only their frames and
    // fit are updated below.
    if (previews != peer.previews) {
        // Old previews stop pushing frames into paintables that are about to go.
        for (auto& preview : peer.previews) preview->setFrameChangedHandler({});
        for (GtkWidget* picture : peer.layerPictures) gtk_widget_unparent(picture);
        peer.layerPictures.clear();
        peer.previews = previews;
        GtkWidget* after = peer.content();
        for (auto& preview : peer.previews) {
            // gtk_picture_new_for_paintable takes its own reference, so the local one can end with
            // this step.
            auto paintable = adoptGRef(framePaintableNew());
            GdkPaintable* frames = paintable.get();
            GtkWidget* picture = gtk_picture_new_for_paintable(frames);
            gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
            gtk_widget_insert_after(picture, peer.box(), after);
            after = picture;
            peer.layerPictures.push_back(picture);
            std::weak_ptr<CaptureVideoPreviewLayer> weak = preview;
            std::weak_ptr<bool> alive = peer.aliveToken();
            // The layer is captured weakly so that its own handler does not keep it alive. The
            // handler does nothing once the layer or the peer has gone, or while there is no
            // frame.
            preview->setFrameChangedHandler([weak, alive, frames] {
                auto layer = weak.lock();
                if (!layer || !alive.lock() || !layer->currentFrame()) return;
                auto texture = adoptGRef(textureFromVideoFrame(layer->currentFrame()));
                framePaintableSetTexture(frames, texture.get());
            });
        }
    }
    // frames has one entry per preview, so it matches layerPictures index by index whether or not
    // the pictures were rebuilt.
    for (std::size_t i = 0; i < peer.layerPictures.size(); ++i) {
        GtkWidget* picture = peer.layerPictures[i];
        const Rect& frame = frames[i];
        viewWidgetSetChildFrame(picture, px(frame.minX()), px(frame.minY()), px(frame.width()),
                                px(frame.height()));
        GtkContentFit fit = GTK_CONTENT_FIT_CONTAIN;
        // Aspect fill crops (cover), resize stretches (fill), and any other gravity fits inside
        // (contain).
        switch (peer.previews[i]->videoGravity()) {
            case VideoGravity::resizeAspectFill:
                fit = GTK_CONTENT_FIT_COVER;
                break;
            case VideoGravity::resize:
                fit = GTK_CONTENT_FIT_FILL;
                break;
            default:
                break;
        }
        gtk_picture_set_content_fit(GTK_PICTURE(picture), fit);
    }
}

// Walks each window's chain of presented controllers. The view of a loaded alert is shown by its
// dialog, so the view tree skips it.
bool GtkPort::isAlertView(const View& view) const {
    Application* app = Application::shared();
    if (!app) return false;
    for (const auto& window : app->windows()) {
        for (auto controller = window->rootViewController(); controller;
             controller = controller->presentedViewController()) {
            if (dynamic_cast<AlertController*>(controller.get()) && controller->isViewLoaded() &&
                controller->view().get() == &view) {
                return true;
            }
        }
    }
    return false;
}

void GtkPort::syncSubviews(ViewPeer& peer, View& view) {
    if (!peer.showsSubviews()) return;
    // What the host holds besides the subviews: the class's widget and the preview layers.
    std::vector<GtkWidget*> wanted;
    GtkWidget* host = peer.childHost();
    // When children go into the box itself, they follow the content widget and any preview
    // pictures. With another host they start at its front, since a null sibling inserts first.
    GtkWidget* after = host == peer.box() ? peer.content() : nullptr;
    if (host == peer.box() && !peer.layerPictures.empty()) after = peer.layerPictures.back();
    for (const auto& subview : view.subviews()) {
        if (isAlertView(*subview)) continue;
        ViewPeer* child = peerFor(*subview);
        wanted.push_back(child->box());
        // A box from elsewhere moves here. A box already here is moved only when it is out of
        // order, so an unchanged tree does no widget work.
        if (gtk_widget_get_parent(child->box()) != host) {
            if (gtk_widget_get_parent(child->box())) gtk_widget_unparent(child->box());
            gtk_widget_insert_after(child->box(), host, after);
        } else if (gtk_widget_get_prev_sibling(child->box()) != after) {
            gtk_widget_insert_after(child->box(), host, after);
        }
        // A parked box that comes back takes its visibility from its view again.
        if (isParked(child->box())) {
            setParked(child->box(), false);
            gtk_widget_set_visible(child->box(), !subview->isHidden());
        }
        after = child->box();
        // Each child is placed again on every pass, using the parent's current subview origin.
        placeChild(peer, view, *child, *subview);
    }
    // Boxes of views that left are parked hidden where they were while their views live (a
    // screen below the top comes back): a web view taken out of the window and put back leaves
    // one frame of its page mapped in the program for good, while a hidden one keeps its frames.
    for (GtkWidget* widget = gtk_widget_get_first_child(host); widget;) {
        GtkWidget* next = gtk_widget_get_next_sibling(widget);
        // Widgets that are not view boxes are left as they are.
        if (isViewWidget(widget) &&
            std::find(wanted.begin(), wanted.end(), widget) == wanted.end()) {
            setParked(widget, true);
        }
        widget = next;
    }
    peer.placeOverlays(view);
}

void GtkPort::placeChild(ViewPeer& parent, View& parentView, ViewPeer& child, View& childView) {
    Rect frame = childView.frame();
    // The frame is offset by the parent's subview origin. For example, a frame at (10, 20) in a
    // parent whose origin is (0, -100) lands at (10, -80).
    Point origin = parent.subviewOrigin(parentView);
    viewWidgetSetSize(child.box(), px(frame.width()), px(frame.height()));
    viewWidgetSetChildFrame(child.box(), px(frame.minX() + origin.x), px(frame.minY() + origin.y),
                            px(frame.width()), px(frame.height()));
}

// Routes a model change to the narrowest sync step. Views of alerts shown as dialogs are updated
// through their dialog instead.
void GtkPort::viewChanged(View& view, ViewChange change, double) {
    if (auto dialog =
            std::find_if(dialogs_.begin(), dialogs_.end(),
                         [&](const auto& entry) { return entry.second->alertView() == &view; });
        dialog != dialogs_.end()) {
        updateAlert(*dialog->second);
        return;
    }
    // Only views that show, or are on their way, have widgets.
    ViewPeer* peer = findPeer(view);
    // A view with no peer gets one only when its parent has one, that is, when it has just joined
    // a shown tree. A frame change alone never makes a peer.
    if (!peer) {
        if (change == ViewChange::frame) return;
        View* parent = view.superview();
        if (!parent || !findPeer(*parent)) return;
        peer = peerFor(view);
    }
    switch (change) {
        case ViewChange::frame:
            if (View* parent = view.superview()) {
                if (ViewPeer* parentPeer = findPeer(*parent))
                    placeChild(*parentPeer, *parent, *peer, view);
            } else {
                viewWidgetSetSize(peer->box(), px(view.frame().width()), px(view.frame().height()));
            }
            // For a peer with overlays, a frame change runs syncSubviews again, so that
            // placeOverlays runs too.
            if (peer->hasOverlays()) syncSubviews(*peer, view);
            break;
        case ViewChange::hidden:
            // A window's visibility belongs to the GtkWindow; a parked box stays hidden whatever
            // the flag says.
            if (!dynamic_cast<Window*>(&view))
                gtk_widget_set_visible(peer->box(), !view.isHidden() && !isParked(peer->box()));
            break;
        case ViewChange::alpha:
            gtk_widget_set_opacity(peer->box(), view.alpha());
            break;
        case ViewChange::backgroundColor:
        case ViewChange::opaque:
            syncStyle(*peer, view);
            break;
        case ViewChange::layer:
            syncStyle(*peer, view);
            syncLayers(*peer, view);
            break;
        case ViewChange::subviews:
            syncSubviews(*peer, view);
            // Subviews removed here can leave peers whose views are gone; they are dropped now.
            dropStalePeers();
            break;
        case ViewChange::content:
            peer->syncContent(view);
            break;
        case ViewChange::scroll:
            // No scroll sync starts while the peer reports that it is syncing.
            if (!peer->isSyncing()) peer->syncScroll(view);
            break;
    }
}

void GtkPort::windowAllocated(int width, int height) {
    auto model = modelWindow_.lock();
    // Nothing happens when the allocation already matches the model's frame in pixels. This ends
    // the round trip once the model has caught up.
    if (!model || (px(model->frame().width()) == width && px(model->frame().height()) == height)) {
        return;
    }
    // The model lays out again outside GTK's layout pass.
    std::weak_ptr<Window> weak = model;
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().dispatch([weak, alive, width, height] {
        auto window = weak.lock();
        if (alive.lock() && window) window->setFrame({0, 0, double(width), double(height)});
    });
}

// Makes the GtkWindow once. When the model's main window changes, its root box becomes the
// window's child and reports each allocation back. Until the first show is done, the window stays
// unshown.
void GtkPort::showMainWindow(Window& window) {
    ViewPeer* peer = peerFor(window);
    if (!window_) {
        window_ = GRefPtr<GtkWindow>(GTK_WINDOW(gtk_window_new()));
        gtk_window_set_title(window_.get(), options_.title.c_str());
        gtk_window_set_default_size(window_.get(), px(options_.windowSize.width),
                                    px(options_.windowSize.height));
        gtk_window_set_resizable(window_.get(), TRUE);
        windowCloseRequest_ = SignalConnection(window_.get(), "close-request",
                                               G_CALLBACK(Callbacks::windowCloseRequest), this);
        if (options_.kiosk) {
            gtk_window_set_decorated(window_.get(), FALSE);
            gtk_window_fullscreen(window_.get());
        }
    }
    if (modelWindow_.lock().get() != &window) {
        modelWindow_ = window.sharedSelf<Window>();
        viewWidgetSetFlexible(peer->box(), true);
        viewWidgetSetAllocatedHandler(peer->box(), &Callbacks::rootAllocated, this);
        viewWidgetSetSize(peer->box(), px(window.frame().width()), px(window.frame().height()));
        // A widget has one parent, so the box leaves any earlier one first.
        if (gtk_widget_get_parent(peer->box())) gtk_widget_unparent(peer->box());
        gtk_window_set_child(window_.get(), peer->box());
    }
    // A window's hidden flag is the GtkWindow's, not its root widget's.
    gtk_widget_set_visible(peer->box(), TRUE);
    if (firstShow_ != FirstShow::done) {
        showFirstAfterPageLoad();
        return;
    }
    gtk_widget_set_visible(GTK_WIDGET(window_.get()), TRUE);
    // Only the key window is raised.
    if (window.isKeyWindow()) gtk_window_present(window_.get());
}

void GtkPort::showFirstAfterPageLoad() {
    // Further calls while waiting do nothing. The block that ends the wait shows whichever windows
    // the model has at that point.
    if (firstShow_ == FirstShow::waiting) return;
    firstShow_ = FirstShow::waiting;
    // Showing the window first makes its GL context and styles, a good part of a second that
    // the web process's start can overlap instead: the first page's load, which waits for the
    // same filter, begins before this block runs.
    std::weak_ptr<bool> alive = alive_;
    PageReadAccess::shared().whenReady([this, alive](const Result<void>&) {
        RunLoop::main().dispatch([this, alive] {
            if (!alive.lock()) return;
            firstShow_ = FirstShow::done;
            adw_init();
            showWindows();
        });
    });
}

void GtkPort::windowChanged(Window&) { showWindows(); }

// The main window is the first normal-level window with a root controller. With none, the
// GtkWindow is hidden rather than destroyed.
void GtkPort::showWindows() {
    Application* app = Application::shared();
    if (!app) return;
    std::shared_ptr<Window> main;
    for (const auto& shown : app->windows()) {
        if (shown->windowLevel() == kWindowLevelNormal && shown->rootViewController()) {
            main = shown;
            break;
        }
    }
    if (main) {
        showMainWindow(*main);
    } else if (window_) {
        gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
    }
}

// Alerts open or close before the transition. An unanimated transition finishes at once; an
// animated one finishes after kTransitionDuration, through a timer the port keeps.
void GtkPort::showTransition(const std::shared_ptr<Transition>& transition) {
    auto alertOf = [](const std::shared_ptr<ViewController>& controller) {
        return std::dynamic_pointer_cast<AlertController>(controller);
    };
    if (transition->kind() == Transition::Kind::present) {
        if (auto alert = alertOf(transition->to())) showAlert(alert);
    } else if (transition->kind() == Transition::Kind::dismiss) {
        if (auto alert = alertOf(transition->from())) closeAlert(alert.get());
    }
    if (!transition->isAnimated()) {
        transition->finish();
        return;
    }
    // The model has already put the coming view in place; it fades in over the duration.
    if (transition->to() && transition->to()->isViewLoaded()) {
        if (ViewPeer* peer = findPeer(*transition->to()->view())) {
            GtkWidget* box = peer->box();
            // Fades from 0 to the view's own alpha over kTransitionDuration × 1000 ms; for
            // example, from 0 to 0.8.
            double target = transition->to()->view()->alpha();
            gtk_widget_set_opacity(box, 0);
            adw_init();
            AdwAnimationTarget* fade = adw_callback_animation_target_new(
                [](double value, gpointer data) {
                    gtk_widget_set_opacity(GTK_WIDGET(data), value);
                },
                g_object_ref(box), g_object_unref);
            AdwAnimation* animation =
                adw_timed_animation_new(box, 0, target, guint(kTransitionDuration * 1000), fade);
            // Connected first: an animation of a widget not yet mapped ends inside play.
            g_signal_connect(animation, "done",
                             G_CALLBACK(+[](AdwAnimation* a, gpointer) { g_object_unref(a); }),
                             nullptr);
            // The reference made by adw_timed_animation_new is not dropped here; the done handler
            // drops it.
            adw_animation_play(animation);
        }
    }
    // Timers that have fired or been invalidated are pruned before the new one is kept, so timers_
    // does not grow with each transition.
    std::erase_if(timers_, [](const std::shared_ptr<Timer>& timer) { return !timer->isValid(); });
    timers_.push_back(transition->finishAfter(kTransitionDuration));
}

// Each call makes a new dialog under the alert's key. If the dialog is closed unanswered while the
// alert is still presented, the alert is shown again with a fresh dialog.
void GtkPort::showAlert(const std::shared_ptr<AlertController>& alert) {
    adw_init();  // an alert may come before the window first shows
    auto dialog = std::make_unique<AlertDialog>(
        window_.get(), alert, alive_, [this](const std::shared_ptr<AlertController>& unanswered) {
            dialogs_.erase(unanswered.get());
            if (unanswered->presentingViewController()) showAlert(unanswered);
        });
    AlertDialog* shown = dialog.get();
    dialogs_[alert.get()] = std::move(dialog);
    // Content is set before presenting, so the dialog first shows with its text and views.
    updateAlert(*shown);
    gtk_window_present(shown->window());
}

void GtkPort::updateAlert(AlertDialog& dialog) {
    auto alert = dialog.alert();
    if (!alert) return;
    auto* messageDialog = dialog.messageDialog();
    // An empty heading hides its label; null is refused.
    adw_message_dialog_set_heading(messageDialog, alert->title().c_str());
    adw_message_dialog_set_body(messageDialog, alert->message().c_str());
    // Views put into the alert (an activity indicator) show below its text, in a row.
    auto view = alert->view();
    // With no subviews, the extra row is removed; otherwise a new row is built on every update.
    if (view->subviews().empty()) {
        dialog.setExtra(nullptr);
        return;
    }
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    for (const auto& subview : view->subviews()) {
        ViewPeer* peer = peerFor(*subview);
        // Each view's box leaves its old parent and loses its child frame, so that the row's box
        // layout places it at its own size.
        if (gtk_widget_get_parent(peer->box())) gtk_widget_unparent(peer->box());
        viewWidgetClearChildFrame(peer->box());
        viewWidgetSetSize(peer->box(), px(subview->frame().width()), px(subview->frame().height()));
        gtk_box_append(GTK_BOX(row), peer->box());
    }
    dialog.setExtra(row);
}

void GtkPort::closeAlert(const AlertController* alert) {
    auto it = dialogs_.find(alert);
    if (it == dialogs_.end()) return;
    if (GtkWidget* row = it->second->extra()) {
        // The alert's views leave the dialog with it.
        while (GtkWidget* child = gtk_widget_get_first_child(row)) {
            gtk_box_remove(GTK_BOX(row), child);
        }
    }
    dialogs_.erase(it);
}

std::shared_ptr<WebEngine> GtkPort::makeWebEngine(WebEngineClient& client) {
    // The web view's widget is the peer's to let go: once the page's view has gone, its peer
    // goes too, outside the call that ended it, instead of at the next change of the stack.
    std::weak_ptr<bool> alive = alive_;
    return std::shared_ptr<WebEngine>(new WebKitWebEngine(client), [alive, this](WebEngine* gone) {
        delete gone;
        RunLoop::main().dispatch([alive, this] {
            if (alive.lock()) dropStalePeers();
        });
    });
}

void GtkPort::openURL(const std::string& url, std::function<void(bool)> completion) {
    // A kiosk has no settings application of its own to open; other URLs go to the desktop.
    bool opens = url != kOpenSettingsURLString && url.find(':') != std::string::npos;
    if (opens) gtk_show_uri(window_.get(), url.c_str(), GDK_CURRENT_TIME);
    if (!completion) return;
    std::weak_ptr<bool> alive = alive_;
    // The completion always runs on a later pass, never inside openURL.
    RunLoop::main().dispatch([alive, opens, completion = std::move(completion)] {
        if (alive.lock()) completion(opens);
    });
}

void GtkPort::run() { source_.run(); }

void GtkPort::settle() {
    // The window's first show waits for the pages' filter, which compiles on a thread.
    while (firstShow_ == FirstShow::waiting) g_main_context_iteration(nullptr, TRUE);
    // Posted work, layout and drawing each may queue more; a few rounds settle it.
    for (int round = 0; round < 3; ++round) {
        // This loop does not block: it iterates only while GLib has something ready.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (window_) gtk_widget_queue_draw(GTK_WIDGET(window_.get()));
        if (RunLoop::main().nextDueIn() == 0) RunLoop::main().runOnce();
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

GtkWidget* GtkPort::widgetFor(const View& view) const {
    ViewPeer* peer = findPeer(view);
    return peer ? peer->widget() : nullptr;
}

// Null unless the view's box is drawable and inside the port's window. The bounds are shifted by
// the surface transform into the coordinates of the window's surface.
std::optional<ui::Rect> GtkPort::frameOnSurface(const View& view) const {
    ViewPeer* peer = findPeer(view);
    if (!peer || !window_ || !gtk_widget_is_drawable(peer->box())) return std::nullopt;
    GtkWidget* window = GTK_WIDGET(window_.get());
    if (gtk_widget_get_root(peer->box()) != GTK_ROOT(window)) return std::nullopt;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(peer->box(), window, &bounds)) return std::nullopt;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
    return ui::Rect{bounds.origin.x + sx, bounds.origin.y + sy, bounds.size.width,
                    bounds.size.height};
}

// Only unanswered dialogs are listed; an answered one can still sit in dialogs_.
std::vector<GtkWindow*> GtkPort::dialogs() const {
    std::vector<GtkWindow*> shown;
    for (const auto& [alert, dialog] : dialogs_) {
        if (!dialog->isAnswered()) shown.push_back(dialog->window());
    }
    return shown;
}

// Waits for the next after-paint of the window's frame clock and writes the shot there, giving up
// after 2 s.
Result<void> GtkPort::saveScreenshot(const std::string& path) const {
    if (!window_ || !gtk_widget_get_mapped(GTK_WIDGET(window_.get()))) {
        return failure("no window shows");
    }
    // Only right after the window has painted is its layout sure to be current: any change
    // (a label's text, a camera frame's size) queues a new one until the next frame.
    struct Shot {
        const GtkPort* port;
        const std::string& path;
        std::optional<Result<void>> result;
    } shot{this, path, std::nullopt};
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_.get()));
    if (!clock) return failure("the window does not paint");
    SignalConnection painted(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                 auto* shot = static_cast<Shot*>(data);
                                 // Only the first paint writes; any later paint before the
                                 // disconnect is ignored.
                                 if (!shot->result)
                                     shot->result = shot->port->writeScreenshot(shot->path);
                             }),
                             &shot);
    gtk_widget_queue_draw(GTK_WIDGET(window_.get()));
    bool late = false;
    guint deadline = g_timeout_add(
        2000, +[](gpointer data) { return *static_cast<bool*>(data) = true, G_SOURCE_REMOVE; },
        &late);
    while (!shot.result && !late) g_main_context_iteration(nullptr, TRUE);
    // A deadline that has fired has already removed itself.
    if (!late) g_source_remove(deadline);
    painted.disconnect();
    return shot.result.value_or(failure("the window did not paint within 2 s"));
}

Result<void> GtkPort::writeScreenshot(const std::string& path) const {
    // The windows' contents, without what the window manager or GTK draw around them.
    GtkWidget* main = gtk_window_get_child(window_.get());
    if (!main) return failure("the window is empty");
    int width = gtk_widget_get_width(main);
    int height = gtk_widget_get_height(main);
    if (width <= 0 || height <= 0) return failure("the window has no size yet");
    GtkSnapshot* snapshot = gtk_snapshot_new();
    // The window's own background lies under the views, as a person sees it.
    GdkRGBA white{1, 1, 1, 1};
    graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    gtk_snapshot_append_color(snapshot, &white, &all);
    // The content as it stands now, at the origin (not where the window puts it).
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), at;
    // If no point can be computed, the content is taken to be at the origin. For example, content
    // at (0, 37) within the window is shifted by (0, -37).
    if (!gtk_widget_compute_point(main, GTK_WIDGET(window_.get()), &origin, &at)) at = origin;
    gtk_snapshot_save(snapshot);
    graphene_point_t back = GRAPHENE_POINT_INIT(-at.x, -at.y);
    gtk_snapshot_translate(snapshot, &back);
    gtk_widget_snapshot_child(GTK_WIDGET(window_.get()), main, snapshot);
    gtk_snapshot_restore(snapshot);
    auto shown = dialogs();
    // Dialogs show over a 30% black dim, above the window's content.
    if (!shown.empty()) {
        GdkRGBA dim{0, 0, 0, 0.3f};
        gtk_snapshot_append_color(snapshot, &dim, &all);
    }
    // Each dialog whole (its own background and frame too), centred above the window.
    for (GtkWindow* dialog : shown) {
        GtkWidget* widget = GTK_WIDGET(dialog);
        int w = gtk_widget_get_width(widget);
        int h = gtk_widget_get_height(widget);
        // Unmapped or unsized dialogs are left out.
        if (w <= 0 || h <= 0 || !gtk_widget_get_mapped(widget)) continue;
        auto picture = adoptGRef(gtk_widget_paintable_new(widget));
        gtk_snapshot_save(snapshot);
        // For example, a 300×150 dialog over an 800×600 window lands at (250, 225).
        graphene_point_t centred = GRAPHENE_POINT_INIT(float(width - w) / 2, float(height - h) / 2);
        gtk_snapshot_translate(snapshot, &centred);
        gdk_paintable_snapshot(picture.get(), snapshot, w, h);
        gtk_snapshot_restore(snapshot);
    }
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) return failure("the window drew nothing");
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_.get()));
    // Rendered with the window's renderer at the content's size. The texture's reference is
    // adopted, and the node is freed right after.
    auto texture = adoptGRef(gsk_renderer_render_texture(renderer, node, &all));
    gsk_render_node_unref(node);
    // A null texture and a failed PNG write both give the same failure, naming the path.
    bool saved = texture && gdk_texture_save_to_png(texture.get(), path.c_str());
    if (!saved) return failure("the screenshot cannot be written to \"" + path + "\"");
    return {};
}

}  // namespace platform::gtk
