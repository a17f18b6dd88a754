/*
 * Checks the order of view-controller life-cycle calls. Screens come from screen(name) as
 * RecordingControllers that append entries such as "b:willAppear" to a shared log. take() returns
 * that log and empties it, and runFor advances the headless port's clock so animated transitions
 * finish on demand. Expected entries of animated changes carry a trailing +, except didLoad. The
 * tests cover stack changes, overlapping animations, release of popped screens, modal
 * presentation, replacing a window's root, the navigation bar, the application delegate and URL
 * opening, and that a HeadlessPort with its Application leaves nothing pending behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "UiTestSupport.h"
#include "platform/ui/NavigationController.h"

using namespace platform;
using namespace platform::ui;
using namespace platform::ui::test;

namespace {

constexpr double kAnimation = HeadlessPort::kTransitionDuration;

class LifeCycleTest : public UiTest {
protected:
    // root, a, b on the stack, b showing; the log empty.
    void showThreeScreens() {
        // Pushes without animation so every appearance call happens synchronously, then take()
        // discards them; each call replaces the fixture's root, a and b with fresh screens.
        root = screen("root");
        a = screen("a");
        b = screen("b");
        showMainWindow(root);
        nav->pushViewController(a, false);
        nav->pushViewController(b, false);
        take();
    }
    std::shared_ptr<RecordingController> root, a, b;
};

}  // namespace

TEST_F(LifeCycleTest, TheRootAppearsWhenTheWindowShowsAndItsViewLoadsOnce) {
    root = screen("root");
    showMainWindow(root);
    // The view loads lazily, right before the first willAppear.
    EXPECT_EQ(take(), (Log{"root:didLoad", "root:willAppear", "root:didAppear"}));
    auto view = root->view();
    EXPECT_EQ(root->view(), view);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(port.isOnScreen(*view));
    EXPECT_EQ(port.topViewController(), root);
    // The root reports the fixture's nav as its navigation controller.
    EXPECT_EQ(root->navigationController(), nav);
}

TEST_F(LifeCycleTest, StackChangesRunTheLifeCycleAtOnceOrWhenTheAnimationEnds) {
    // will holds the entries logged as soon as change returns, did those logged once the
    // transition has finished, and stack the screen names left afterwards.
    struct Case {
        const char* name;
        std::function<void(bool animated)> change;
        Log will;  // at once
        Log did;   // once shown
        std::vector<std::string> stack;
    };
    const std::vector<Case> cases = {
        {"push",
         [this](bool animated) { nav->pushViewController(screen("c"), animated); },
         {"c:didLoad", "b:willDisappear", "c:willAppear"},
         {"b:didDisappear", "c:didAppear"},
         {"root", "a", "b", "c"}},
        {"pop",
         [this](bool animated) { nav->popViewController(animated); },
         {"b:willDisappear", "a:willAppear"},
         {"b:didDisappear", "a:didAppear"},
         {"root", "a"}},
        {"pop to root",
         [this](bool animated) { nav->popToRootViewController(animated); },
         {"b:willDisappear", "root:willAppear"},
         {"b:didDisappear", "root:didAppear"},
         {"root"}},
    };
    // Builds the expected animated log by appending + to every entry but didLoad; for example
    // {"c:didLoad", "b:willDisappear"} becomes {"c:didLoad", "b:willDisappear+"}.
    auto mark = [](Log log, bool animated) {
        if (animated) {
            for (auto& entry : log) {
                if (entry.find("didLoad") == std::string::npos) entry += "+";
            }
        }
        return log;
    };
    for (const auto& c : cases) {
        for (bool animated : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (animated ? " animated" : " not animated"));
            // Each of the six runs starts from a fresh three-screen stack, so one case's leftovers
            // cannot leak into the next.
            showThreeScreens();
            c.change(animated);
            std::vector<std::string> stack;
            for (const auto& controller : port.navigationStack()) {
                stack.push_back(std::static_pointer_cast<RecordingController>(controller)->name());
            }
            EXPECT_EQ(stack, c.stack);  // the stack changes at once in both cases
            ASSERT_FALSE(port.transitions().empty());
            EXPECT_EQ(port.transitions().back().animated, animated);
            if (animated) {
                EXPECT_EQ(take(), mark(c.will, true));
                // Splitting the duration into 0.9 and then 0.1 checks that the did entries arrive
                // exactly when the full animation time has passed, not earlier.
                runFor(kAnimation * 0.9);
                EXPECT_TRUE(take().empty());
                runFor(kAnimation * 0.1);
                EXPECT_EQ(take(), mark(c.did, true));
            } else {
                // Without animation, the will and did entries all arrive synchronously, in that
                // order.
                Log all = c.will;
                all.insert(all.end(), c.did.begin(), c.did.end());
                EXPECT_EQ(take(), all);
            }
        }
    }
}

TEST_F(LifeCycleTest, ANewChangeFinishesTheOneStillAnimatingFirst) {
    showThreeScreens();
    nav->pushViewController(screen("c"), true);
    // Starting the pop while the push animates first completes the push, so its did entries are
    // logged before the pop's will entries, and only the pop is left to finish after kAnimation.
    nav->popViewController(true);
    EXPECT_EQ(take(), (Log{"c:didLoad", "b:willDisappear+", "c:willAppear+", "b:didDisappear+",
                           "c:didAppear+", "c:willDisappear+", "b:willAppear+"}));
    runFor(kAnimation);
    EXPECT_EQ(take(), (Log{"c:didDisappear+", "b:didAppear+"}));
}

TEST_F(LifeCycleTest, APoppedScreenLeavesTheStackAndIsReleasedOnceShown) {
    showThreeScreens();
    std::weak_ptr<RecordingController> leaving = b;
    // With the fixture's reference dropped, leaving.lock() still succeeds while the pop animates,
    // and expiry after kAnimation shows that nothing holds the screen once its transition ends.
    b.reset();
    EXPECT_EQ(nav->popViewController(true), leaving.lock());
    EXPECT_EQ(leaving.lock()->navigationController(), nullptr);
    runFor(kAnimation);
    EXPECT_TRUE(leaving.expired());
    // A stack of one keeps its root; a screen already on a stack is not pushed again.
    nav->popToRootViewController(false);
    // Popping a one-screen stack returns nullptr and keeps the root.
    EXPECT_EQ(nav->popViewController(false), nullptr);
    nav->pushViewController(root, false);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(LifeCycleTest, PresentingAndDismissingOverTheFullScreen) {
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "not animated");
        showThreeScreens();
        const std::string plus = animated ? "+" : "";
        auto modal = screen("modal");
        // The completion runs after the did entries, once the transition ends, as the expected log
        // below shows.
        ASSERT_TRUE(b->present(modal, animated, [&] { log->push_back("presented"); }));
        EXPECT_EQ(b->presentedViewController(), modal);
        // The modal's presentingViewController is nav rather than b, the screen present was called
        // on.
        EXPECT_EQ(modal->presentingViewController(), nav);
        runFor(kAnimation);
        EXPECT_EQ(take(), (Log{"modal:didLoad", "b:willDisappear" + plus, "modal:willAppear" + plus,
                               "b:didDisappear" + plus, "modal:didAppear" + plus, "presented"}));
        // The covered screen is off screen until the dismissal.
        EXPECT_FALSE(port.isOnScreen(*b->view()));
        EXPECT_TRUE(port.isOnScreen(*modal->view()));

        modal->dismiss(animated, [&] { log->push_back("dismissed"); });
        // The covered view is back on screen as soon as the dismissal starts, before its animation
        // ends.
        EXPECT_TRUE(port.isOnScreen(*b->view()));
        runFor(kAnimation);
        EXPECT_EQ(take(), (Log{"modal:willDisappear" + plus, "b:willAppear" + plus,
                               "modal:didDisappear" + plus, "b:didAppear" + plus, "dismissed"}));
        EXPECT_EQ(b->presentedViewController(), nullptr);
        EXPECT_FALSE(port.isOnScreen(*modal->view()));
    }
}

TEST_F(LifeCycleTest, APresentationOverTheScreenLeavesThePresenterAsItIs) {
    showThreeScreens();
    auto sheet = screen("sheet");
    // With overFullScreen, b stays on screen, so b gets no disappear or appear entries on either
    // side.
    sheet->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    ASSERT_TRUE(b->present(sheet, false));
    EXPECT_EQ(take(), (Log{"sheet:didLoad", "sheet:willAppear", "sheet:didAppear"}));
    EXPECT_TRUE(port.isOnScreen(*b->view()));
    b->dismiss(false);
    EXPECT_EQ(take(), (Log{"sheet:willDisappear", "sheet:didDisappear"}));
}

TEST_F(LifeCycleTest, RefusedPresentationsRunNoCompletionAndADismissalOfNothingRunsItsAtOnce) {
    showThreeScreens();
    int completions = 0;
    ASSERT_TRUE(b->present(screen("first"), false));
    // Already presenting: refused, also through another screen of the stack.
    EXPECT_FALSE(a->present(screen("second"), false, [&] { ++completions; }));
    // After this b presents nothing, so the animated dismissal below has nothing to dismiss.
    b->dismiss(false);
    // A screen in no window has nowhere to present.
    auto loose = screen("loose");
    EXPECT_FALSE(loose->present(screen("third"), false, [&] { ++completions; }));
    EXPECT_EQ(completions, 0);
    b->dismiss(true, [&] { ++completions; });
    // With nothing presented, the completion of an animated dismissal has already run
    // synchronously, without any runFor.
    EXPECT_EQ(completions, 1);
}

TEST_F(LifeCycleTest, ReplacingTheRootOfAShownWindow) {
    root = screen("root");
    showMainWindow(root);
    take();
    auto other = screen("other");
    // The old root's disappearance is logged in full before the new root loads, all synchronously.
    window->setRootViewController(other);
    EXPECT_EQ(take(), (Log{"root:willDisappear", "root:didDisappear", "other:didLoad",
                           "other:willAppear", "other:didAppear"}));
    EXPECT_FALSE(port.isOnScreen(*root->view()));
}

TEST_F(LifeCycleTest, TheBarShowsTheTopTitleABackButtonAndTheSharedLook) {
    // Appearance set on the application before the screens are shown becomes the bar's initial
    // look.
    app.navigationBarAppearance().tintColor = Color::white();
    app.navigationBarAppearance().barTintColor = Color::rgba(56 / 255.0, 78 / 255.0, 157 / 255.0);
    app.navigationBarAppearance().titleTextAttributes.foregroundColor = Color::white();
    showThreeScreens();
    b->setTitle("メール設定");
    NavigationBar& bar = nav->navigationBar();
    EXPECT_EQ(bar.title(), "メール設定");
    EXPECT_TRUE(bar.showsBackButton());
    EXPECT_EQ(bar.tintColor(), Color::white());
    EXPECT_EQ(bar.barTintColor(), Color::rgba(56 / 255.0, 78 / 255.0, 157 / 255.0));
    EXPECT_EQ(bar.titleTextAttributes().foregroundColor, Color::white());
    // A setter on the bar overrides the shared appearance for this bar.
    bar.setTintColor(Color::black());
    EXPECT_EQ(bar.tintColor(), Color::black());

    ASSERT_TRUE(port.tapBackButton());
    runFor(kAnimation);
    EXPECT_EQ(port.topViewController(), a);
    EXPECT_EQ(port.transitions().back().kind, Transition::Kind::pop);
    EXPECT_TRUE(port.transitions().back().animated);
    nav->popToRootViewController(false);
    EXPECT_FALSE(bar.showsBackButton());
    EXPECT_FALSE(port.tapBackButton());
}

TEST_F(LifeCycleTest, HidingTheBarGivesTheScreenTheWholeWindow) {
    showThreeScreens();
    const Rect screenBounds = Screen::main().bounds();
    // With the bar showing, b's view is the screen height less NavigationBar::kHeight.
    EXPECT_EQ(b->view()->frame().height(), screenBounds.height() - NavigationBar::kHeight);
    nav->setNavigationBarHidden(true, true);
    EXPECT_TRUE(nav->navigationBar().isHidden());
    EXPECT_EQ(b->view()->frame(), Rect(0, 0, screenBounds.width(), screenBounds.height()));
    const auto& changes = port.animatedChanges();
    // An animated hide is recorded as a hidden change on the bar lasting kBarAnimationDuration.
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
        return change.view == &nav->navigationBar() && change.change == ViewChange::hidden &&
               change.duration == NavigationController::kBarAnimationDuration;
    }));
    EXPECT_FALSE(port.tapBackButton());
    std::size_t before = changes.size();
    nav->setNavigationBarHidden(false, false);
    EXPECT_FALSE(nav->navigationBar().isHidden());
    // A show without animation records no animated change.
    EXPECT_EQ(port.animatedChanges().size(), before);
}

TEST_F(LifeCycleTest, TheApplicationLaunchesThroughItsDelegateAndOpensTheSettings) {
    struct Delegate : ApplicationDelegate {
        std::vector<std::string> calls;
        bool didFinishLaunching(Application&) override {
            calls.push_back("launched");
            return true;
        }
        void willTerminate(Application&) override { calls.push_back("terminating"); }
    };
    EXPECT_TRUE(app.launch());  // without a delegate
    auto delegate = std::make_shared<Delegate>();
    app.setDelegate(delegate);
    EXPECT_TRUE(app.launch());
    app.terminate();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launched", "terminating"}));

    std::optional<bool> opened;
    app.open(kOpenSettingsURLString, [&](bool ok) { opened = ok; });
    app.open("app-settings:");
    // The constant and the literal are both recorded as "app-settings:".
    EXPECT_EQ(port.openedURLs(), (std::vector<std::string>{"app-settings:", "app-settings:"}));
    EXPECT_FALSE(opened);
    // The open completion is deferred to the run loop: it has not run when open returns, and it
    // runs on runFor(0).
    runFor(0);
    EXPECT_EQ(opened, true);
}

TEST(HeadlessPortTest, EachPortAndApplicationLeaveNothingBehind) {
    // Remembers the main run loop's clock mode, so the test can check that it is restored and can
    // put it back itself at the end.
    const bool wasVirtual = RunLoop::main().isVirtual();
    auto log = std::make_shared<Log>();
    std::weak_ptr<RecordingController> leftover;
    {
        HeadlessPort port;
        Application app(port);
        EXPECT_EQ(Application::shared(), &app);
        EXPECT_TRUE(RunLoop::main().isVirtual());
        auto nav = std::make_shared<NavigationController>(
            std::make_shared<RecordingController>("root", log));
        auto window = std::make_shared<Window>(Screen::main().bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto pushed = std::make_shared<RecordingController>("pushed", log);
        leftover = pushed;
        // The push is left animating when the scope closes, so it is still pending when the port
        // and application are destroyed.
        nav->pushViewController(pushed, true);  // still animating when the test ends
    }
    // Destroying the port and application clears Application::shared, restores the clock mode and
    // releases the pushed screen.
    EXPECT_EQ(Application::shared(), nullptr);
    EXPECT_EQ(RunLoop::main().isVirtual(), wasVirtual);
    EXPECT_TRUE(leftover.expired());
    // Drops the entries from inside the scope, so only calls made after the objects were destroyed
    // would show.
    log->clear();
    RunLoop::main().useVirtualClock();
    // Runs a virtual second; an empty log shows the interrupted transition left no pending
    // callbacks.
    RunLoop::main().runFor(1);
    if (!wasVirtual) RunLoop::main().useRealClock();
    EXPECT_TRUE(log->empty());
}
