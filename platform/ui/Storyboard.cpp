/*
 * Holds the application's maps of scene and nib factories and looks factories up for Storyboard
 * and Nib, which go through the registry of Application::shared() on every call instead of keeping
 * one. Registering under an existing key replaces the earlier factory. A lookup answers null for a
 * missing key or an empty function, and the wrappers turn that, or the lack of a running
 * application, into a null screen or no objects.
 */
#include "platform/ui/Storyboard.h"

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

void InterfaceRegistry::registerScene(const std::string& storyboard, const std::string& identifier,
                                      SceneFactory factory) {
    // Scenes are keyed by the pair of storyboard and identifier, so the same identifier in two
    // storyboards names two separate scenes.
    scenes_.insert_or_assign({storyboard, identifier}, std::move(factory));
}

void InterfaceRegistry::removeScene(const std::string& storyboard, const std::string& identifier) {
    scenes_.erase({storyboard, identifier});
}

void InterfaceRegistry::setInitialScene(const std::string& storyboard,
                                        const std::string& identifier) {
    initialScenes_.insert_or_assign(storyboard, identifier);
}

void InterfaceRegistry::registerNib(const std::string& name, NibFactory factory) {
    nibs_.insert_or_assign(name, std::move(factory));
}

const InterfaceRegistry::SceneFactory* InterfaceRegistry::scene(
    const std::string& storyboard, const std::string& identifier) const {
    auto it = scenes_.find({storyboard, identifier});
    // An entry that holds an empty function counts as absent, so callers can invoke whatever
    // pointer they get back.
    return it == scenes_.end() || !it->second ? nullptr : &it->second;
}

std::optional<std::string> InterfaceRegistry::initialScene(const std::string& storyboard) const {
    auto it = initialScenes_.find(storyboard);
    if (it == initialScenes_.end()) return std::nullopt;
    return it->second;
}

const InterfaceRegistry::NibFactory* InterfaceRegistry::nib(const std::string& name) const {
    auto it = nibs_.find(name);
    return it == nibs_.end() || !it->second ? nullptr : &it->second;
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(
    const std::string& identifier) const {
    Application* app = Application::shared();
    if (!app) return nullptr;
    const auto* factory = app->interfaceRegistry().scene(name_, identifier);
    return factory ? (*factory)() : nullptr;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    Application* app = Application::shared();
    if (!app) return nullptr;
    auto identifier = app->interfaceRegistry().initialScene(name_);
    // The initial scene goes through the same lookup as any other identifier, so an initial
    // identifier whose scene was removed yields null.
    return identifier ? instantiateViewController(*identifier) : nullptr;
}

std::vector<std::shared_ptr<Responder>> Nib::instantiate(Responder* owner) const {
    Application* app = Application::shared();
    if (!app) return {};
    const auto* factory = app->interfaceRegistry().nib(name_);
    return factory ? (*factory)(owner) : std::vector<std::shared_ptr<Responder>>{};
}

}  // namespace platform::ui
