// The whole road of a test, end to end, with nothing in memory standing in: the
// tester's tones rendered by sensing-tones into a WAV file that the application
// hears through its WAV file input, the GStreamer camera on a still image, and
// the record and the photo uploaded to the signature-checking S3 test server.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>

#include "MeasureTestSupport.h"
#include "Sensing/DeviceController.h"
#include "platform/core/Date.h"
#include "platform/sndfile/WavFileAudioSource.h"
#include "tests/servers/S3TestServer.h"
#include "tests/support/ChildProcess.h"

using namespace breathward;
using namespace breathward::test;
namespace fs = std::filesystem;

namespace {

const std::string kBucket = "bw-road-test";
const std::string kRegion = "eu-central-1";
// The wall clock starts here and moves on with the loop's virtual time.
constexpr double kMeasurementMoment = 1797226207;  // 2026-12-14 05:30:07 UTC

// The keys of a test's record ("csv") and photo ("jpg") at a second after the moment.
std::string testKey(const std::string& kind, int second) {
    const int time = 5 * 3600 + 30 * 60 + 7 + second;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", time / 3600, time / 60 % 60, time % 60);
    return "check/" + kind + "/year=2026/month=12/day=14/E123_20261214_" + stamp + "." + kind;
}

// Enough silence after the tester's "start measurement" for the photo timer to fire
// before the reading's tones begin (a space is one tone and its gap, 0.2 s).
const std::string kPauseForThePhoto(25, ' ');

sensing::DeviceStatus testerStatus() {
    return sensing::DeviceController::getDeviceStatus(CameraViewController::kDeviceType, "");
}

class RoadTest : public MeasureTest {
protected:
    static void SetUpTestSuite() { suite = new testsupport::SuiteS3Server(kRegion, kBucket); }
    static void TearDownTestSuite() {
        delete suite;
        suite = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(suite->startProblem, "");
        static std::atomic<int> count{0};
        recording_ = fs::temp_directory_path() / ("bw-road-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(++count) + ".wav");
        bwtest::ChildProcess::Options options;
        options.arguments = {testerKeys(), recording_.string()};
        bwtest::ChildProcess tones(SENSING_TONES, options);
        ASSERT_EQ(tones.waitForExit(std::chrono::seconds(20)), 0)
            << (tones.err().empty() ? "" : tones.err().front());
        auto opened = platform::WavFileAudioSource::open(recording_);
        ASSERT_TRUE(opened) << opened.error().description;
        source_ = std::move(opened.value());
        MeasureTest::SetUp();
        platform::WallClock::pin(platform::dateFromSecondsSince1970(kMeasurementMoment));
    }
    void TearDown() override {
        MeasureTest::TearDown();
        std::error_code ignored;
        fs::remove(recording_, ignored);
    }

    // The keys that the recording holds, each a 100 ms tone and a 100 ms gap.
    virtual std::string testerKeys() const = 0;
    virtual bool cameraImageIsMissing() const { return false; }

    std::shared_ptr<platform::AudioInputBackend> audioInput() const override {
        return std::make_shared<platform::ClockedAudioBackend>(source_);
    }
    std::string settingsText() const override {
        const fs::path image = cameraImageIsMissing() ? root / "missing.jpg" : cameraImage();
        return "camera_source = still-image:" + image.string() +
               "\ns3_endpoint = " + suite->server.endpoint() + "\ns3_bucket = " + kBucket +
               "\ns3_region = " + kRegion + "\ns3_access_key_id = " + suite->accessKeyId +
               "\ns3_secret_access_key = " + suite->secret + "\n";
    }

    // Runs the loop in small steps of virtual time until the condition holds; false when
    // the span passed without it.
    static bool runUntil(const std::function<bool()>& done, double span) {
        for (double ran = 0; ran < span; ran += kStep) {
            if (done()) return true;
            runFor(kStep);
        }
        return done();
    }

    static double secondsSinceTheMoment() {
        return platform::secondsSince1970(platform::WallClock::now()) - kMeasurementMoment;
    }
    // Whether a record or a photo of a test is stored under any second so far.
    static bool anyTestStored() {
        for (int second = 0; second <= secondsSinceTheMoment() + 1; ++second) {
            for (const char* kind : {"csv", "jpg"})
                if (stored(testKey(kind, second)).status != 404) return true;
        }
        return false;
    }
    static testsupport::S3TestServer::Object stored(const std::string& key) {
        return suite->server.getObject(kBucket, key);
    }

    static testsupport::SuiteS3Server* suite;

private:
    fs::path recording_;
    std::shared_ptr<platform::WavFileAudioSource> source_;
};

testsupport::SuiteS3Server* RoadTest::suite = nullptr;

// ---- From the home page to the result page ----

struct ReadingCase {
    const char* name;
    std::string readingKeys;
    std::string record;
    std::string verdict;
};

class WholeRoad : public RoadTest, public ::testing::WithParamInterface<ReadingCase> {
protected:
    std::string testerKeys() const override {
        return "ABC" + kPauseForThePhoto + GetParam().readingKeys;
    }
};

}  // namespace

TEST_P(WholeRoad, EndsOnTheResultPageWithRecordAndPhotoInTheStore) {
    const auto& c = GetParam();
    startTest();
    ASSERT_TRUE(waitForLivePicture());
    ASSERT_TRUE(runUntil([&] { return hasLine("value1234---:[start measurement]"); }, 10))
        << "the recording's ready tones were not heard";
    EXPECT_TRUE(popView()->isHidden());

    runFor(CameraViewController::kPhotoDelay + 2 * kStep);
    ASSERT_TRUE(waitForCamera([&] { return hasLine("Save Photo"); }));
    ASSERT_TRUE(waitForPhoto());
    ASSERT_TRUE(runUntil([&] { return topScreen<ResultViewController>() != nullptr; }, 15))
        << "the recording's reading was not heard";
    runPastTransition();
    ASSERT_TRUE(waitForCamera([&] { return hasLine("S3 Upload Image ok"); }));

    auto result = topScreen<ResultViewController>();
    ASSERT_NE(result, nullptr);
    auto data = pageData(*result->webView);
    ASSERT_TRUE(data);
    EXPECT_EQ((*data)["result_status"], c.verdict);
    EXPECT_EQ(testerStatus(), sensing::DeviceStatus::unInitialized);
    // Record and photo share the second of the test's end.
    const int second = static_cast<int>(secondsSinceTheMoment());
    const std::string recordKey = testKey("csv", second);
    const std::string photoKey = testKey("jpg", second);
    EXPECT_TRUE(hasLine("S3UploadKeyNameTEXT:" + recordKey));
    EXPECT_TRUE(hasLine("S3UploadKeyName:" + photoKey));

    auto record = stored(recordKey);
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.body, c.record);
    EXPECT_EQ(record.contentType, "text/csv");

    // The photo: the centred square of the still image, red left, blue right.
    auto photo = stored(photoKey);
    ASSERT_EQ(photo.status, 200);
    EXPECT_EQ(photo.contentType, "image/jpeg");
    EXPECT_EQ(photo.body, readFile(testPhotoPath()));
    auto image = platform::Image::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(photo.body.data()), photo.body.size()));
    ASSERT_TRUE(image) << image.error().description;
    EXPECT_EQ(image->width(), kCameraHeight);
    EXPECT_EQ(image->height(), kCameraHeight);
    const auto* left = image->pixelAt(4, kCameraHeight / 2);
    const auto* right = image->pixelAt(kCameraHeight - 5, kCameraHeight / 2);
    EXPECT_GT(left[0], 150);
    EXPECT_LT(left[2], 100);
    EXPECT_GT(right[2], 150);
    EXPECT_LT(right[0], 100);
}

INSTANTIATE_TEST_SUITE_P(Readings, WholeRoad,
                         ::testing::Values(ReadingCase{"finding", "A0A1A5B", "0.15,E123", "Bad"},
                                           ReadingCase{"clean", "A0A0A0B", "0.00,E123", "Good"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The ways out before a reading ----

namespace {

struct ExitCase {
    const char* name;
    std::string keys;
    bool cameraImageIsMissing;
    const char* alert;  // none: back on the overlay while it waits for the tester
    bool animated;
    sensing::DeviceStatus testerAfter;
};

class RoadExits : public RoadTest, public ::testing::WithParamInterface<ExitCase> {
protected:
    std::string testerKeys() const override { return GetParam().keys; }
    bool cameraImageIsMissing() const override { return GetParam().cameraImageIsMissing; }
};

}  // namespace

TEST_P(RoadExits, LeaveForTheHomePageWithNothingStored) {
    const auto& c = GetParam();
    startTest();
    if (c.alert) {
        ASSERT_TRUE(runUntil([&] { return frontAlert() != nullptr; }, 30))
            << "no alert came: " << c.alert;
        auto alert = frontAlert();
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), c.alert);
        ASSERT_TRUE(port.pressAlertButton("OK"));
    } else {
        ASSERT_FALSE(popView()->isHidden());
        ASSERT_TRUE(port.tap(*popView()->backButton));
    }
    runPastTransition();

    ASSERT_EQ(stack().size(), 1u);
    EXPECT_NE(homeScreen(), nullptr);
    EXPECT_EQ(port.transitions().back().animated, c.animated);
    EXPECT_EQ(testerStatus(), c.testerAfter);
    // Let the rest of the recording play, with nobody holding the screen that left:
    // nothing more happens, nothing is stored.
    std::weak_ptr<CameraViewController> left = camera;
    camera.reset();
    runFor(15);
    ASSERT_TRUE(waitForCamera([&] { return left.expired(); }));
    runFor(15);
    EXPECT_EQ(stack().size(), 1u);
    EXPECT_FALSE(hasLine("content:0.15,E123"));
    EXPECT_FALSE(fs::exists(homePath() + "/tmp/upload.csv"));
    auto lines = consoleLines();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("S3UploadKeyName", 0) == 0;
    }));
    EXPECT_FALSE(anyTestStored());
}

INSTANTIATE_TEST_SUITE_P(
    Exits, RoadExits,
    ::testing::Values(
        ExitCase{"back_while_waiting_for_the_tester", "ABC" + kPauseForThePhoto + "A0A1A5B", false,
                 nullptr, false, sensing::DeviceStatus::unInitialized},
        ExitCase{"failure_alert", "ABCA9A9A9B", false, "Failed", false,
                 sensing::DeviceStatus::unInitialized},
        ExitCase{"cancel_alert", "A", false, "Canceled", false,
                 sensing::DeviceStatus::unInitialized},
        // The session goes on without its screen: its reading finds nobody to store it.
        ExitCase{"camera_failure", "ABC" + kPauseForThePhoto + "A0A1A5B", true, "CameraPermission",
                 true, sensing::DeviceStatus::running}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Two tests while the storage delays the first ----

namespace {

class DelayedStorage : public RoadTest {
protected:
    // The tester sounds each test's tones as the test asks, not from a recording.
    std::string testerKeys() const override { return " "; }
    std::shared_ptr<platform::AudioInputBackend> audioInput() const override {
        return MeasureTest::audioInput();
    }
    void TearDown() override {
        EXPECT_TRUE(suite->server.release());
        RoadTest::TearDown();
    }

    // From the measurement screen to the result page; the test's record key.
    std::string runToTheResult(const std::string& readingKeys) {
        EXPECT_TRUE(waitForLivePicture());
        hear("ABC");
        runFor(CameraViewController::kPhotoDelay);
        EXPECT_TRUE(waitForPhoto());
        hear(readingKeys);
        runPastTransition();
        EXPECT_NE(topScreen<ResultViewController>(), nullptr);
        std::string key;
        for (const auto& line : consoleLines()) {
            if (line.rfind("S3UploadKeyNameTEXT:", 0) == 0) key = line.substr(20);
        }
        return key;
    }
    static std::string photoKeyOf(std::string recordKey) {
        recordKey.replace(recordKey.find("/csv/"), 5, "/jpg/");
        recordKey.replace(recordKey.size() - 3, 3, "jpg");
        return recordKey;
    }
    // Whether the JPEG shows the picture's red half on the left.
    static bool isRedLeft(const std::string& jpeg) {
        auto image = platform::Image::decode(
            std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
        EXPECT_TRUE(image);
        return image && image->pixelAt(4, image->height() / 2)[0] > 150;
    }
};

}  // namespace

TEST_F(DelayedStorage, EachRecordGetsItsOwnTestsPhoto) {
    ASSERT_TRUE(suite->server.hold("\\.csv$"));
    startTest();
    const std::string firstKey = runToTheResult("A0A1A5B");
    ASSERT_EQ(suite->server.waitUntilHeld(1), 1) << "the first record is not held";
    ASSERT_TRUE(suite->server.hold(""));

    // The next person, another face, while the first record still waits for the storage.
    writeCameraImage(kCameraWidth, kCameraHeight, true);
    followLink(*topScreen<ResultViewController>()->webView, "brw.app://home");
    runPastTransition();
    openMeasurement();
    const std::string secondKey = runToTheResult("A0A0A0B");
    ASSERT_NE(secondKey, firstKey);
    ASSERT_TRUE(waitForCamera([&] { return hasLine("S3 Upload Image ok"); }));
    EXPECT_FALSE(isRedLeft(readFile(testPhotoPath()))) << "the result page shows its own test";
    EXPECT_EQ(stored(firstKey).status, 404);

    ASSERT_TRUE(suite->server.release());
    ASSERT_TRUE(waitForCamera([&] { return countLines("S3 Upload Image ok") == 2; }));
    EXPECT_EQ(stored(firstKey).body, "0.15,E123");
    EXPECT_EQ(stored(secondKey).body, "0.00,E123");
    EXPECT_TRUE(isRedLeft(stored(photoKeyOf(firstKey)).body));
    EXPECT_FALSE(isRedLeft(stored(photoKeyOf(secondKey)).body));
    EXPECT_TRUE(delegate->outbox()->entries().empty()) << "both tests are confirmed";

    // The photo and the record are the owner's alone.
    struct stat status {};
    for (const auto& [path, mode] :
         {std::pair{testPhotoPath(), 0600u}, std::pair{homePath() + "/tmp/upload.csv", 0600u},
          std::pair{homePath() + "/tmp/www/profile", 0700u},
          std::pair{homePath() + "/tmp", 0700u}}) {
        ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
    }
}
