/*
 * Pushes a scene from the "Main" storyboard onto the navigation stack that holds the given screen.
 * It answers null when the screen is on no stack, when a PushFrom::top caller is not the top
 * screen, or when the identifier is unknown.
 */
#include "breathward/SceneNavigation.h"

#include "breathward/MainStoryboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace breathward {

using namespace platform::ui;

std::shared_ptr<ViewController> pushMainScene(ViewController& from, const std::string& identifier,
                                              bool animated, PushFrom pushFrom) {
    auto navigation = from.navigationController();
    if (!navigation) return nullptr;
    if (pushFrom == PushFrom::top && navigation->topViewController().get() != &from) return nullptr;
    auto screen = Storyboard(kMainStoryboard).instantiateViewController(identifier);
    if (!screen) return nullptr;
    navigation->pushViewController(screen, animated);
    return screen;
}

}  // namespace breathward
