/*
 * Checks creating screens from storyboards and views from nibs through the application's interface
 * registry. SetUp registers scene "Setting" of storyboard "Main" as the initial scene. Its factory
 * makes a PageScreen with a view builder that creates the webView outlet. SetUp also registers a
 * "MyFooterView" nib whose factory builds a content view with two buttons and binds them to a
 * FooterView owner. Storyboard and Nib find only what the running application registered, and give
 * nullptr or an empty list otherwise.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WebView.h"

using namespace platform;
using namespace platform::ui;
using namespace platform::ui::test;

namespace {

// A page screen whose outlet the storyboard binds before its view has loaded.
class PageScreen : public ViewController {
public:
    std::shared_ptr<WebView> webView;
    bool hadOutletOnLoad = false;
    int loads = 0;

protected:
    // Records whether the outlet was already bound when viewDidLoad ran, and how often it ran.
    void viewDidLoad() override {
        ++loads;
        hadOutletOnLoad = webView != nullptr;
    }
};

// A view that fills itself from a nib whose owner it is.
class FooterView : public View {
public:
    std::shared_ptr<Button> btn1;
    std::shared_ptr<Button> btn2;
};

class StoryboardTest : public UiTest {
protected:
    void SetUp() override {
        auto& registry = app.interfaceRegistry();
        registry.registerScene("Main", "Setting", [] {
            auto screen = std::make_shared<PageScreen>();
            // The builder runs when the view is first loaded and sets the outlet before
            // viewDidLoad is called.
            screen->setViewBuilder([](ViewController& controller) {
                auto& page = static_cast<PageScreen&>(controller);
                auto view = std::make_shared<View>(Screen::main().bounds());
                page.webView = std::make_shared<WebView>(view->bounds());
                view->addSubview(page.webView);
                return view;
            });
            return screen;
        });
        registry.setInitialScene("Main", "Setting");
        registry.registerNib("MyFooterView", [](Responder* owner) {
            auto content = std::make_shared<View>(Rect{0, 0, 320, 60});
            auto one = std::make_shared<Button>(Rect{0, 0, 60, 60});
            auto two = std::make_shared<Button>(Rect{60, 0, 60, 60});
            content->addSubview(one);
            content->addSubview(two);
            // dynamic_cast gives null for a null owner or for one that is not a FooterView, so
            // only FooterView owners get outlets bound; the content is returned either way.
            if (auto* footer = dynamic_cast<FooterView*>(owner)) {
                footer->btn1 = one;
                footer->btn2 = two;
            }
            return std::vector<std::shared_ptr<Responder>>{content};
        });
    }
};

}  // namespace

TEST_F(StoryboardTest, AScenesFactoryMakesANewScreenWhoseOutletsAreBoundWhenItsViewLoads) {
    Storyboard main("Main");
    auto first = std::dynamic_pointer_cast<PageScreen>(main.instantiateViewController("Setting"));
    auto second = std::dynamic_pointer_cast<PageScreen>(main.instantiateViewController("Setting"));
    ASSERT_TRUE(first && second);
    // The factory runs on every instantiation, so each call yields a distinct screen.
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isViewLoaded());
    EXPECT_EQ(first->webView, nullptr);

    showMainWindow(first);
    EXPECT_TRUE(first->hadOutletOnLoad);
    EXPECT_TRUE(port.isOnScreen(*first->webView));
    // A later view() call does not load again, so loads stays 1.
    first->view();
    EXPECT_EQ(first->loads, 1);

    EXPECT_NE(std::dynamic_pointer_cast<PageScreen>(main.instantiateInitialViewController()),
              nullptr);
    // An unknown scene name or storyboard name yields nullptr.
    EXPECT_EQ(main.instantiateViewController("Camera"), nullptr);
    EXPECT_EQ(Storyboard("Other").instantiateViewController("Setting"), nullptr);
    EXPECT_EQ(Storyboard("Other").instantiateInitialViewController(), nullptr);
}

TEST_F(StoryboardTest, ANibBindsItsOwnersOutletsAndAMissingNibYieldsNothing) {
    auto footer = std::make_shared<FooterView>();
    auto objects = Nib("MyFooterView").instantiate(footer.get());
    ASSERT_EQ(objects.size(), 1u);
    auto content = std::dynamic_pointer_cast<View>(objects.front());
    ASSERT_NE(content, nullptr);
    EXPECT_NE(footer->btn1, nullptr);
    EXPECT_EQ(footer->btn1->superview(), content.get());
    EXPECT_EQ(footer->btn2->frame().minX(), 60);

    // An owner of another class gets nothing bound, the objects all the same.
    auto stranger = std::make_shared<View>();
    EXPECT_EQ(Nib("MyFooterView").instantiate(stranger.get()).size(), 1u);
    EXPECT_EQ(Nib("MyFooterView").instantiate().size(), 1u);

    auto none = std::make_shared<FooterView>();
    EXPECT_TRUE(Nib("ConnectDeviceView").instantiate(none.get()).empty());
    EXPECT_EQ(none->btn1, nullptr);
}

// A plain test with no UiTest fixture, so no Application exists and nothing is registered.
TEST(StoryboardWithoutApplicationTest, NothingIsMadeWithoutARunningApplication) {
    EXPECT_EQ(Storyboard("Main").instantiateViewController("Setting"), nullptr);
    EXPECT_TRUE(Nib("MyFooterView").instantiate().empty());
}
