/*
 * Tests what launching the application sets up, through the ScreenTest fixture's launch(), port,
 * app and delegate. It checks a single key window whose navigation controller holds only the home
 * screen, the home web view loading the copied home page, the navigation bar colours, how
 * AppDelegate::shared() follows the running application, the console lines launch writes, and
 * image assets looked up by name. Most tests call launch() before inspecting state, while the
 * asset checks read appContext without launching. EmptyBundleTest repeats the asset and launch
 * checks with an empty bundle resource path.
 */
#include <gtest/gtest.h>

#include "ScreenTestSupport.h"
#include "breathward/Assets.h"
#include "breathward/StartApplication.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;

namespace {

class StartUpTest : public ScreenTest {};

// A bundle with no pages and no images.
class EmptyBundleTest : public ScreenTest {
protected:
    // With an empty path there is no bundle to copy pages or images from, yet launch must still
    // reach a home screen.
    std::string bundleResourcePath() const override { return ""; }
};

}  // namespace

TEST_F(StartUpTest, TheWindowShowsTheNavigationControllerWithTheHomeScreenAndItsPage) {
    launch();
    auto windows = port.windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], delegate->window);
    EXPECT_TRUE(windows[0]->isKeyWindow());
    auto navigation =
        std::dynamic_pointer_cast<NavigationController>(windows[0]->rootViewController());
    ASSERT_NE(navigation, nullptr);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    auto home = homeScreen();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(navigation->topViewController(), home);
    EXPECT_TRUE(home->prefersStatusBarHidden());
    EXPECT_TRUE(navigation->isNavigationBarHidden()) << "page screens hide the bar";

    ASSERT_NE(home->webView, nullptr);
    EXPECT_TRUE(port.isOnScreen(*home->webView));
    // The page is loaded from the copy under tmp/www in the home path, not from the bundle, and
    // read access is granted to exactly that file.
    std::string url = fileURLFromPath(homePath() + "/tmp/www/home.html").value();
    EXPECT_EQ(home->webView->url(), url);
    EXPECT_EQ(page(*home->webView).readAccessURL(), url);
    EXPECT_FALSE(home->webView->scrollView().bounces());
    // The pages were copied before the first screen asked for one.
    EXPECT_EQ(readFile(homePath() + "/tmp/www/home.html"),
              readFile(bundleResourcePath() + "/www/home.html"));
    EXPECT_EQ(page(*home->webView).finishedLoadCount(), 1);
    EXPECT_TRUE(pageData(*home->webView).has_value()) << "the loaded page got its data";
}

TEST_F(StartUpTest, EveryNavigationBarTakesTheApplicationsLook) {
    launch();
    const auto& appearance = app->navigationBarAppearance();
    const Color white = Color::white();
    // The blue is RGB 56, 78, 157 over 255 and fully opaque; the application-wide appearance and
    // the launched controller's bar must both carry the same colours.
    const Color blue = Color::rgba(56.0 / 255, 78.0 / 255, 157.0 / 255, 1.0);
    EXPECT_EQ(appearance.tintColor, white);
    EXPECT_EQ(appearance.barTintColor, blue);
    EXPECT_EQ(appearance.titleTextAttributes.foregroundColor, white);
    auto& bar = port.navigationController()->navigationBar();
    EXPECT_EQ(bar.tintColor(), white);
    EXPECT_EQ(bar.barTintColor(), blue);
    EXPECT_EQ(bar.titleTextAttributes().foregroundColor, white);
}

TEST_F(StartUpTest, TheSharedDelegateIsTheRunningApplicationsAppDelegate) {
    EXPECT_EQ(AppDelegate::shared(), nullptr) << "before launch the application has no delegate";
    launch();
    EXPECT_EQ(AppDelegate::shared(), delegate);

    // Another kind of delegate is no AppDelegate.
    app->setDelegate(std::make_shared<ApplicationDelegate>());
    EXPECT_EQ(AppDelegate::shared(), nullptr);
    // The delegate is restored before the reset, so the last null comes from the application being
    // gone and not from the foreign delegate.
    app->setDelegate(delegate);
    app.reset();
    EXPECT_EQ(AppDelegate::shared(), nullptr) << "no application runs";
}

TEST_F(StartUpTest, LaunchWritesItsStepsThenTheHomePagesData) {
    launch();
    auto lines = consoleLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "copyFolders");
    EXPECT_EQ(lines[1], homePath() + "/tmp/www");
    EXPECT_EQ(lines[2], "copyFiles " + homePath() + "/tmp/www");
    // The "Profile" image becomes the pages' photo while there is no profile photo.
    EXPECT_EQ(lines[3], "deleteFile " + appContext->temporaryPath() + "www/profile/profile.jpg");
    EXPECT_EQ(lines[4], "no data");
    ASSERT_EQ(lines.size(), 6u);
    // The sixth line echoes the last script run in the home page, prefixed with "jsAction: ".
    EXPECT_EQ(lines[5], "jsAction: " + page(*homeScreen()->webView).scripts().back());
}

TEST_F(StartUpTest, AssetsComeFromTheBundleByName) {
    // Assets come straight from the bundle through appContext, so no launch is needed.
    auto profile = imageAsset(*appContext, "Profile");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->width(), 512);
    auto focus = imageAsset(*appContext, "CameraFocus");
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->height(), 960);
    auto loading = animatedImageAsset(*appContext, "circle-loading-gif");
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->width(), 128);
    EXPECT_GT(loading->frames().size(), 1u);

    EXPECT_FALSE(imageAsset(*appContext, "NoSuchImage"));
    // A name that imageAsset accepts is still refused by animatedImageAsset.
    EXPECT_FALSE(animatedImageAsset(*appContext, "Profile")) << "a PNG is no animation";
}

TEST_F(EmptyBundleTest, WithoutABundleThereAreNoAssetsAndNoPhotoForThePages) {
    EXPECT_FALSE(imageAsset(*appContext, "Profile"));
    EXPECT_FALSE(animatedImageAsset(*appContext, "circle-loading-gif"));
    launch();
    EXPECT_NE(homeScreen(), nullptr);
    // The profile path is joined to temporaryPath() without a separator, so that path must already
    // end in one.
    EXPECT_FALSE(std::filesystem::exists(appContext->temporaryPath() + "www/profile/profile.jpg"));
}
