/*
 * Makes fonts: the system font at any size, and a named family only when the shared application's
 * port reports having it.
 */
#include "platform/ui/Font.h"

#include "platform/ui/Application.h"
#include "platform/ui/Port.h"

namespace platform::ui {

Font Font::system(double size) { return Font({}, size); }

std::optional<Font> Font::named(const std::string& family, double size) {
    Application* app = Application::shared();
    if (family.empty() || !app || !app->port().hasFontFamily(family)) return std::nullopt;
    return Font(family, size);
}

}  // namespace platform::ui
