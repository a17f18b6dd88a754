#include "platform/gtk/StyleSheet.h"

#include <vector>

#include "platform/glib/GRefPtr.h"

namespace platform::gtk {

struct StyleSheet::Looks {
    struct Look {
        std::string className;
        int widgets = 0;
    };
    std::string base;
    std::map<std::string, Look> byRules;
    int nextNumber = 0;
    int loads = 0;
    GRefPtr<GtkCssProvider> provider = adoptGRef(gtk_css_provider_new());

    void load() {
        std::string css = base;
        for (const auto& [rules, look] : byRules) {
            std::string selector = "." + look.className;
            for (char c : rules) {
                if (c == '&') {
                    css += selector;
                } else {
                    css += c;
                }
            }
        }
        gtk_css_provider_load_from_data(provider.get(), css.c_str(),
                                        static_cast<gssize>(css.size()));
        ++loads;
    }

    // The class of the look, counted for one more widget.
    const std::string& take(const std::string& rules) {
        auto found = byRules.find(rules);
        if (found == byRules.end()) {
            // Looks that no widget has go with this load, so the sheet stays as small as what
            // shows.
            std::erase_if(byRules, [](const auto& entry) { return entry.second.widgets == 0; });
            found =
                byRules.emplace(rules, Look{"bw-look-" + std::to_string(++nextNumber), 0}).first;
            load();
        }
        ++found->second.widgets;
        return found->second.className;
    }

    void release(const std::string& rules) {
        if (auto found = byRules.find(rules); found != byRules.end()) --found->second.widgets;
    }
};

// What a widget holds of the sheet: the rules of its look, released when the widget goes.
struct StyleSheet::Held {
    std::weak_ptr<Looks> looks;
    std::string rules;
    std::string className;
    ~Held() {
        if (auto shared = looks.lock()) shared->release(rules);
    }
};

namespace {

GQuark heldQuark() {
    static GQuark quark = g_quark_from_static_string("bw-style-sheet-look");
    return quark;
}

}  // namespace

StyleSheet::StyleSheet(std::string baseRules) : looks_(std::make_shared<Looks>()) {
    looks_->base = std::move(baseRules);
    looks_->load();
    // Above the theme and the application's own sheets: the model's frames and colours decide.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                               GTK_STYLE_PROVIDER(looks_->provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_USER);
}

StyleSheet::~StyleSheet() {
    gtk_style_context_remove_provider_for_display(gdk_display_get_default(),
                                                  GTK_STYLE_PROVIDER(looks_->provider.get()));
}

void StyleSheet::setStyle(GtkWidget* widget, const std::string& rules) {
    auto* held = static_cast<Held*>(g_object_get_qdata(G_OBJECT(widget), heldQuark()));
    if (held && held->rules == rules && !held->looks.expired()) return;
    std::string className = looks_->take(rules);
    if (held) gtk_widget_remove_css_class(widget, held->className.c_str());
    gtk_widget_add_css_class(widget, className.c_str());
    // Replacing the data releases the look the widget had.
    g_object_set_qdata_full(G_OBJECT(widget), heldQuark(), new Held{looks_, rules, className},
                            [](gpointer data) { delete static_cast<Held*>(data); });
}

std::size_t StyleSheet::lookCount() const {
    std::size_t count = 0;
    for (const auto& [rules, look] : looks_->byRules) count += look.widgets > 0;
    return count;
}

int StyleSheet::loadCount() const { return looks_->loads; }

}  // namespace platform::gtk
