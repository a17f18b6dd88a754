/*
 * Shows a NavigationBar as a GtkCenterBox with a back button at the start and a title in the
 * centre. The peer holds references to both widgets so that update can reach them again. update
 * sets the title, shows or hides the button, and writes one CSS rule for the bar, its labels and
 * its button. A click goes to backClicked, which finds the navigation controller that owns this
 * bar and pops it.
 */
#include "platform/gtk/NavigationBarPeer.h"

#include "platform/gtk/StyleSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace platform::gtk {

using namespace platform::ui;

NavigationBarPeer::NavigationBarPeer(View& view, StyleSheet& styles)
    : ViewPeer(view, styles),
      backButton_(gtk_button_new_with_label("\u2039 Back")),
      titleLabel_(gtk_label_new("")) {
    GtkWidget* bar = gtk_center_box_new();
    gtk_widget_add_css_class(bar, "bw-bar");
    // A title too long for the centre is cut with an ellipsis at its end.
    gtk_label_set_ellipsize(GTK_LABEL(titleLabel_.get()), PANGO_ELLIPSIZE_END);
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar), backButton_.get());
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), titleLabel_.get());
    // The peer is passed as user data, so the static backClicked receives it as its second
    // argument.
    backClicked_ = SignalConnection(backButton_.get(), "clicked", G_CALLBACK(backClicked), this);
    setContent(bar);
}

void NavigationBarPeer::backClicked(GtkButton*, NavigationBarPeer* peer) {
    // If the view has gone or no application exists, the click does nothing.
    auto bar = peer->view();
    Application* app = Application::shared();
    if (!bar || !app) return;
    // The bar is matched by address against each window's root navigation controller. The pop
    // happens only while the model still says the back button shows.
    for (const auto& window : app->windows()) {
        auto nav = std::dynamic_pointer_cast<NavigationController>(window->rootViewController());
        if (nav && &nav->navigationBar() == bar.get() && nav->navigationBar().showsBackButton()) {
            nav->popViewController(true);
            return;
        }
    }
}

void NavigationBarPeer::update(View& view) {
    auto& bar = static_cast<NavigationBar&>(view);
    gtk_label_set_text(GTK_LABEL(titleLabel_.get()), bar.title().c_str());
    gtk_widget_set_visible(backButton_.get(), bar.showsBackButton());
    // With no bar tint the background falls back to a light grey. Labels are made bold, which also
    // reaches the button's label, so a later selector resets the button and its label to normal
    // weight in the tint colour.
    auto title = bar.titleTextAttributes();
    // The bar's look reaches its title and back button too.
    styles_.setStyle(content(),
                     "&{background-color:" +
                         cssColor(bar.barTintColor().value_or(Color::rgba(0.97, 0.97, 0.97))) +
                         ";}& label{font-weight:bold;" +
                         (title.foregroundColor ? "color:" + cssColor(*title.foregroundColor) + ";"
                                                : std::string()) +
                         (title.font ? cssFont(*title.font) : std::string()) +
                         "}& button, & button label{font-weight:normal;color:" +
                         cssColor(bar.tintColor().value_or(kTintColor)) + ";}");
}

}  // namespace platform::gtk
