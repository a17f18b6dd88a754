// The measurement screen on the headless port: whole tests driven by the
// tester's tones, the orders in which the callback queue may deliver the
// library's answers, the exits, the alerts, the camera and the photo.

#include <gtest/gtest.h>

#include <filesystem>

#include "MeasureTestSupport.h"
#include "Sensing/DeviceController.h"
#include "platform/ui/Window.h"

using namespace breathward;
using namespace breathward::test;
using namespace platform::ui;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Keys heard first in most tests. Once the tester has had them, the connect overlay hides and the
// face frame shows.
constexpr const char* kReadyKeys = "ABC";

// The screens on the stack, by kind.
std::vector<std::string> stackKinds(const std::vector<std::shared_ptr<ViewController>>& stack) {
    // Any screen that is none of the three kinds becomes "?", so an unexpected screen still shows
    // up in a failed comparison.
    std::vector<std::string> kinds;
    for (const auto& screen : stack) {
        if (std::dynamic_pointer_cast<HomeViewController>(screen)) {
            kinds.push_back("Home");
        } else if (std::dynamic_pointer_cast<CameraViewController>(screen)) {
            kinds.push_back("Camera");
        } else if (std::dynamic_pointer_cast<ResultViewController>(screen)) {
            kinds.push_back("Result");
        } else {
            kinds.push_back("?");
        }
    }
    return kinds;
}

using Kinds = std::vector<std::string>;

// Asks the sensing library itself about the device type the camera screen uses. This is
// independent of the screen's own nDeviceStatus.
sensing::DeviceStatus testerStatus() {
    return sensing::DeviceController::getDeviceStatus(CameraViewController::kDeviceType, "");
}

// The lines that follow the test's road, in order, from the console.
Lines roadLines(const Lines& lines) {
    // A line is kept when it starts with one of these. rfind(prefix, 0) == 0 is a starts-with
    // test, and break stops a line from being added once per matching prefix.
    static const std::vector<std::string> prefixes = {"type:",
                                                      "initializeDevice()",
                                                      "st:",
                                                      "startSensing() code:",
                                                      "value1234---:",
                                                      "dd",
                                                      "value:",
                                                      "stopSensing()",
                                                      "disposeDevice()",
                                                      "content:",
                                                      "Savetype",
                                                      "Save Photo"};
    Lines road;
    for (const auto& line : lines) {
        for (const auto& prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) {
                road.push_back(line);
                break;
            }
        }
    }
    return road;
}

class MeasureFlow : public MeasureTest {
protected:
    std::shared_ptr<ResultViewController> resultScreen() const {
        return topScreen<ResultViewController>();
    }
    // Record written when a result is shown: the reading, a comma, then the profile's employee id,
    // or nothing when the profile has none.
    std::string recordFile() const { return homePath() + "/tmp/upload.csv"; }
};

}  // namespace

// ---- A whole test ----

namespace {

// keys finish the tester's test; reading is the value both screens must show; record is the
// expected record file text; verdict is the result_status the page receives.
struct ReadingCase {
    const char* name;
    std::string keys;  // after "ABC"
    std::string profile;
    std::string reading;
    std::string record;
    std::string verdict;
};

class Readings : public MeasureFlow, public ::testing::WithParamInterface<ReadingCase> {};

}  // namespace

// A whole test: start, live picture, ready keys, the photo after kPhotoDelay, then the reading
// keys, ending on the result page with the record, the photo and a disposed device.
TEST_P(Readings, EndOnTheResultPageWithTheRecordAndThePhoto) {
    const auto& c = GetParam();
    startTest(c.profile);
    ASSERT_TRUE(waitForLivePicture());
    // Before the ready keys, the overlay shows, the face frame is hidden and the status is already
    // "running".
    EXPECT_FALSE(popView()->isHidden());
    EXPECT_TRUE(camera->viewFace->isHidden()) << "the face frame waits for the tester";
    EXPECT_EQ(camera->nDeviceStatus.get(), "running");

    hear(kReadyKeys);
    EXPECT_TRUE(popView()->isHidden());
    EXPECT_FALSE(camera->viewFace->isHidden());
    EXPECT_NE(port.shownImage(*camera->ivLoading), nullptr) << "the loading animation shows";
    // The photo is taken kPhotoDelay after measurement starts, so the run loop is advanced by
    // exactly that long.
    runFor(CameraViewController::kPhotoDelay);
    ASSERT_TRUE(waitForPhoto());
    hear(c.keys);
    // Lets the animated push finish, so that the result screen is on the stack.
    runPastTransition();

    EXPECT_EQ(stackKinds(stack()), (Kinds{"Home", "Camera", "Result"}));
    auto result = resultScreen();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->measuredResult, c.reading);
    EXPECT_EQ(result->stautsResult, "GOOD");
    EXPECT_EQ(camera->measuredResult, c.reading);
    // The way to the result is animated, unlike the ways out after back or an alert.
    EXPECT_EQ(port.transitions().back().animated, true);
    auto data = pageData(*result->webView);
    ASSERT_TRUE(data);
    EXPECT_EQ((*data)["result_status"], c.verdict);
    EXPECT_NE((*data)["result_picture_path"], "") << "this test's photo";
    EXPECT_EQ(readFile(recordFile()), c.record);
    EXPECT_EQ(testerStatus(), sensing::DeviceStatus::unInitialized);

    // The photo: the centred square of the camera's picture, red left, blue right.
    auto photo = platform::Image::load(testPhotoPath());
    ASSERT_TRUE(photo);
    // The photo is square, with a side equal to the camera's height, so it is the centred crop of
    // a wider picture. Channel 0 is strong near the left edge and channel 2 near the right.
    EXPECT_EQ(photo->width(), kCameraHeight);
    EXPECT_EQ(photo->height(), kCameraHeight);
    EXPECT_GT(photo->pixelAt(4, 24)[0], 150);
    EXPECT_GT(photo->pixelAt(kCameraHeight - 5, 24)[2], 150);
}

// Tests are named after each case's name. The third profile has no employee id, so its record ends
// in an empty field after the comma.
INSTANTIATE_TEST_SUITE_P(
    Whole, Readings,
    ::testing::Values(ReadingCase{"clean", "A0A0A0B", kProfile, "0.00", "0.00,E123", "Good"},
                      ReadingCase{"finding", "A0A1A5B", kProfile, "0.15", "0.15,E123", "Bad"},
                      ReadingCase{"profile_without_employee_id", "A0A1A5B",
                                  R"({"number":"77","username":"Yamada"})", "0.15", "0.15,",
                                  "Bad"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the first five road lines are compared in order; the rest are checked for presence or
// count.
TEST_F(MeasureFlow, TheConsoleFollowsTheRoadOfATest) {
    startTest();
    ASSERT_TRUE(waitForLivePicture());
    hear(kReadyKeys);
    runFor(CameraViewController::kPhotoDelay);
    ASSERT_TRUE(waitForPhoto());
    hear("A0A1A5B");
    runPastTransition();

    const std::string photo = testPhotoPath();
    auto road = roadLines(consoleLines());
    // Initialise, ready, sensing, the tester's events, the photo, the reading, the stop
    // (ready again, start refused after the dispose or running), the dispose, the record.
    const Lines expectedStart = {
        "type:",
        "initializeDevice() code: 0",
        R"(initializeDevice() name: { "type": "VessorQB2000", "name": "" })",
        "st:ready",
        "st:running",
    };
    // Asserted first, so that begin() + 5 cannot run past the end.
    ASSERT_GE(road.size(), expectedStart.size());
    EXPECT_EQ(Lines(road.begin(), road.begin() + 5), expectedStart);
    EXPECT_TRUE(hasLine("value1234---:[preparing before measurement start]"));
    EXPECT_TRUE(hasLine("dd"));
    EXPECT_TRUE(hasLine("st:detect"));
    EXPECT_TRUE(hasLine("value1234---:[waiting for measurement start]"));
    EXPECT_TRUE(hasLine("value1234---:[start measurement]"));
    EXPECT_TRUE(hasLine("Savetype:"));
    EXPECT_TRUE(hasLine("Savetype path 2:" + photo));
    EXPECT_TRUE(hasLine("deleteFile " + photo));
    EXPECT_TRUE(hasLine("Save Photo"));
    EXPECT_TRUE(hasLine("value1234---:[0.15]"));
    EXPECT_TRUE(hasLine("value:0.15"));
    EXPECT_TRUE(hasLine("st:result"));
    // Exactly one stop and one dispose, however the statuses arrive.
    EXPECT_EQ(countLines("stopSensing() code: 0"), 1u);
    EXPECT_TRUE(hasLine("st:stop"));
    EXPECT_EQ(countLines("disposeDevice() code: 0"), 1u);
    EXPECT_TRUE(hasLine("content:0.15,E123"));
    EXPECT_TRUE(hasLine("status:5"));
    EXPECT_TRUE(hasLine("nDeviceStatus:ready"));

    // Each assignment: the separator, key path, object, old and new value, then "st:".
    auto lines = consoleLines();
    // Each status change is logged as five lines before its "st:" line, so the check walks back
    // from "st:detect".
    auto at = std::find(lines.begin(), lines.end(), "st:detect");
    ASSERT_NE(at, lines.end());
    // Checked before stepping back, so at - 5 stays inside the vector.
    ASSERT_GE(at - lines.begin(), 5);
    EXPECT_EQ(*(at - 5), "--------");
    EXPECT_EQ(*(at - 4), "nDeviceStatus");
    // Only the prefix is compared, since the object's address differs between runs.
    EXPECT_EQ((at - 3)->rfind("<CameraViewController: 0x", 0), 0u) << *(at - 3);
    EXPECT_EQ(*(at - 2), "running");
    EXPECT_EQ(*(at - 1), "detect");
}

// ---- The orders the callback queue may deliver ----

namespace {

// Each flag picks which of two held blocks runs first. Together they cover the orders in which the
// callback queue may deliver.
struct OrderCase {
    const char* name;
    bool messageBeforeReading;  // the data event's two hops
    bool readyBeforeStop;       // the stop's status and its answer
    bool disposeStatusLast;     // "unInitialized" after the dispose answer's goResult
};

class CallbackOrders : public MeasureFlow, public ::testing::WithParamInterface<OrderCase> {};

}  // namespace

// With holding set, the queue keeps blocks instead of running them. release(i) runs the held block
// at index i, so releasing 1 first reverses the order, and the one left over is then at index 0.
TEST_P(CallbackOrders, EndInOneDisposeAndOneResultPage) {
    const auto& c = GetParam();
    startTest();
    hear(kReadyKeys);
    hear("A0A1A5");
    queue->holding = true;
    hear("B");
    // The data event: its message and its reading, each through the queue.
    ASSERT_EQ(queue->heldCount(), 2u);
    queue->release(c.messageBeforeReading ? 0 : 1);
    runFor(0);
    queue->release(0);
    runFor(0);
    EXPECT_EQ(camera->stautsResult, "GOOD");
    // The stop: its status "ready" and its answer. From here on, unless the dispose
    // status is to come last, the hops pass at once, so that it lands before the
    // dispose answer's block on the main queue.
    ASSERT_EQ(queue->heldCount(), 2u);
    // Turning holding off before the stop's two hops lets every later hop run at once, so the
    // dispose status lands before the dispose answer's block.
    if (!c.disposeStatusLast) queue->holding = false;
    queue->release(c.readyBeforeStop ? 0 : 1);
    runFor(0);
    queue->release(0);
    runFor(0);
    // Drains whatever is still held and runs it before the transition finishes.
    queue->holding = false;
    queue->releaseAll();
    runFor(0);
    runPastTransition();

    auto lines = consoleLines();
    auto unInitialized = std::find(lines.begin(), lines.end(), "st:unInitialized");
    auto record = std::find(lines.begin(), lines.end(), "content:0.15,E123");
    ASSERT_NE(unInitialized, lines.end());
    ASSERT_NE(record, lines.end());
    // The "st:unInitialized" line comes after the record exactly when the dispose status is
    // delivered last.
    EXPECT_EQ(unInitialized > record, c.disposeStatusLast);
    EXPECT_EQ(stackKinds(stack()), (Kinds{"Home", "Camera", "Result"}));
    EXPECT_EQ(countLines("disposeDevice() code: 0"), 1u);
    EXPECT_EQ(countLines("content:0.15,E123"), 1u);
    EXPECT_EQ(resultScreen()->measuredResult, "0.15");
    EXPECT_EQ(testerStatus(), sensing::DeviceStatus::unInitialized);
    // When the stop answer comes first, "ready" arrives after the dispose. The start it triggers
    // is refused with code 9.
    if (!c.readyBeforeStop) {
        // "ready" came after the dispose: the start it made was refused.
        EXPECT_TRUE(hasLine("startSensing() code: 9"));
        EXPECT_TRUE(hasLine("value1234---:[notReady]"));
    }
    // Thirty more seconds show that no late callback adds or removes a screen.
    runFor(30);
    EXPECT_EQ(stackKinds(stack()), (Kinds{"Home", "Camera", "Result"})) << "nothing more happens";
}

// Five of the eight flag combinations; both_reversed also lets the dispose status come first.
INSTANTIATE_TEST_SUITE_P(Orders, CallbackOrders,
                         ::testing::Values(OrderCase{"as_sent", true, true, true},
                                           OrderCase{"reading_before_message", false, true, true},
                                           OrderCase{"stop_answer_before_ready", true, false, true},
                                           OrderCase{"both_reversed", false, false, false},
                                           OrderCase{"dispose_status_first", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Leaving ----

TEST_F(MeasureFlow, BackBeforeTheTesterIsReadyLeavesWithoutAnimation) {
    // Holding the queue keeps "ready" back, so the status stays "unknown" when back is tapped.
    queue->holding = true;  // "ready" never reaches the screen
    startTest();
    EXPECT_EQ(camera->nDeviceStatus.get(), "unknown");
    ASSERT_TRUE(port.tap(*popView()->backButton));
    EXPECT_TRUE(popView()->isHidden());
    EXPECT_EQ(camera->stautsResult, "BACK");
    queue->holding = false;
    queue->releaseAll();
    runFor(0);

    EXPECT_EQ(stackKinds(stack()), Kinds{"Home"});
    EXPECT_FALSE(port.transitions().back().animated);
    // The stop is refused with code 14 because sensing is not running, yet the dispose still
    // happens once.
    EXPECT_TRUE(hasLine("stopSensing() code: 14")) << "not running: refused, and it still ends";
    EXPECT_EQ(countLines("disposeDevice() code: 0"), 1u);
    EXPECT_FALSE(fs::exists(recordFile()));
}

// Back after the reading but before the dispose answer still leaves without animation, and no
// record is written.
TEST_F(MeasureFlow, BackAfterTheReadingButBeforeTheDisposeAnswerLeaves) {
    startTest();
    hear(kReadyKeys);
    hear("A0A1A5");
    queue->holding = true;
    hear("B");
    // Released while still holding, so only the reading's hops run and later answers stay queued
    // until back is tapped.
    queue->releaseAll();  // the reading: "result" stops sensing
    runFor(0);
    ASSERT_EQ(camera->stautsResult, "GOOD");
    ASSERT_TRUE(port.tap(*camera->backButton));
    queue->holding = false;
    queue->releaseAll();
    runFor(0);
    runPastTransition();

    EXPECT_EQ(stackKinds(stack()), Kinds{"Home"});
    EXPECT_FALSE(port.transitions().back().animated);
    EXPECT_FALSE(fs::exists(recordFile())) << "no record";
    EXPECT_FALSE(hasLine("content:0.15,E123"));
}

// A screen left before its photo stays alive until the photo is written; then it goes, and its
// overlay leaves the navigation view.
TEST_F(MeasureFlow, ALeavingScreenStaysForItsPhotoThenGoesWithItsOverlay) {
    startTest();
    ASSERT_TRUE(waitForLivePicture());
    auto navigationView = port.navigationController()->view();
    std::weak_ptr<CameraViewController> weak = camera;
    std::weak_ptr<ConnectDeviceView> overlay = camera->popView;
    hear(kReadyKeys);
    ASSERT_TRUE(port.tap(*camera->backButton));
    runFor(0);
    EXPECT_EQ(stackKinds(stack()), Kinds{"Home"});
    // Drops the test's own strong reference, so only the photo timer can keep the screen alive.
    camera.reset();
    EXPECT_FALSE(weak.expired()) << "the photo timer holds the screen";
    EXPECT_FALSE(fs::exists(testPhotoPath()));

    runFor(CameraViewController::kPhotoDelay);
    ASSERT_TRUE(waitForPhoto());
    // Capture runs on the camera's thread, so the wait polls until the last reference is gone.
    ASSERT_TRUE(waitForCamera([&] { return weak.expired(); }));
    EXPECT_TRUE(fs::exists(testPhotoPath())) << "the photo is still taken and written";
    EXPECT_TRUE(overlay.expired()) << "the overlay left the navigation view";
    for (const auto& view : navigationView->subviews())
        EXPECT_EQ(std::dynamic_pointer_cast<ConnectDeviceView>(view), nullptr);
}

// A second start event takes a second photo, timed from its own event rather than from the first
// one.
TEST_F(MeasureFlow, TwoStartMeasurementEventsTakeTwoPhotosEachAfterItsDelay) {
    startTest();
    ASSERT_TRUE(waitForLivePicture());
    for (int photo = 1; photo <= 2; ++photo) {
        SCOPED_TRACE(photo);
        clearConsole();
        // '#' ends the measuring; the next "ABC" starts another.
        const double event =
            hearUntil(photo == 1 ? "ABC" : "#ABC", "value1234---:[start measurement]");
        ASSERT_GT(event, 0);
        // Runs to 0.01 s before event + kPhotoDelay. For example, with the event at 3.0, a delay d
        // and now at 3.1, it runs for d − 0.11. The next 0.02 s then crosses the moment.
        runFor(event + CameraViewController::kPhotoDelay - 0.01 - platform::RunLoop::main().now());
        EXPECT_FALSE(delegate->testPhoto()->isWriting()) << "not yet";
        EXPECT_FALSE(hasLine("Save Photo"));
        runFor(0.02);
        // The capture itself runs on the camera's own thread, in real time.
        ASSERT_TRUE(waitForCamera([&] {
            // Either the write starting or the removal of the old file shows that capture has
            // begun.
            return delegate->testPhoto()->isWriting() || hasLine("deleteFile " + testPhotoPath());
        }));
        ASSERT_TRUE(waitForCamera([&] { return hasLine("Save Photo"); }));
        ASSERT_TRUE(waitForPhoto());
        // The console is cleared each round, so one "Save Photo" means one capture per event.
        EXPECT_EQ(countLines("Save Photo"), 1u);
    }
    EXPECT_TRUE(fs::exists(testPhotoPath()));
}

// ---- Alerts ----

namespace {

// wait is how long the run loop advances after the keys, long enough for the tester's phase to
// time out in the cancel cases.
struct AlertCase {
    const char* name;
    std::string keys;  // from the tester, after sensing started
    double wait;       // for a phase time-out
    std::string message;
    std::string group;  // the console line of the rest of the value
};

class MeasurementAlerts : public MeasureFlow, public ::testing::WithParamInterface<AlertCase> {};

}  // namespace

// Every alert is titled "Error" with one "OK" action, in its own window above alert level. OK pops
// back home without animation, disposes the device and writes no record.
TEST_P(MeasurementAlerts, ShowInAWindowAboveEverythingAndOKLeaves) {
    const auto& c = GetParam();
    startTest();
    hear(c.keys);
    runFor(c.wait);

    auto alert = frontAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), c.message);
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    EXPECT_TRUE(hasLine(c.group));
    auto windows = port.windows();
    ASSERT_GE(windows.size(), 2u);
    // One level above kWindowLevelAlert, so the window sits over any other alert.
    EXPECT_EQ(windows.back()->windowLevel(), kWindowLevelAlert + 1);
    EXPECT_TRUE(popView()->isHidden()) << "the tester prepared before it failed";

    ASSERT_TRUE(port.pressAlertButton("OK"));
    runPastTransition();
    EXPECT_EQ(port.windows().size(), 1u) << "the alert's window went with it";
    EXPECT_EQ(stackKinds(stack()), Kinds{"Home"});
    EXPECT_FALSE(port.transitions().back().animated);
    EXPECT_EQ(testerStatus(), sensing::DeviceStatus::unInitialized);
    EXPECT_FALSE(fs::exists(recordFile()));
}

// The two failure cases finish with reading keys; the cancel cases hear only part of the keys and
// rely on waiting.
INSTANTIATE_TEST_SUITE_P(
    Events, MeasurementAlerts,
    ::testing::Values(
        AlertCase{"failed", "ABCA9A9A9B", 0, "Failed", "(er02)"},
        AlertCase{"over_limitation", "ABCA8A8A8B", 0, "Failed", " because of over limitation"},
        AlertCase{"canceled_in_preparing", "A", 7, "Canceled", "(in preparing)"},
        AlertCase{"canceled_in_waiting", "AB", 11, "Canceled", "(in waiting)"},
        AlertCase{"canceled_in_measurement", "ABC", 10, "Canceled", "(in measurement)"}),
    [](const auto& info) { return std::string(info.param.name); });

// handleSensingMessage is fed directly. Only a JSON object whose string "value" begins with the
// phrase, in any case, raises an alert; other texts, shapes and types raise none.
TEST_F(MeasureFlow, MessageValuesAreMatchedFromTheStartIgnoringCase) {
    startTest();
    hear("A");
    struct Case {
        const char* text;
        const char* alert;  // none: nullptr
    };
    const Case cases[] = {
        {R"x({"value":"MEASUREMENT CANCELED(in waiting)"})x", "Canceled"},
        {R"x({"value":"Measurement Failed now"})x", "Failed"},
        {R"x({"value":"the measurement failed"})x", nullptr},
        {R"x({"value":"measurement timeout(er01)"})x", nullptr},
        {"measurement failed", nullptr},  // no JSON
        {R"x({"body":"{\"value\":\"measurement failed\"}"})x", nullptr},
        {R"x({"value":7})x", nullptr},
        {R"x("measurement failed")x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::weak_ptr<CameraViewController> weak = camera;
        CameraViewController::handleSensingMessage(weak, c.text);
        runFor(0);
        auto alert = frontAlert();
        if (c.alert) {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->message(), c.alert);
            ASSERT_TRUE(port.pressAlertButton("OK"));
            runPastTransition();
            // The OK ended the session and left: start again for the next case.
            ASSERT_EQ(stackKinds(stack()), Kinds{"Home"});
            // Reopens the camera screen through the home page's link, since OK ended the previous
            // session.
            followLink(*homeScreen()->webView, "brw.app://check");
            camera = topScreen<CameraViewController>();
            ASSERT_NE(camera, nullptr);
            hear("A");
        } else {
            EXPECT_EQ(alert, nullptr);
            EXPECT_EQ(stackKinds(stack()), (Kinds{"Home", "Camera"}));
        }
    }
}

// A timeout value raises no alert even after a minute, so the screen stays until back is tapped.
TEST_F(MeasureFlow, AMeasurementTimeoutShowsNothingAndTheScreenWaits) {
    startTest();
    hear("AB");
    hear("A9A9A9B");  // no "C": the tester gave up waiting for the breath
    EXPECT_TRUE(hasLine("value1234---:[measurement timeout(er01)]"));
    runFor(60);
    EXPECT_EQ(frontAlert(), nullptr);
    EXPECT_EQ(stackKinds(stack()), (Kinds{"Home", "Camera"}));
    ASSERT_TRUE(port.tap(*camera->backButton));
    runFor(0);
    EXPECT_EQ(stackKinds(stack()), Kinds{"Home"}) << "only back leaves";
}

// A new test deletes the last test's photo. A reading with no start event takes no photo, so the
// page gets an empty picture path.
TEST_F(MeasureFlow, AReadingWithoutAMeasuringToneTakesNoPhotoAndShowsNone) {
    // A photo of an earlier test lies at the path.
    writeFile(appContext->temporaryPath() + "www/profile/upload.jpg", "an earlier photo");
    startTest();
    EXPECT_FALSE(fs::exists(testPhotoPath())) << "a new test removes the last one's photo";
    hear("AB");
    hear("A0A1A5B");
    runPastTransition();
    auto result = resultScreen();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ((*pageData(*result->webView))["result_picture_path"], "");
    EXPECT_FALSE(hasLine("Save Photo"));
}

// ---- The camera ----

namespace {

// Points the still-image camera at a file that does not exist, so the camera fails to open.
class CameraFailure : public MeasureFlow {
protected:
    std::string settingsText() const override {
        return "camera_source = still-image:" + (root / "missing.jpg").string() + "\n";
    }
};

}  // namespace

// A camera failure shows "CameraPermission" and leaves photoOutput empty. OK pops home with
// animation, but the sensing session keeps running.
TEST_F(CameraFailure, ShowsItsAlertAndOKLeavesWhileTheSessionGoesOn) {
    startTest();
    runPastTransition();
    auto alert = frontAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "CameraPermission");
    EXPECT_EQ(camera->photoOutput, nullptr);
    auto lines = consoleLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("No camera", 0) == 0;
    }));

    ASSERT_TRUE(port.pressAlertButton("OK"));

    runPastTransition();
    EXPECT_TRUE(popView()->isHidden());
    EXPECT_EQ(stackKinds(stack()), Kinds{"Home"});
    EXPECT_TRUE(port.transitions().back().animated);
    EXPECT_EQ(testerStatus(), sensing::DeviceStatus::running) << "the session is not ended";

    // Its events find no screen.
    std::weak_ptr<CameraViewController> weak = camera;
    // Both strong references are dropped; the expired weak pointer shows nothing else holds the
    // screen.
    alert.reset();
    camera.reset();
    runFor(1);
    ASSERT_TRUE(weak.expired());
    clearConsole();
    // The events still reach the console, but with no screen left, no status change, photo or
    // alert follows.
    hear("ABC");
    runFor(CameraViewController::kPhotoDelay + 1);
    EXPECT_TRUE(hasLine("value1234---:[start measurement]"));
    EXPECT_FALSE(hasLine("st:detect"));
    EXPECT_FALSE(hasLine("Save Photo"));
    EXPECT_EQ(frontAlert(), nullptr);
    EXPECT_EQ(stackKinds(stack()), Kinds{"Home"});
}

// Without a camera, the photo timer fires and writes nothing.
TEST_F(CameraFailure, TheTimerOfAScreenWithoutCameraTakesNoPhoto) {
    startTest();
    runPastTransition();
    hear("ABC");
    runFor(CameraViewController::kPhotoDelay + 1);
    EXPECT_FALSE(delegate->testPhoto()->isWriting());
    EXPECT_FALSE(fs::exists(testPhotoPath()));
    EXPECT_FALSE(hasLine("Save Photo"));
}

// ---- The test photo ----

TEST_F(MeasureFlow, ThePhotoUploadWaitsForThisTestsPhotoAndAnEarlierTestsPhotoNeverLands) {
    storeProfile(kProfile);
    launch();
    auto photo = delegate->testPhoto();
    auto made = platform::Image::make(8, 8, platform::Image::PixelFormat::rgb);
    ASSERT_TRUE(made);
    const platform::Image& image = *made;
    const std::string objects = homePath() + "/ObjectStore/breathward/";

    // A photo of the first test arrives after the second has begun: it is not its photo.
    const auto first = photo->beginTest();
    photo->photoWillBeWritten(first);
    const auto second = photo->beginTest();
    photo->save(image, 1.0, first);
    runFor(0);
    EXPECT_FALSE(fs::exists(testPhotoPath()));
    EXPECT_FALSE(photo->isWriting());

    // The upload of the second test starts while its photo is being written.
    photo->photoWillBeWritten(second);
    clearConsole();
    delegate->uploadPhoto(platform::dateFromSecondsSince1970(1797226207), "");
    const std::string key = "check/jpg/year=2026/month=12/day=14/E123_20261214_053007.jpg";
    // The object key is logged at once, built from the date and the profile's employee id.
    EXPECT_TRUE(hasLine("S3UploadKeyName:" + key)) << "the key line comes at once";
    // Half a second passes without an upload, because the photo is still pending.
    runFor(0.5);
    EXPECT_FALSE(hasLine("S3 Upload Image ok")) << "it waits for the photo";
    photo->save(image, 1.0, second);
    ASSERT_TRUE(waitForCamera([&] { return hasLine("S3 Upload Image ok"); }));
    // The uploaded object is byte-for-byte the photo file, and that file is not empty.
    EXPECT_EQ(readFile(objects + key), readFile(testPhotoPath()));
    EXPECT_FALSE(readFile(testPhotoPath()).empty());
    // Nothing but the photo is left in its folder.
    for (const auto& entry : fs::directory_iterator(fs::path(testPhotoPath()).parent_path()))
        EXPECT_EQ(entry.path().extension() == ".photo", false) << entry.path();
}
