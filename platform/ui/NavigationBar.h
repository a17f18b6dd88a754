#pragma once
// The bar of a navigation controller: the top screen's title and, below the
// root, a back button; its colours come from the bar itself or, where it sets
// none, from the application's appearance for every bar.

#include <optional>
#include <string>

#include "platform/core/Export.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

class NavigationController;

struct NavigationBarAppearance {
    std::optional<Color> tintColor;     // the back button
    std::optional<Color> barTintColor;  // the bar's background
    TextAttributes titleTextAttributes;
};

class BW_EXPORT NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    explicit NavigationBar(NavigationController& owner);

    // The bar's own value, or else the application's appearance.
    std::optional<Color> tintColor() const;
    void setTintColor(std::optional<Color> color);
    std::optional<Color> barTintColor() const;
    void setBarTintColor(std::optional<Color> color);
    TextAttributes titleTextAttributes() const;
    void setTitleTextAttributes(TextAttributes attributes);

    // What the bar shows: the top screen's title, and a back button when a
    // screen lies below the top one.
    std::string title() const;
    bool showsBackButton() const;

private:
    NavigationController& owner_;
    NavigationBarAppearance own_;
};

}  // namespace platform::ui
