// A whole round through the real window with the uploads going to the S3 test server: the
// record and the test photo under their keys, the result page's verdict, and screenshots
// that show what was on screen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/Console.h"
#include "tests/e2e/DemoRound.h"
#include "tests/servers/S3TestServer.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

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
    const std::string accessKeyId = testsupport::randomAccessKeyId();
    const std::string secret = testsupport::randomSecretAccessKey();
    testsupport::S3TestServer server({accessKeyId, secret, "us-east-1", {kBucket}});
    ASSERT_EQ(server.start(), "");
    bwtest::TemporaryFolder folder{"bw-e2e-round"};
    auto face = folder.path() / "face.jpg";
    ASSERT_TRUE(bwtest::drawFace(face));

    platform::OutputCapture console(platform::OutputCapture::Target::Console);
    bwtest::GtkApp app({}, [&](const std::string& name) -> std::optional<std::string> {
        if (name == "BREATHWARD_AUDIO_INPUT_DEVICE") return std::string(BW_TESTER_RECORDING);
        if (name == "BREATHWARD_CAMERA_SOURCE") return "still-image:" + face.string();
        if (name == "BREATHWARD_S3_ENDPOINT") return server.endpoint();
        if (name == "BREATHWARD_S3_BUCKET") return kBucket;
        if (name == "BREATHWARD_S3_REGION") return std::string("us-east-1");
        if (name == "BREATHWARD_S3_ACCESS_KEY_ID") return accessKeyId;
        if (name == "BREATHWARD_S3_SECRET_ACCESS_KEY") return secret;
        return std::nullopt;
    });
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
    // During the measurement the face frame shows the camera's picture: the drawn face has
    // skin, hair and a wall of many shades.
    ASSERT_TRUE(outcome.faceFrame.has_value());
    EXPECT_GT(outcome.faceFrame->distinctColours, 50);
    EXPECT_GT(outcome.faceFrame->shareOf(0xe0b090, 40), 0.05) << "no skin in the face frame";
}

}  // namespace
