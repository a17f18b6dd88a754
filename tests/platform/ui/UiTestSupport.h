#pragma once
// A headless application per test, a main window with a navigation
// controller, and screens that write their life cycle into one log.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/headless/HeadlessPort.h"

namespace platform::ui::test {

using Log = std::vector<std::string>;

// Writes "name:event" for each step of its life cycle; an animated one ends in "+".
class RecordingController : public ViewController {
public:
    RecordingController(std::string name, std::shared_ptr<Log> log)
        : name_(std::move(name)), log_(std::move(log)) {}
    const std::string& name() const { return name_; }

protected:
    void viewDidLoad() override { write("didLoad", false); }
    void viewWillAppear(bool animated) override { write("willAppear", animated); }
    void viewDidAppear(bool animated) override { write("didAppear", animated); }
    void viewWillDisappear(bool animated) override { write("willDisappear", animated); }
    void viewDidDisappear(bool animated) override { write("didDisappear", animated); }

private:
    void write(const std::string& event, bool animated) {
        log_->push_back(name_ + ":" + event + (animated ? "+" : ""));
    }
    std::string name_;
    std::shared_ptr<Log> log_;
};

class UiTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingController> screen(const std::string& name) {
        return std::make_shared<RecordingController>(name, log);
    }
    // A shown key window whose root is a navigation controller over the root screen.
    // A window shown before goes first.
    void showMainWindow(std::shared_ptr<ViewController> root) {
        if (window) window->setHidden(true);
        nav = std::make_shared<NavigationController>(std::move(root));
        window = std::make_shared<Window>(Screen::main().bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    // The log since the last call.
    Log take() { return std::exchange(*log, {}); }
    static void runFor(double seconds) { RunLoop::main().runFor(seconds); }

    HeadlessPort port;
    Application app{port};
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<Window> window;
};

}  // namespace platform::ui::test
