#pragma once
// Storyboards and nibs as code: a registry, held by the application, from a
// storyboard's scene identifier to a factory that builds the screen (and binds
// its outlets, through ViewController::setViewBuilder), and from a nib's name
// to a factory that builds its top-level objects and binds the owner's
// outlets. The application registers its scenes and nibs at start-up; both
// ports use the same registry.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Export.h"
#include "platform/ui/Responder.h"

namespace platform::ui {

class ViewController;

class BW_EXPORT InterfaceRegistry {
public:
    using SceneFactory = std::function<std::shared_ptr<ViewController>()>;
    // Builds the nib's top-level objects; binds outlets of the owner when it
    // is of the class the nib expects (the owner may be null).
    using NibFactory = std::function<std::vector<std::shared_ptr<Responder>>(Responder* owner)>;

    void registerScene(const std::string& storyboard, const std::string& identifier,
                       SceneFactory factory);
    // The storyboard no longer has the scene (as a build without that screen).
    void removeScene(const std::string& storyboard, const std::string& identifier);
    void setInitialScene(const std::string& storyboard, const std::string& identifier);
    void registerNib(const std::string& name, NibFactory factory);

    const SceneFactory* scene(const std::string& storyboard, const std::string& identifier) const;
    std::optional<std::string> initialScene(const std::string& storyboard) const;
    const NibFactory* nib(const std::string& name) const;

private:
    std::map<std::pair<std::string, std::string>, SceneFactory> scenes_;
    std::map<std::string, std::string> initialScenes_;
    std::map<std::string, NibFactory> nibs_;
};

// A storyboard of the running application's registry, by name ("Main").
class BW_EXPORT Storyboard {
public:
    explicit Storyboard(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // A new screen; null for an identifier the storyboard does not have (or
    // when no application runs).
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier) const;
    std::shared_ptr<ViewController> instantiateInitialViewController() const;

private:
    std::string name_;
};

// A nib of the running application's registry, by name.
class BW_EXPORT Nib {
public:
    explicit Nib(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // New top-level objects with the owner's outlets bound; nothing for a nib
    // that is not registered (or when no application runs).
    std::vector<std::shared_ptr<Responder>> instantiate(Responder* owner = nullptr) const;

private:
    std::string name_;
};

}  // namespace platform::ui
