#include "platform/gtk/GtkPort.h"

#include <adwaita.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/core/RunLoop.h"
#include "platform/gtk/Textures.h"
#include "platform/gtk/ViewWidget.h"
#include "platform/gtk/WebKitWebEngine.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace platform::gtk {

using namespace platform::ui;

namespace {

Error failure(std::string description) { return Error{0, std::move(description)}; }

int px(double points) { return static_cast<int>(std::lround(points)); }

// A box whose view left its superview but lives on: hidden in its old place (syncSubviews).
GQuark parkedQuark() {
    static GQuark quark = g_quark_from_static_string("bw-parked");
    return quark;
}

bool isParked(GtkWidget* box) { return g_object_get_qdata(G_OBJECT(box), parkedQuark()); }

void setParked(GtkWidget* box, bool parked) {
    g_object_set_qdata(G_OBJECT(box), parkedQuark(), parked ? GINT_TO_POINTER(1) : nullptr);
    if (parked) gtk_widget_set_visible(box, false);
}

std::string cssColor(const Color& color) {
    char text[64];
    std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", px(color.red * 255),
                  px(color.green * 255), px(color.blue * 255), color.alpha);
    return text;
}

std::string cssFont(const Font& font) {
    std::string css = "font-size:" + std::to_string(font.size()) + "px;";
    if (!font.isSystem()) css += "font-family:\"" + font.family() + "\";";
    return css;
}

// The system blue of the phone, which its buttons and bars take when nothing else is set.
constexpr Color kTintColor{0, 122.0 / 255, 1, 1};

double alignmentOf(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::center:
            return 0.5;
        case TextAlignment::right:
            return 1;
        default:
            return 0;
    }
}

// The characters of UTF-8 text, as the model counts positions.
std::size_t characterCount(const char* text, gssize bytes) {
    return static_cast<std::size_t>(
        g_utf8_strlen(text, bytes < 0 ? static_cast<gssize>(-1) : bytes));
}

}  // namespace

// What shows one view: its box (a ViewWidget at the view's frame), the widget of its class
// inside, and where its subviews go.
struct GtkPort::Node {
    enum class Kind { plain, label, button, textField, segments, image, spinner, scroll, web, bar };

    GtkPort* port = nullptr;
    const View* raw = nullptr;
    std::weak_ptr<View> view;
    Kind kind = Kind::plain;
    GtkWidget* box = nullptr;
    GtkWidget* content = nullptr;
    GtkWidget* childHost = nullptr;
    std::vector<GtkWidget*> segmentButtons;
    std::vector<GtkWidget*> layerPictures;
    std::vector<std::shared_ptr<CaptureVideoPreviewLayer>> previews;
    GtkWidget* backButton = nullptr;
    GtkWidget* titleLabel = nullptr;
    GtkWidget* deleteButton = nullptr;
    std::shared_ptr<Timer> animationTimer;
    const Image* shownFrame = nullptr;
    std::map<const Image*, GdkTexture*> textures;
    std::optional<std::size_t> pendingCursor;
    double pressX = 0;
    bool syncing = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    std::shared_ptr<View> lock() const { return view.lock(); }
    template <typename T>
    std::shared_ptr<T> as() const {
        return std::dynamic_pointer_cast<T>(view.lock());
    }

    ~Node() {
        *alive = false;
        if (animationTimer) animationTimer->invalidate();
        for (auto& preview : previews) preview->setFrameChangedHandler({});
        for (auto& [image, texture] : textures) g_object_unref(texture);
        for (GtkWidget* widget : {content, backButton, deleteButton}) {
            if (widget) g_signal_handlers_disconnect_by_data(widget, this);
        }
        for (GtkWidget* button : segmentButtons) g_signal_handlers_disconnect_by_data(button, this);
        if (content && kind == Kind::textField) {
            g_signal_handlers_disconnect_by_data(gtk_editable_get_delegate(GTK_EDITABLE(content)),
                                                 this);
        }
        if (content && kind == Kind::scroll) {
            auto* scrolled = GTK_SCROLLED_WINDOW(content);
            g_signal_handlers_disconnect_by_data(gtk_scrolled_window_get_hadjustment(scrolled),
                                                 this);
            g_signal_handlers_disconnect_by_data(gtk_scrolled_window_get_vadjustment(scrolled),
                                                 this);
        }
        if (content && kind == Kind::web) {
            if (gtk_widget_get_parent(content)) gtk_widget_unparent(content);
            g_object_unref(content);
        }
        if (box) {
            // The window's own child is let go through the window, which would keep it.
            if (GtkWidget* parent = gtk_widget_get_parent(box); parent && GTK_IS_WINDOW(parent)) {
                gtk_window_set_child(GTK_WINDOW(parent), nullptr);
            } else if (parent) {
                gtk_widget_unparent(box);
            }
            g_object_unref(box);
        }
    }
};

struct GtkPort::Dialog {
    std::weak_ptr<AlertController> alert;
    const View* alertView = nullptr;
    GtkWidget* dialog = nullptr;
    GtkWidget* extra = nullptr;
    bool answered = false;
    ~Dialog() {
        if (!dialog) return;
        g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                             this);
        if (!answered) gtk_window_destroy(GTK_WINDOW(dialog));
        g_object_unref(dialog);
    }
};

// GTK's signal handlers; each reaches the model through the calls a person's action makes.
struct GtkPort::Callbacks {
    static void buttonClicked(GtkButton*, Node* node) {
        auto button = node->as<Button>();
        if (button && button->isEnabled()) button->sendActions(ControlEvent::touchUpInside);
    }

    static void segmentToggled(GtkToggleButton* toggle, Node* node) {
        if (node->syncing || !gtk_toggle_button_get_active(toggle)) return;
        auto control = node->as<SegmentedControl>();
        if (!control || !control->isEnabled()) return;
        auto it =
            std::find(node->segmentButtons.begin(), node->segmentButtons.end(), GTK_WIDGET(toggle));
        int index = static_cast<int>(it - node->segmentButtons.begin());
        if (index == control->selectedSegmentIndex()) return;
        control->setSelectedSegmentIndex(index);
        control->sendActions(ControlEvent::valueChanged);
    }

    static void insertText(GtkEditable* editable, const char* text, int length, int* position,
                           Node* node) {
        if (node->syncing) return;
        g_signal_stop_emission_by_name(editable, "insert-text");
        auto field = node->as<TextField>();
        if (!field) return;
        std::string inserted = length < 0 ? std::string(text) : std::string(text, length);
        auto at = static_cast<std::size_t>(std::max(0, *position));
        node->pendingCursor = at + characterCount(inserted.c_str(), -1);
        if (!field->replaceCharacters({at, 0}, inserted)) node->pendingCursor.reset();
        *position = static_cast<int>(node->pendingCursor.value_or(at));
        node->pendingCursor.reset();
    }

    static void deleteText(GtkEditable* editable, int start, int end, Node* node) {
        if (node->syncing) return;
        g_signal_stop_emission_by_name(editable, "delete-text");
        auto field = node->as<TextField>();
        if (!field) return;
        auto from = static_cast<std::size_t>(std::max(0, start));
        std::size_t to = end < 0 ? field->length() : static_cast<std::size_t>(end);
        if (to <= from) return;
        node->pendingCursor = from;
        field->replaceCharacters({from, to - from}, "");
        node->pendingCursor.reset();
    }

    static void entryActivated(GtkEntry*, Node* node) {
        if (auto field = node->as<TextField>()) field->returnKeyPressed();
    }

    static void focusEntered(GtkEventControllerFocus*, Node* node) {
        if (node->syncing) return;
        auto field = node->as<TextField>();
        if (field && !field->isFirstResponder()) field->becomeFirstResponder();
    }

    static void focusLeft(GtkEventControllerFocus*, Node* node) {
        if (node->syncing) return;
        auto field = node->as<TextField>();
        if (field && field->isFirstResponder()) field->resignFirstResponder();
    }

    static void scrolled(GtkAdjustment*, Node* node) {
        if (node->syncing) return;
        auto scroll = node->as<ScrollView>();
        if (!scroll) return;
        auto* window = GTK_SCROLLED_WINDOW(node->content);
        Point offset{gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(window)),
                     gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(window))};
        node->syncing = true;
        scroll->setContentOffset(offset);
        node->syncing = false;
    }

    static void backClicked(GtkButton*, Node* node) {
        auto bar = node->lock();
        Application* app = Application::shared();
        if (!bar || !app) return;
        for (const auto& window : app->windows()) {
            auto nav =
                std::dynamic_pointer_cast<NavigationController>(window->rootViewController());
            if (nav && &nav->navigationBar() == bar.get() &&
                nav->navigationBar().showsBackButton()) {
                nav->popViewController(true);
                return;
            }
        }
    }

    // A row's delete button: shown by a swipe to the left or a right click, hidden by a tap
    // elsewhere on the row.
    static void rowPressDown(GtkGestureClick*, int, double x, double, Node* node) {
        node->pressX = x;
    }

    static void rowPressed(GtkGestureClick* gesture, int, double x, double, Node* node) {
        // A press that moved is a swipe, which the drag gesture takes.
        if (std::abs(x - node->pressX) > 10) return;
        unsigned button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
        auto cell = node->as<TableViewCell>();
        if (!cell) return;
        auto* table = dynamic_cast<TableView*>(cell->superview());
        if (!table) return;
        if (button == GDK_BUTTON_SECONDARY) {
            if (node->deleteButton && table->offersSwipeToDelete()) {
                gtk_widget_set_visible(node->deleteButton, TRUE);
            }
            return;
        }
        if (node->deleteButton && gtk_widget_get_visible(node->deleteButton)) {
            gtk_widget_set_visible(node->deleteButton, FALSE);
            return;
        }
        if (auto path = indexPathOf(*table, *cell); path && table->delegate.didSelectRow) {
            table->delegate.didSelectRow(*table, *path);
        }
    }

    static void rowSwiped(GtkGestureDrag*, double dx, double dy, Node* node) {
        auto cell = node->as<TableViewCell>();
        auto* table = cell ? dynamic_cast<TableView*>(cell->superview()) : nullptr;
        if (!table || !node->deleteButton) return;
        if (dx < -30 && std::abs(dy) < std::abs(dx) && table->offersSwipeToDelete()) {
            gtk_widget_set_visible(node->deleteButton, TRUE);
        } else if (dx > 30 && std::abs(dy) < std::abs(dx)) {
            gtk_widget_set_visible(node->deleteButton, FALSE);
        }
    }

    static void deleteClicked(GtkButton*, Node* node) {
        gtk_widget_set_visible(node->deleteButton, FALSE);
        auto cell = node->as<TableViewCell>();
        auto* table = cell ? dynamic_cast<TableView*>(cell->superview()) : nullptr;
        if (!table) return;
        if (auto path = indexPathOf(*table, *cell)) {
            auto keep = table->sharedSelf<TableView>();
            table->commitEditing(EditingStyle::deletion, *path);
        }
    }

    static std::optional<IndexPath> indexPathOf(TableView& table, const TableViewCell& cell) {
        for (int section = 0; section < table.numberOfSections(); ++section) {
            for (int row = 0; row < table.numberOfRows(section); ++row) {
                if (table.cellForRow({section, row}).get() == &cell) return IndexPath{section, row};
            }
        }
        return std::nullopt;
    }

    static void alertResponse(AdwMessageDialog*, const char* response, Dialog* dialog) {
        dialog->answered = true;
        auto alert = dialog->alert.lock();
        if (!alert) return;
        std::string id = response ? response : "";
        auto* port = static_cast<GtkPort*>(g_object_get_data(G_OBJECT(dialog->dialog), "bw-port"));
        std::weak_ptr<bool> alive = port->alive_;
        std::weak_ptr<AlertController> weak = alert;
        // The dialog finishes closing first; the model's dismissal then finds it gone.
        RunLoop::main().dispatch([alive, weak, id, port] {
            auto alert = weak.lock();
            if (!alive.lock() || !alert) return;
            char* end = nullptr;
            long index = std::strtol(id.c_str(), &end, 10);
            const auto& actions = alert->actions();
            if (end && *end == '\0' && !id.empty() && index >= 0 &&
                index < static_cast<long>(actions.size()) &&
                alert->pressAction(actions[static_cast<std::size_t>(index)])) {
                return;
            }
            // Closed without an answer (Escape, with no cancel button): it shows again.
            port->dialogs_.erase(alert.get());
            if (alert->presentingViewController()) port->showAlert(alert);
        });
    }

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
    if (!gtk_init_check()) return failure("no display can be opened (is DISPLAY set?)");
    adw_init();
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
    for (const auto& folder : options_.pageFolders) WebKitWebEngine::allowReading(folder);
}

GtkPort::~GtkPort() {
    *alive_ = false;
    for (auto& timer : timers_) timer->invalidate();
    dialogs_.clear();
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_window_destroy(window_);
        g_object_unref(window_);
    }
    nodes_.clear();
}

ui::Rect GtkPort::mainScreenBounds() const {
    if (window_) {
        int width = gtk_widget_get_width(GTK_WIDGET(window_));
        int height = gtk_widget_get_height(GTK_WIDGET(window_));
        if (auto model = modelWindow_.lock(); model && width > 0) return model->bounds();
        if (width > 0 && height > 0) return {0, 0, double(width), double(height)};
    }
    if (options_.kiosk) {
        GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
        if (auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0))) {
            GdkRectangle geometry;
            gdk_monitor_get_geometry(monitor, &geometry);
            g_object_unref(monitor);
            return {0, 0, double(geometry.width), double(geometry.height)};
        }
    }
    return {0, 0, options_.windowSize.width, options_.windowSize.height};
}

ui::Rect GtkPort::keyboardFrame() const {
    ui::Rect screen = mainScreenBounds();
    const double height = std::clamp(options_.keyboardHeight, 0.0, screen.height());
    return {screen.minX(), screen.maxY() - height, screen.width(), height};
}

bool GtkPort::hasFontFamily(const std::string& family) const {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), family.c_str()) == 0;
    }
    g_free(families);
    return found;
}

GtkPort::Node* GtkPort::findNode(const View& view) const {
    auto it = nodes_.find(&view);
    if (it == nodes_.end()) return nullptr;
    auto owner = it->second->view.lock();
    if (!owner || owner.get() != &view) return nullptr;
    return it->second.get();
}

GtkPort::Node* GtkPort::nodeFor(View& view) {
    if (Node* node = findNode(view)) return node;
    // A node for an address whose view has gone belongs to that view, not this one.
    nodes_.erase(&view);
    auto node = std::make_unique<Node>();
    node->port = this;
    node->raw = &view;
    node->view = view.sharedSelf<View>();
    node->box = viewWidgetNew();
    g_object_ref_sink(node->box);
    node->childHost = node->box;
    Node* made = node.get();
    nodes_[&view] = std::move(node);
    makeContent(*made, view);
    syncAll(*made, view);
    return made;
}

void GtkPort::dropStaleNodes() {
    std::erase_if(nodes_, [](const auto& entry) {
        auto owner = entry.second->view.lock();
        return !owner || owner.get() != entry.first;
    });
}

void GtkPort::makeContent(Node& node, View& view) {
    using Kind = Node::Kind;
    GtkWidget* content = nullptr;
    if (auto* web = dynamic_cast<WebView*>(&view)) {
        node.kind = Kind::web;
        if (auto* engine = dynamic_cast<WebKitWebEngine*>(web->engine()))
            content = engine->widget();
    } else if (dynamic_cast<NavigationBar*>(&view)) {
        node.kind = Kind::bar;
        content = gtk_center_box_new();
        gtk_widget_add_css_class(content, "bw-bar");
        node.backButton = gtk_button_new_with_label("\u2039 Back");
        node.titleLabel = gtk_label_new("");
        gtk_label_set_ellipsize(GTK_LABEL(node.titleLabel), PANGO_ELLIPSIZE_END);
        gtk_center_box_set_start_widget(GTK_CENTER_BOX(content), node.backButton);
        gtk_center_box_set_center_widget(GTK_CENTER_BOX(content), node.titleLabel);
        g_signal_connect(node.backButton, "clicked", G_CALLBACK(Callbacks::backClicked), &node);
    } else if (dynamic_cast<ScrollView*>(&view)) {
        node.kind = Kind::scroll;
        content = gtk_scrolled_window_new();
        node.childHost = viewWidgetNew();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(content), node.childHost);
        auto* scrolled = GTK_SCROLLED_WINDOW(content);
        g_signal_connect(gtk_scrolled_window_get_hadjustment(scrolled), "value-changed",
                         G_CALLBACK(Callbacks::scrolled), &node);
        g_signal_connect(gtk_scrolled_window_get_vadjustment(scrolled), "value-changed",
                         G_CALLBACK(Callbacks::scrolled), &node);
    } else if (dynamic_cast<Label*>(&view)) {
        node.kind = Kind::label;
        content = gtk_label_new("");
        gtk_label_set_wrap(GTK_LABEL(content), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(content), PANGO_WRAP_WORD_CHAR);
    } else if (dynamic_cast<Button*>(&view)) {
        node.kind = Kind::button;
        content = gtk_button_new_with_label("");
        gtk_widget_add_css_class(content, "flat");
        g_signal_connect(content, "clicked", G_CALLBACK(Callbacks::buttonClicked), &node);
    } else if (dynamic_cast<TextField*>(&view)) {
        node.kind = Kind::textField;
        content = gtk_entry_new();
        gtk_editable_set_width_chars(GTK_EDITABLE(content), 1);
        GtkEditable* editable = gtk_editable_get_delegate(GTK_EDITABLE(content));
        g_signal_connect(editable, "insert-text", G_CALLBACK(Callbacks::insertText), &node);
        g_signal_connect(editable, "delete-text", G_CALLBACK(Callbacks::deleteText), &node);
        g_signal_connect(content, "activate", G_CALLBACK(Callbacks::entryActivated), &node);
        GtkEventController* focus = gtk_event_controller_focus_new();
        g_signal_connect(focus, "enter", G_CALLBACK(Callbacks::focusEntered), &node);
        g_signal_connect(focus, "leave", G_CALLBACK(Callbacks::focusLeft), &node);
        gtk_widget_add_controller(content, focus);
    } else if (dynamic_cast<SegmentedControl*>(&view)) {
        node.kind = Kind::segments;
        content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_add_css_class(content, "linked");
        gtk_box_set_homogeneous(GTK_BOX(content), TRUE);
    } else if (dynamic_cast<ImageView*>(&view)) {
        node.kind = Kind::image;
        GdkPaintable* frames = framePaintableNew();
        content = gtk_picture_new_for_paintable(frames);
        g_object_unref(frames);
        gtk_picture_set_can_shrink(GTK_PICTURE(content), TRUE);
        gtk_picture_set_content_fit(GTK_PICTURE(content), GTK_CONTENT_FIT_CONTAIN);
    } else if (dynamic_cast<ActivityIndicatorView*>(&view)) {
        node.kind = Kind::spinner;
        content = gtk_spinner_new();
    }
    if (auto* cell = dynamic_cast<TableViewCell*>(&view)) offerRowDelete(node, *cell);
    if (!content) return;
    node.content = content;
    if (node.kind == Kind::web) {
        // The engine goes with its view, which may be before this node.
        g_object_ref(content);
        if (gtk_widget_get_parent(content)) gtk_widget_unparent(content);
    }
    gtk_widget_set_parent(content, node.box);
}

void GtkPort::offerRowDelete(Node& node, TableViewCell&) {
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    g_signal_connect(click, "pressed", G_CALLBACK(Callbacks::rowPressDown), &node);
    g_signal_connect(click, "released", G_CALLBACK(Callbacks::rowPressed), &node);
    gtk_widget_add_controller(node.box, GTK_EVENT_CONTROLLER(click));
    GtkGesture* drag = gtk_gesture_drag_new();
    g_signal_connect(drag, "drag-end", G_CALLBACK(Callbacks::rowSwiped), &node);
    gtk_widget_add_controller(node.box, GTK_EVENT_CONTROLLER(drag));
    node.deleteButton = gtk_button_new_with_label("Delete");
    gtk_widget_add_css_class(node.deleteButton, "bw-delete");
    gtk_widget_set_visible(node.deleteButton, FALSE);
    g_signal_connect(node.deleteButton, "clicked", G_CALLBACK(Callbacks::deleteClicked), &node);
}

void GtkPort::syncAll(Node& node, View& view) {
    gtk_widget_set_visible(node.box, !view.isHidden());
    gtk_widget_set_opacity(node.box, view.alpha());
    syncStyle(node, view);
    syncContent(node, view);
    syncLayers(node, view);
    syncSubviews(node, view);
    syncScroll(node, view);
}

void GtkPort::syncStyle(Node& node, View& view) {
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
        css << "border-radius:" << radius(CornerMask::minXMinY) << "px "
            << radius(CornerMask::maxXMinY) << "px " << radius(CornerMask::maxXMaxY) << "px "
            << radius(CornerMask::minXMaxY) << "px;";
    }
    css << "}";
    styles_.setStyle(node.box, css.str());
    gtk_widget_set_overflow(node.box, layer.masksToBounds() || layer.cornerRadius() > 0
                                          ? GTK_OVERFLOW_HIDDEN
                                          : GTK_OVERFLOW_VISIBLE);
}

void GtkPort::syncContent(Node& node, View& view) {
    using Kind = Node::Kind;
    node.syncing = true;
    switch (node.kind) {
        case Kind::label: {
            auto& label = static_cast<Label&>(view);
            gtk_label_set_text(GTK_LABEL(node.content), label.text().c_str());
            gtk_label_set_xalign(GTK_LABEL(node.content),
                                 float(alignmentOf(label.textAlignment())));
            gtk_label_set_justify(
                GTK_LABEL(node.content),
                label.textAlignment() == TextAlignment::center  ? GTK_JUSTIFY_CENTER
                : label.textAlignment() == TextAlignment::right ? GTK_JUSTIFY_RIGHT
                                                                : GTK_JUSTIFY_LEFT);
            styles_.setStyle(node.content, "&{color:" + cssColor(label.textColor()) + ";" +
                                               cssFont(label.font()) + "}");
            break;
        }
        case Kind::button: {
            auto& button = static_cast<Button&>(view);
            gtk_button_set_label(GTK_BUTTON(node.content), button.title().c_str());
            if (auto* label = gtk_button_get_child(GTK_BUTTON(node.content)); GTK_IS_LABEL(label)) {
                gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
            }
            gtk_widget_set_sensitive(node.content, button.isEnabled());
            Color color = button.titleColor().value_or(kTintColor);
            styles_.setStyle(node.content,
                             "&{color:" + cssColor(color) + ";" + cssFont(button.font()) + "}");
            break;
        }
        case Kind::textField: {
            auto& field = static_cast<TextField&>(view);
            auto* entry = GTK_ENTRY(node.content);
            if (field.text() != gtk_editable_get_text(GTK_EDITABLE(entry))) {
                gtk_editable_set_text(GTK_EDITABLE(entry), field.text().c_str());
                if (node.pendingCursor) {
                    gtk_editable_set_position(GTK_EDITABLE(entry), int(*node.pendingCursor));
                }
            }
            gtk_entry_set_visibility(entry, !field.isSecureTextEntry());
            gtk_entry_set_placeholder_text(entry, field.placeholder().c_str());
            gtk_widget_set_sensitive(node.content, field.isEnabled());
            styles_.setStyle(node.content, "&{" + cssFont(field.font()) + "}");
            // The keyboard follows the model: a field that took it has the focus, one that gave
            // it up loses it.
            bool focused =
                gtk_widget_has_focus(GTK_WIDGET(gtk_editable_get_delegate(GTK_EDITABLE(entry))));
            if (field.isFirstResponder() && !focused) {
                gtk_widget_grab_focus(node.content);
            } else if (!field.isFirstResponder() && focused) {
                if (auto* root = gtk_widget_get_root(node.content); GTK_IS_WINDOW(root)) {
                    gtk_window_set_focus(GTK_WINDOW(root), nullptr);
                }
            }
            break;
        }
        case Kind::segments: {
            auto& control = static_cast<SegmentedControl&>(view);
            const auto count = static_cast<std::size_t>(control.numberOfSegments());
            while (node.segmentButtons.size() > count) {
                GtkWidget* button = node.segmentButtons.back();
                g_signal_handlers_disconnect_by_data(button, &node);
                gtk_box_remove(GTK_BOX(node.content), button);
                node.segmentButtons.pop_back();
            }
            while (node.segmentButtons.size() < count) {
                GtkWidget* button = gtk_toggle_button_new();
                if (!node.segmentButtons.empty()) {
                    gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button),
                                                GTK_TOGGLE_BUTTON(node.segmentButtons.front()));
                }
                g_signal_connect(button, "toggled", G_CALLBACK(Callbacks::segmentToggled), &node);
                gtk_box_append(GTK_BOX(node.content), button);
                node.segmentButtons.push_back(button);
            }
            const auto& attributes = control.titleTextAttributes();
            std::string css = "&{";
            if (attributes.foregroundColor)
                css += "color:" + cssColor(*attributes.foregroundColor) + ";";
            if (attributes.font) css += cssFont(*attributes.font);
            css += "}";
            for (std::size_t i = 0; i < count; ++i) {
                GtkWidget* button = node.segmentButtons[i];
                gtk_button_set_label(GTK_BUTTON(button), control.titleForSegment(int(i)).c_str());
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button),
                                             int(i) == control.selectedSegmentIndex());
                styles_.setStyle(button, css);
            }
            // No segment chosen: a grouped toggle button cannot be switched off alone.
            if (control.selectedSegmentIndex() < 0) {
                for (GtkWidget* button : node.segmentButtons) {
                    gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), nullptr);
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
                }
                for (std::size_t i = 1; i < count; ++i) {
                    gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(node.segmentButtons[i]),
                                                GTK_TOGGLE_BUTTON(node.segmentButtons[0]));
                }
            }
            gtk_widget_set_sensitive(node.content, control.isEnabled());
            break;
        }
        case Kind::image: {
            auto& imageView = static_cast<ImageView&>(view);
            auto show = [&node](const Image* frame) {
                if (frame == node.shownFrame) return;
                node.shownFrame = frame;
                GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(node.content));
                if (!frame) {
                    framePaintableSetTexture(shown, nullptr);
                    return;
                }
                auto& texture = node.textures[frame];
                if (!texture) texture = textureFromImage(*frame);
                framePaintableSetTexture(shown, texture);
            };
            // Textures of pictures that no longer show go.
            for (auto it = node.textures.begin(); it != node.textures.end();) {
                bool kept = false;
                if (auto animated = imageView.animatedImage()) {
                    for (const auto& frame : animated->frames()) kept |= &frame.image == it->first;
                }
                kept |= imageView.image().get() == it->first;
                if (kept) {
                    ++it;
                } else {
                    if (node.shownFrame == it->first) node.shownFrame = nullptr;
                    g_object_unref(it->second);
                    it = node.textures.erase(it);
                }
            }
            show(imageView.shownImageAt(RunLoop::main().now()));
            if (node.animationTimer) node.animationTimer->invalidate();
            node.animationTimer.reset();
            if (imageView.animatedImage() && imageView.animatedImage()->frames().size() > 1) {
                std::weak_ptr<bool> alive = node.alive;
                Node* target = &node;
                node.animationTimer = Timer::scheduled(
                    ImageView::kMinimumFrameDelay, true,
                    [alive, target, show](Timer&) {
                        if (!alive.lock()) return;
                        if (auto owner = target->as<ImageView>()) {
                            show(owner->shownImageAt(RunLoop::main().now()));
                        }
                    },
                    kCommonRunLoopModes, RunLoop::main());
            }
            break;
        }
        case Kind::spinner: {
            auto& spinner = static_cast<ActivityIndicatorView&>(view);
            gtk_spinner_set_spinning(GTK_SPINNER(node.content), spinner.isAnimating());
            gtk_widget_set_visible(node.content,
                                   spinner.isAnimating() || !spinner.hidesWhenStopped());
            bool white = spinner.style() == ActivityIndicatorStyle::white ||
                         spinner.style() == ActivityIndicatorStyle::whiteLarge;
            styles_.setStyle(node.content,
                             std::string("&{color:") + (white ? "white" : "#8e8e93") + ";}");
            break;
        }
        case Kind::bar: {
            auto& bar = static_cast<NavigationBar&>(view);
            gtk_label_set_text(GTK_LABEL(node.titleLabel), bar.title().c_str());
            gtk_widget_set_visible(node.backButton, bar.showsBackButton());
            auto title = bar.titleTextAttributes();
            // The bar's look reaches its title and back button too.
            styles_.setStyle(
                node.content,
                "&{background-color:" +
                    cssColor(bar.barTintColor().value_or(Color::rgba(0.97, 0.97, 0.97))) +
                    ";}& label{font-weight:bold;" +
                    (title.foregroundColor ? "color:" + cssColor(*title.foregroundColor) + ";"
                                           : std::string()) +
                    (title.font ? cssFont(*title.font) : std::string()) +
                    "}& button, & button label{font-weight:normal;color:" +
                    cssColor(bar.tintColor().value_or(kTintColor)) + ";}");
            break;
        }
        default:
            break;
    }
    node.syncing = false;
}

void GtkPort::syncLayers(Node& node, View& view) {
    std::vector<std::shared_ptr<CaptureVideoPreviewLayer>> previews;
    std::vector<Rect> frames;
    for (const auto& layer : view.layer().sublayers()) {
        if (auto* video = dynamic_cast<VideoPreviewLayer*>(layer.get())) {
            previews.push_back(video->preview());
            frames.push_back(video->frame());
        }
    }
    if (previews != node.previews) {
        for (auto& preview : node.previews) preview->setFrameChangedHandler({});
        for (GtkWidget* picture : node.layerPictures) gtk_widget_unparent(picture);
        node.layerPictures.clear();
        node.previews = previews;
        GtkWidget* after = node.content;
        for (auto& preview : node.previews) {
            GdkPaintable* frames = framePaintableNew();
            GtkWidget* picture = gtk_picture_new_for_paintable(frames);
            g_object_unref(frames);
            gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
            gtk_widget_insert_after(picture, node.box, after);
            after = picture;
            node.layerPictures.push_back(picture);
            std::weak_ptr<CaptureVideoPreviewLayer> weak = preview;
            std::weak_ptr<bool> alive = node.alive;
            preview->setFrameChangedHandler([weak, alive, frames] {
                auto layer = weak.lock();
                if (!layer || !alive.lock() || !layer->currentFrame()) return;
                GdkTexture* texture = textureFromVideoFrame(layer->currentFrame());
                framePaintableSetTexture(frames, texture);
                g_object_unref(texture);
            });
        }
    }
    for (std::size_t i = 0; i < node.layerPictures.size(); ++i) {
        GtkWidget* picture = node.layerPictures[i];
        const Rect& frame = frames[i];
        viewWidgetSetChildFrame(picture, px(frame.minX()), px(frame.minY()), px(frame.width()),
                                px(frame.height()));
        GtkContentFit fit = GTK_CONTENT_FIT_CONTAIN;
        switch (node.previews[i]->videoGravity()) {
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

void GtkPort::syncSubviews(Node& node, View& view) {
    if (node.kind == Node::Kind::web) return;
    // What the host holds besides the subviews: the class's widget and the preview layers.
    std::vector<GtkWidget*> wanted;
    GtkWidget* after = node.childHost == node.box ? node.content : nullptr;
    if (node.childHost == node.box && !node.layerPictures.empty())
        after = node.layerPictures.back();
    for (const auto& subview : view.subviews()) {
        if (isAlertView(*subview)) continue;
        Node* child = nodeFor(*subview);
        wanted.push_back(child->box);
        if (gtk_widget_get_parent(child->box) != node.childHost) {
            if (gtk_widget_get_parent(child->box)) gtk_widget_unparent(child->box);
            gtk_widget_insert_after(child->box, node.childHost, after);
        } else if (gtk_widget_get_prev_sibling(child->box) != after) {
            gtk_widget_insert_after(child->box, node.childHost, after);
        }
        if (isParked(child->box)) {
            setParked(child->box, false);
            gtk_widget_set_visible(child->box, !subview->isHidden());
        }
        after = child->box;
        placeChild(node, view, *child, *subview);
    }
    // Boxes of views that left are parked hidden where they were while their views live (a
    // screen below the top comes back): a web view taken out of the window and put back leaves
    // one frame of its page mapped in the program for good, while a hidden one keeps its frames.
    for (GtkWidget* widget = gtk_widget_get_first_child(node.childHost); widget;) {
        GtkWidget* next = gtk_widget_get_next_sibling(widget);
        if (isViewWidget(widget) &&
            std::find(wanted.begin(), wanted.end(), widget) == wanted.end()) {
            setParked(widget, true);
        }
        widget = next;
    }
    if (node.deleteButton) {
        if (gtk_widget_get_parent(node.deleteButton) != node.box) {
            gtk_widget_set_parent(node.deleteButton, node.box);
        } else {
            gtk_widget_insert_before(node.deleteButton, node.box, nullptr);
        }
        Rect frame = view.frame();
        viewWidgetSetChildFrame(node.deleteButton, px(frame.width() - 88), 0, 88,
                                px(frame.height()));
    }
}

void GtkPort::placeChild(Node& parent, View& parentView, Node& child, View& childView) {
    Rect frame = childView.frame();
    double dx = 0, dy = 0;
    if (parent.kind == Node::Kind::scroll) {
        auto& scroll = static_cast<ScrollView&>(parentView);
        dx = scroll.contentInset().left;
        dy = scroll.contentInset().top;
    }
    viewWidgetSetSize(child.box, px(frame.width()), px(frame.height()));
    viewWidgetSetChildFrame(child.box, px(frame.minX() + dx), px(frame.minY() + dy),
                            px(frame.width()), px(frame.height()));
}

void GtkPort::syncScroll(Node& node, View& view) {
    if (node.kind != Node::Kind::scroll) return;
    auto& scroll = static_cast<ScrollView&>(view);
    EdgeInsets insets = scroll.contentInset();
    Size content = scroll.contentSize();
    Rect bounds = scroll.bounds();
    int width = px(std::max(content.width, 0.0) + insets.left + insets.right);
    int height = px(std::max(content.height, 0.0) + insets.top + insets.bottom);
    // A content smaller than the view leaves nothing to scroll, as on the phone.
    viewWidgetSetSize(node.childHost, std::max(width, 1), std::max(height, 1));
    node.syncing = true;
    auto* scrolled = GTK_SCROLLED_WINDOW(node.content);
    gtk_adjustment_set_value(gtk_scrolled_window_get_hadjustment(scrolled), bounds.minX());
    gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(scrolled), bounds.minY());
    node.syncing = false;
}

void GtkPort::viewChanged(View& view, ViewChange change, double) {
    if (auto dialog =
            std::find_if(dialogs_.begin(), dialogs_.end(),
                         [&](const auto& entry) { return entry.second->alertView == &view; });
        dialog != dialogs_.end()) {
        updateAlert(*dialog->second);
        return;
    }
    // Only views that show, or are on their way, have widgets.
    Node* node = findNode(view);
    if (!node) {
        if (change == ViewChange::frame) return;
        View* parent = view.superview();
        if (!parent || !findNode(*parent)) return;
        node = nodeFor(view);
    }
    switch (change) {
        case ViewChange::frame:
            if (View* parent = view.superview()) {
                if (Node* parentNode = findNode(*parent))
                    placeChild(*parentNode, *parent, *node, view);
            } else {
                viewWidgetSetSize(node->box, px(view.frame().width()), px(view.frame().height()));
            }
            if (node->deleteButton) syncSubviews(*node, view);
            break;
        case ViewChange::hidden:
            if (!dynamic_cast<Window*>(&view))
                gtk_widget_set_visible(node->box, !view.isHidden() && !isParked(node->box));
            break;
        case ViewChange::alpha:
            gtk_widget_set_opacity(node->box, view.alpha());
            break;
        case ViewChange::backgroundColor:
        case ViewChange::opaque:
            syncStyle(*node, view);
            break;
        case ViewChange::layer:
            syncStyle(*node, view);
            syncLayers(*node, view);
            break;
        case ViewChange::subviews:
            syncSubviews(*node, view);
            dropStaleNodes();
            break;
        case ViewChange::content:
            syncContent(*node, view);
            break;
        case ViewChange::scroll:
            if (!node->syncing) syncScroll(*node, view);
            break;
    }
}

void GtkPort::windowAllocated(int width, int height) {
    auto model = modelWindow_.lock();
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

void GtkPort::showMainWindow(Window& window) {
    Node* node = nodeFor(window);
    if (!window_) {
        window_ = GTK_WINDOW(gtk_window_new());
        g_object_ref(window_);
        gtk_window_set_title(window_, options_.title.c_str());
        gtk_window_set_default_size(window_, px(options_.windowSize.width),
                                    px(options_.windowSize.height));
        gtk_window_set_resizable(window_, TRUE);
        g_signal_connect(window_, "close-request", G_CALLBACK(Callbacks::windowCloseRequest), this);
        if (options_.kiosk) {
            gtk_window_set_decorated(window_, FALSE);
            gtk_window_fullscreen(window_);
        }
    }
    if (modelWindow_.lock().get() != &window) {
        modelWindow_ = window.sharedSelf<Window>();
        viewWidgetSetFlexible(node->box, true);
        viewWidgetSetAllocatedHandler(node->box, &Callbacks::rootAllocated, this);
        viewWidgetSetSize(node->box, px(window.frame().width()), px(window.frame().height()));
        if (gtk_widget_get_parent(node->box)) gtk_widget_unparent(node->box);
        gtk_window_set_child(window_, node->box);
    }
    // A window's hidden flag is the GtkWindow's, not its root widget's.
    gtk_widget_set_visible(node->box, TRUE);
    gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
    if (window.isKeyWindow()) gtk_window_present(window_);
}

void GtkPort::windowChanged(Window&) {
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
        gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    }
}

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
        if (Node* node = findNode(*transition->to()->view())) {
            GtkWidget* box = node->box;
            double target = transition->to()->view()->alpha();
            gtk_widget_set_opacity(box, 0);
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
            adw_animation_play(animation);
        }
    }
    std::erase_if(timers_, [](const std::shared_ptr<Timer>& timer) { return !timer->isValid(); });
    timers_.push_back(transition->finishAfter(kTransitionDuration));
}

void GtkPort::showAlert(const std::shared_ptr<AlertController>& alert) {
    auto dialog = std::make_unique<Dialog>();
    dialog->alert = alert;
    dialog->alertView = alert->view().get();
    const std::string& title = alert->title();
    const std::string& message = alert->message();
    dialog->dialog = adw_message_dialog_new(window_, title.empty() ? nullptr : title.c_str(),
                                            message.empty() ? nullptr : message.c_str());
    g_object_ref(dialog->dialog);
    g_object_set_data(G_OBJECT(dialog->dialog), "bw-port", this);
    gtk_window_set_modal(GTK_WINDOW(dialog->dialog), TRUE);
    auto* messageDialog = ADW_MESSAGE_DIALOG(dialog->dialog);
    const auto& actions = alert->actions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        std::string id = std::to_string(i);
        adw_message_dialog_add_response(messageDialog, id.c_str(), actions[i]->title().c_str());
        adw_message_dialog_set_response_enabled(messageDialog, id.c_str(), actions[i]->isEnabled());
        if (actions[i]->style() == AlertActionStyle::destructive) {
            adw_message_dialog_set_response_appearance(messageDialog, id.c_str(),
                                                       ADW_RESPONSE_DESTRUCTIVE);
        }
        if (actions[i]->style() == AlertActionStyle::cancel) {
            adw_message_dialog_set_close_response(messageDialog, id.c_str());
        } else if (!adw_message_dialog_get_default_response(messageDialog)) {
            adw_message_dialog_set_default_response(messageDialog, id.c_str());
        }
    }
    g_signal_connect(dialog->dialog, "response", G_CALLBACK(Callbacks::alertResponse),
                     dialog.get());
    Dialog* shown = dialog.get();
    dialogs_[alert.get()] = std::move(dialog);
    updateAlert(*shown);
    gtk_window_present(GTK_WINDOW(shown->dialog));
}

void GtkPort::updateAlert(Dialog& dialog) {
    auto alert = dialog.alert.lock();
    if (!alert) return;
    auto* messageDialog = ADW_MESSAGE_DIALOG(dialog.dialog);
    // An empty heading hides its label; null is refused.
    adw_message_dialog_set_heading(messageDialog, alert->title().c_str());
    adw_message_dialog_set_body(messageDialog, alert->message().c_str());
    // Views put into the alert (an activity indicator) show below its text, in a row.
    auto view = alert->view();
    if (view->subviews().empty()) {
        adw_message_dialog_set_extra_child(messageDialog, nullptr);
        dialog.extra = nullptr;
        return;
    }
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    for (const auto& subview : view->subviews()) {
        Node* node = nodeFor(*subview);
        if (gtk_widget_get_parent(node->box)) gtk_widget_unparent(node->box);
        viewWidgetClearChildFrame(node->box);
        viewWidgetSetSize(node->box, px(subview->frame().width()), px(subview->frame().height()));
        gtk_box_append(GTK_BOX(row), node->box);
    }
    adw_message_dialog_set_extra_child(messageDialog, row);
    dialog.extra = row;
}

void GtkPort::closeAlert(const AlertController* alert) {
    auto it = dialogs_.find(alert);
    if (it == dialogs_.end()) return;
    if (it->second->extra) {
        // The alert's views leave the dialog with it.
        while (GtkWidget* child = gtk_widget_get_first_child(it->second->extra)) {
            gtk_box_remove(GTK_BOX(it->second->extra), child);
        }
    }
    dialogs_.erase(it);
}

std::shared_ptr<WebEngine> GtkPort::makeWebEngine(WebEngineClient& client) {
    // The web view's widget is the node's to let go: once the page's view has gone, its node
    // goes too, outside the call that ended it, instead of at the next change of the stack.
    std::weak_ptr<bool> alive = alive_;
    return std::shared_ptr<WebEngine>(new WebKitWebEngine(client), [alive, this](WebEngine* gone) {
        delete gone;
        RunLoop::main().dispatch([alive, this] {
            if (alive.lock()) dropStaleNodes();
        });
    });
}

void GtkPort::openURL(const std::string& url, std::function<void(bool)> completion) {
    // A kiosk has no settings application of its own to open; other URLs go to the desktop.
    bool opens = url != kOpenSettingsURLString && url.find(':') != std::string::npos;
    if (opens) gtk_show_uri(window_, url.c_str(), GDK_CURRENT_TIME);
    if (!completion) return;
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().dispatch([alive, opens, completion = std::move(completion)] {
        if (alive.lock()) completion(opens);
    });
}

void GtkPort::run() { source_.run(); }

void GtkPort::settle() {
    // Posted work, layout and drawing each may queue more; a few rounds settle it.
    for (int round = 0; round < 3; ++round) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (window_) gtk_widget_queue_draw(GTK_WIDGET(window_));
        if (RunLoop::main().nextDueIn() == 0) RunLoop::main().runOnce();
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

GtkWidget* GtkPort::widgetFor(const View& view) const {
    Node* node = findNode(view);
    if (!node) return nullptr;
    return node->content && node->kind != Node::Kind::plain ? node->content : node->box;
}

std::optional<ui::Rect> GtkPort::frameOnSurface(const View& view) const {
    Node* node = findNode(view);
    if (!node || !window_ || !gtk_widget_is_drawable(node->box)) return std::nullopt;
    if (gtk_widget_get_root(node->box) != GTK_ROOT(window_)) return std::nullopt;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(node->box, GTK_WIDGET(window_), &bounds)) return std::nullopt;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
    return ui::Rect{bounds.origin.x + sx, bounds.origin.y + sy, bounds.size.width,
                    bounds.size.height};
}

std::vector<GtkWindow*> GtkPort::dialogs() const {
    std::vector<GtkWindow*> shown;
    for (const auto& [alert, dialog] : dialogs_) {
        if (!dialog->answered) shown.push_back(GTK_WINDOW(dialog->dialog));
    }
    return shown;
}

Result<void> GtkPort::saveScreenshot(const std::string& path) const {
    if (!window_ || !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
        return failure("no window shows");
    }
    // Only right after the window has painted is its layout sure to be current: any change
    // (a label's text, a camera frame's size) queues a new one until the next frame.
    struct Shot {
        const GtkPort* port;
        const std::string& path;
        std::optional<Result<void>> result;
    } shot{this, path, std::nullopt};
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_));
    if (!clock) return failure("the window does not paint");
    gulong painted =
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                             auto* shot = static_cast<Shot*>(data);
                             if (!shot->result)
                                 shot->result = shot->port->writeScreenshot(shot->path);
                         }),
                         &shot);
    gtk_widget_queue_draw(GTK_WIDGET(window_));
    bool late = false;
    guint deadline = g_timeout_add(
        2000, +[](gpointer data) { return *static_cast<bool*>(data) = true, G_SOURCE_REMOVE; },
        &late);
    while (!shot.result && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(deadline);
    g_signal_handler_disconnect(clock, painted);
    return shot.result.value_or(failure("the window did not paint within 2 s"));
}

Result<void> GtkPort::writeScreenshot(const std::string& path) const {
    // The windows' contents, without what the window manager or GTK draw around them.
    GtkWidget* main = gtk_window_get_child(window_);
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
    if (!gtk_widget_compute_point(main, GTK_WIDGET(window_), &origin, &at)) at = origin;
    gtk_snapshot_save(snapshot);
    graphene_point_t back = GRAPHENE_POINT_INIT(-at.x, -at.y);
    gtk_snapshot_translate(snapshot, &back);
    gtk_widget_snapshot_child(GTK_WIDGET(window_), main, snapshot);
    gtk_snapshot_restore(snapshot);
    auto shown = dialogs();
    if (!shown.empty()) {
        GdkRGBA dim{0, 0, 0, 0.3f};
        gtk_snapshot_append_color(snapshot, &dim, &all);
    }
    // Each dialog whole (its own background and frame too), centred above the window.
    for (GtkWindow* dialog : shown) {
        GtkWidget* widget = GTK_WIDGET(dialog);
        int w = gtk_widget_get_width(widget);
        int h = gtk_widget_get_height(widget);
        if (w <= 0 || h <= 0 || !gtk_widget_get_mapped(widget)) continue;
        GdkPaintable* picture = gtk_widget_paintable_new(widget);
        gtk_snapshot_save(snapshot);
        graphene_point_t centred = GRAPHENE_POINT_INIT(float(width - w) / 2, float(height - h) / 2);
        gtk_snapshot_translate(snapshot, &centred);
        gdk_paintable_snapshot(picture, snapshot, w, h);
        gtk_snapshot_restore(snapshot);
        g_object_unref(picture);
    }
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) return failure("the window drew nothing");
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &all);
    gsk_render_node_unref(node);
    bool saved = texture && gdk_texture_save_to_png(texture, path.c_str());
    if (texture) g_object_unref(texture);
    if (!saved) return failure("the screenshot cannot be written to \"" + path + "\"");
    return {};
}

}  // namespace platform::gtk
