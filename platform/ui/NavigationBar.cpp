/*
 * Resolves each bar property from the bar's own value first and the application's shared
 * appearance second. Title and back button are read from the owning navigation controller's stack
 * at call time, so nothing about the stack is stored here.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

namespace platform::ui {

namespace {
const NavigationBarAppearance* sharedAppearance() {
    Application* app = Application::shared();
    // Without an application the fallbacks are empty, so only the bar's own values apply.
    return app ? &app->navigationBarAppearance() : nullptr;
}
}  // namespace

NavigationBar::NavigationBar(NavigationController& owner) : owner_(owner) {}

std::optional<Color> NavigationBar::tintColor() const {
    if (own_.tintColor) return own_.tintColor;
    const auto* appearance = sharedAppearance();
    return appearance ? appearance->tintColor : std::nullopt;
}

void NavigationBar::setTintColor(std::optional<Color> color) {
    // Stores even an equal value and always notifies; null clears the own value, so the appearance
    // applies again.
    own_.tintColor = color;
    notifyChanged(ViewChange::content);
}

std::optional<Color> NavigationBar::barTintColor() const {
    if (own_.barTintColor) return own_.barTintColor;
    const auto* appearance = sharedAppearance();
    return appearance ? appearance->barTintColor : std::nullopt;
}

void NavigationBar::setBarTintColor(std::optional<Color> color) {
    own_.barTintColor = color;
    notifyChanged(ViewChange::content);
}

TextAttributes NavigationBar::titleTextAttributes() const {
    TextAttributes attributes = own_.titleTextAttributes;
    if (const auto* appearance = sharedAppearance()) {
        // Merges field by field: an own font with no own colour takes the appearance's colour.
        if (!attributes.foregroundColor) {
            attributes.foregroundColor = appearance->titleTextAttributes.foregroundColor;
        }
        if (!attributes.font) attributes.font = appearance->titleTextAttributes.font;
    }
    return attributes;
}

void NavigationBar::setTitleTextAttributes(TextAttributes attributes) {
    own_.titleTextAttributes = std::move(attributes);
    notifyChanged(ViewChange::content);
}

std::string NavigationBar::title() const {
    auto top = owner_.topViewController();
    return top ? top->title() : std::string();
}

bool NavigationBar::showsBackButton() const { return owner_.viewControllers().size() > 1; }

}  // namespace platform::ui
