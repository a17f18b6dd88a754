/*
 * Runs the ScreenTest harness around each test. SetUp makes a throw-away root named for the
 * process and test, writes a config that authorises the camera and microphone plus the fixture's
 * settingsText, then builds the AppContext from the fixture's bundle and audio input and an
 * Application on the headless port. TearDown releases these in reverse, drains blocks still
 * queued, unpins the clock and the time zone, and deletes the root. The helpers drive the main run
 * loop in virtual time and reach the port's pages, links and storyboard.
 */
#include "ScreenTestSupport.h"

#include <unistd.h>

#include <fstream>

#include "breathward/StartApplication.h"
#include "platform/core/Date.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/media/Image.h"
#include "platform/ui/Storyboard.h"

namespace breathward::test {

namespace fs = std::filesystem;

void ScreenTest::SetUp() {
    // Benchmarks use the harness outside any test.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep concurrent runs and different tests out of each other's
    // folders; without a running test, the name is "outside-a-test".
    root = fs::temp_directory_path() / ("bw-screens-" + std::to_string(::getpid()) + "-" +
                                        (test ? test->name() : "outside-a-test"));
    // Clears anything left from an earlier run under the same name.
    fs::remove_all(root);
    fs::create_directories(root);
    fs::path configFile = root / "breathward.conf";
    writeFile(configFile,
              "# screen test settings\n"
              "camera_authorization = authorized\n"
              "microphone_authorization = authorized\n" +
                  settingsText());
    // The home folder, the bundle, the config, a lookup that answers every name with nothing, and
    // the fixture's audio input.
    auto made = AppContext::make({(root / "home").string(), bundleResourcePath(), configFile,
                                  [](const std::string&) { return std::optional<std::string>(); },
                                  audioInput()});
    // A failure here stops SetUp, and gtest then skips the test body.
    ASSERT_TRUE(made) << made.error().description;
    appContext = std::move(made.value());
    app = std::make_unique<platform::ui::Application>(port);
}

// Releases the delegate before the application, and the application before draining the loop.
void ScreenTest::TearDown() {
    delegate.reset();
    app.reset();
    // Blocks still posted run now, with no application, instead of in the next test.
    runFor(0);
    // The context outlives the drain, so blocks run then can still reach it.
    appContext.reset();
    platform::WallClock::unpin();
    platform::DateFormatter::resetDeviceTimeZone();
    // Removal errors are dropped so that teardown never throws.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::string ScreenTest::bundleResourcePath() const { return BW_TEST_BUNDLE; }

void ScreenTest::setAuthorization(platform::MediaType mediaType,
                                  platform::AuthorizationStatus status) {
    appContext->cameras()->forceAuthorization(mediaType, status);
}

void ScreenTest::launch() {
    delegate = startApplication(*app, appContext);
    runFor(0);
}

void ScreenTest::runFor(double seconds) { platform::RunLoop::main().runFor(seconds); }

void ScreenTest::runPastTransition() {
    // The extra 0.01 s makes sure anything due exactly at the end of the transition has run.
    runFor(platform::ui::HeadlessPort::kTransitionDuration + 0.01);
}

void ScreenTest::storeProfile(const std::string& text) { defaults().set("ProfileSetting", text); }

void ScreenTest::writeProfilePhoto() {
    // An 8×8 RGB image, saved as JPEG at quality 1.0.
    auto image = platform::Image::make(8, 8, platform::Image::PixelFormat::rgb);
    ASSERT_TRUE(image) << image.error().description;
    auto jpeg = image->jpegData(1.0);
    ASSERT_TRUE(jpeg) << jpeg.error().description;
    writeFile(homePath() + "/Documents/profile/profile.jpg",
              std::string(jpeg->begin(), jpeg->end()));
}

void ScreenTest::writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ScreenTest::readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::shared_ptr<HomeViewController> ScreenTest::homeScreen() const {
    auto screens = stack();
    // The home screen is at the bottom of the stack; this is null when the stack is empty or
    // another screen is there.
    return screens.empty() ? nullptr : std::dynamic_pointer_cast<HomeViewController>(screens[0]);
}

void ScreenTest::registerStandIn(const std::string& identifier) {
    // The factory keeps its own copy of the identifier and makes a new StandInScreen each time.
    app->interfaceRegistry().registerScene(
        "Main", identifier, [identifier] { return std::make_shared<StandInScreen>(identifier); });
}

void ScreenTest::removeScene(const std::string& identifier) {
    app->interfaceRegistry().removeScene("Main", identifier);
}

platform::ui::ScriptedWebEngine& ScreenTest::page(platform::ui::WebView& webView) const {
    auto* engine = port.page(webView);
    // Throws rather than returning null, so a missing page fails the test at once.
    if (!engine) throw std::logic_error("the web view has no page");
    return *engine;
}

std::optional<platform::json::Value> ScreenTest::pageData(platform::ui::WebView& webView,
                                                          const std::string& function) const {
    auto argument = page(webView).lastArgument(function);
    if (!argument) return std::nullopt;
    return platform::json::parse(*argument);
}

platform::ui::ScriptedWebEngine::Outcome ScreenTest::followLink(platform::ui::WebView& webView,
                                                                std::optional<std::string> url) {
    auto outcome = port.followLink(webView, std::move(url));
    // Records a failure and reports `cancelled`, so the test carries on; the loop runs only after
    // a link that was followed.
    if (!outcome) {
        ADD_FAILURE() << "the link cannot be followed: " << outcome.error().description;
        return platform::ui::ScriptedWebEngine::Outcome::cancelled;
    }
    runFor(0);
    return outcome.value();
}

}  // namespace breathward::test
