// A whole round through the real window with the uploads going to the S3 test server: the
// record and the test photo under their keys, the result page's verdict, and screenshots
// that show what was on screen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "breathward/CameraViewController.h"
#include "breathward/HomeViewController.h"
#include "platform/audio/MemoryAudioSource.h"
#include "platform/core/Console.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "tests/e2e/DemoRound.h"
#include "tests/servers/S3TestServer.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/ToneSynth.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;
using namespace platform::ui;
using bwtest::shownScreen;

const std::string kBucket = "bw-e2e-round";

// The key that the console line starting with the prefix names; empty without one.
std::string keyAfter(const std::string& console, const std::string& prefix) {
    auto at = console.find("\n" + prefix);
    if (at == std::string::npos) return {};
    at += 1 + prefix.size();
    return console.substr(at, console.find('\n', at) - at);
}

TEST(RoundTest, RegistrationFlightAndMeasurementEndOnTheVerdictWithRecordAndPhotoStored) {
    ASSERT_TRUE(bwtest::openDisplay()) << "no display: run under xvfb-run";
    testsupport::SuiteS3Server s3("us-east-1", kBucket);
    ASSERT_EQ(s3.startProblem, "");
    auto& server = s3.server;
    const std::string& accessKeyId = s3.accessKeyId;
    const std::string& secret = s3.secret;
    bwtest::TemporaryFolder folder{"bw-e2e-round"};
    auto face = folder.path() / "face.jpg";
    ASSERT_TRUE(bwtest::drawFace(face));

    platform::OutputCapture console(platform::OutputCapture::Target::Console);
    bwtest::GtkApp app({}, bwtest::environmentWith(
                               {{"BREATHWARD_AUDIO_INPUT_DEVICE", std::string(BW_TESTER_RECORDING)},
                                {"BREATHWARD_CAMERA_SOURCE", "still-image:" + face.string()},
                                {"BREATHWARD_S3_ENDPOINT", server.endpoint()},
                                {"BREATHWARD_S3_BUCKET", kBucket},
                                {"BREATHWARD_S3_REGION", "us-east-1"},
                                {"BREATHWARD_S3_ACCESS_KEY_ID", accessKeyId},
                                {"BREATHWARD_S3_SECRET_ACCESS_KEY", secret}}));
    bwtest::RoundInput input;
    auto outcome = bwtest::runRound(app, folder.path(), input);
    ASSERT_EQ(outcome.failure, "");

    // The recording reads 0.15: a finding.
    EXPECT_EQ(outcome.verdict, "bad");
    EXPECT_EQ(outcome.resultMessage, "Bad");
    EXPECT_EQ(outcome.reading, "0.15");
    EXPECT_TRUE(outcome.historyShown);

    // Both objects under the keys the application named, once their uploads have ended.
    std::string text = "\n" + console.text();
    auto recordKey = keyAfter(text, "S3UploadKeyNameTEXT:");
    auto photoKey = keyAfter(text, "S3UploadKeyName:check/");
    ASSERT_THAT(recordKey, StartsWith("check/csv/year="));
    ASSERT_NE(photoKey, "");
    photoKey = "check/" + photoKey;
    EXPECT_THAT(recordKey, HasSubstr("/" + input.employeeId + "_"));
    EXPECT_THAT(photoKey, StartsWith("check/jpg/year="));
    testsupport::S3TestServer::Object record, photo;
    bwtest::runUntil(
        [&] {
            record = server.getObject(kBucket, recordKey);
            photo = server.getObject(kBucket, photoKey);
            return record.status == 200 && photo.status == 200;
        },
        20);
    EXPECT_EQ(record.status, 200);
    EXPECT_THAT(record.body, HasSubstr("0.15"));
    EXPECT_THAT(record.body, HasSubstr(input.employeeId));
    ASSERT_EQ(photo.status, 200);
    EXPECT_THAT(photo.body, StartsWith("\xFF\xD8"));
    EXPECT_GT(photo.body.size(), 1000u);

    // Every screen painted a page, not a blank window.
    ASSERT_GE(outcome.screenshots.size(), 9u);
    for (const auto& shot : outcome.screenshots) {
        auto picture = bwtest::summarizePng(shot);
        ASSERT_TRUE(picture) << picture.error().description;
        EXPECT_GT(picture.value().distinctColours, 20) << shot.filename();
    }
    // The history has the native bar in the application's colour, its title in white.
    auto bar = bwtest::summarizePng(outcome.screenshots.back(), {0, 0, 480, 40});
    ASSERT_TRUE(bar);
    EXPECT_GT(bar.value().shareOf(0x384e9d, 12), 0.6) << outcome.screenshots.back().filename();
    EXPECT_GT(bar.value().shareOf(0xffffff, 40), 0.005) << "no title on the bar";

    // During the measurement the face frame shows the camera's picture: the drawn face has
    // skin, hair and a wall of many shades.
    ASSERT_TRUE(outcome.faceFrame.has_value());
    EXPECT_GT(outcome.faceFrame->distinctColours, 50);
    EXPECT_GT(outcome.faceFrame->shareOf(0xe0b090, 40), 0.05) << "no skin in the face frame";
}

// A tester that reports a failed measurement: its alert is a dialog above the measurement
// screen, drawn in the middle of the window, and its OK leads home with nothing uploaded.
TEST(RoundTest, AFailedMeasurementShowsItsAlertAboveTheScreenAndItsOkLeadsHome) {
    ASSERT_TRUE(bwtest::openDisplay()) << "no display: run under xvfb-run";
    bwtest::TemporaryFolder folder{"bw-e2e-failed"};
    auto face = folder.path() / "face.jpg";
    ASSERT_TRUE(bwtest::drawFace(face));
    tools::ToneSynth synth;
    auto tester = std::make_shared<platform::MemoryAudioSource>(synth.render("ABCA9A9A9B"));
    platform::OutputCapture console(platform::OutputCapture::Target::Console);
    bwtest::GtkApp app(
        {}, bwtest::environmentWith({{"BREATHWARD_CAMERA_SOURCE", "still-image:" + face.string()}}),
        std::make_shared<platform::ClockedAudioBackend>(tester));
    bwtest::storeProfile(app, R"({"shain_id":"E7002","last_name":"Mori"})", face);
    auto window = app.delegate().window;
    ASSERT_NE(window, nullptr);
    auto home = std::dynamic_pointer_cast<breathward::HomeViewController>(shownScreen(*window));
    ASSERT_NE(home, nullptr);
    bwtest::Page page(app.port(), *home->webView);
    ASSERT_TRUE(page.waitUntilLoaded());
    ASSERT_TRUE(page.typeInto("input[name=flight_number]", "SK 202"));
    ASSERT_TRUE(page.typeInto("input[name=airport]", "ITM"));
    ASSERT_TRUE(page.click("#check"));

    ASSERT_TRUE(bwtest::runUntil([&] { return !app.port().dialogs().empty(); }, 30)) << "no alert";
    auto alert = std::dynamic_pointer_cast<AlertController>(shownScreen(*[&] {
        for (const auto& shown : app.application().windows()) {
            if (shown->windowLevel() > kWindowLevelNormal) return shown;
        }
        return window;
    }()));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Failed");
    GtkWindow* dialog = app.port().dialogs().front();
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), app.port().mainWindow());
    EXPECT_NE(std::dynamic_pointer_cast<breathward::CameraViewController>(shownScreen(*window)),
              nullptr);
    auto shot = folder.path() / "failed.png";
    ASSERT_TRUE(bwtest::saveSettledScreenshot(app.port(), shot));
    auto picture = bwtest::summarizePng(shot);
    ASSERT_TRUE(picture);
    const double w = picture.value().width, h = picture.value().height;
    auto middle = bwtest::summarizePng(shot, {w / 2 - 60, h / 2 - 20, 120, 40});
    ASSERT_TRUE(middle);
    EXPECT_GT(middle.value().shareOf(0xfafafa, 12), 0.5) << "no dialog in the middle";

    ASSERT_TRUE(bwtest::pressKey("Return"));
    ASSERT_TRUE(bwtest::runUntil([&] {
        return app.port().dialogs().empty() &&
               std::dynamic_pointer_cast<breathward::HomeViewController>(shownScreen(*window));
    }));
    EXPECT_THAT(console.text(), testing::Not(HasSubstr("S3UploadKeyName")));
}

}  // namespace
