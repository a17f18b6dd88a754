#pragma once
// The port's one style sheet on the display: its own rules, and one CSS class per distinct
// look that views ask for. Views with the same look share its class, so changing a label's
// text, or showing a screen made before, parses no CSS; a look that is new loads the sheet
// again, without the looks that no widget has any more.
//
//     StyleSheet sheet("bwview { background: none; }");
//     sheet.setStyle(label, "& { color: red; }");  // & stands for the widget

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "platform/core/Export.h"

namespace platform::gtk {

class BW_EXPORT StyleSheet {
public:
    explicit StyleSheet(std::string baseRules);
    // Takes the sheet off the display; widgets that outlive it keep a class with no rules.
    ~StyleSheet();
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;

    // Gives the widget the look (rules in which "&" is the widget's selector), in place of the
    // one it had from here. The look goes from the sheet when its last widget goes.
    void setStyle(GtkWidget* widget, const std::string& rules);

    // For tests: the looks that widgets have, and the times the sheet was parsed.
    std::size_t lookCount() const;
    int loadCount() const;

private:
    struct Looks;
    struct Held;
    std::shared_ptr<Looks> looks_;
};

}  // namespace platform::gtk
