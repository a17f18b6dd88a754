// The uploads of a test's record and photo and of the profile photo, against
// the signature-checking S3 test server and the folder store.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "AppTestSupport.h"
#include "breathward/AppDelegate.h"
#include "platform/core/Console.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/TransferUtility.h"
#include "tests/servers/S3TestServer.h"

using namespace breathward;
using platform::OutputCapture;
namespace fs = std::filesystem;

namespace {

const std::string kBucket = "bw-app-test";
const std::string kRegion = "eu-central-1";
// The record and photo keys differ only in the csv/jpg folder and the extension. Both end in E123,
// the identifier SetUp writes into the profile, and in the time of the pinned moment.
const std::string kRecordKey = "check/csv/year=2026/month=12/day=14/E123_20261214_053007.csv";
const std::string kPhotoKey = "check/jpg/year=2026/month=12/day=14/E123_20261214_053007.jpg";
constexpr double kMeasurementMoment = 1797226207;  // 2026-12-14 05:30:07 UTC

// Each test gets a fresh home and a launched AppDelegate with the clock pinned. Uploads go to the
// suite's signature-checking server unless a subclass overrides endpoint or secretForTest, since
// both feed the config text.
class UploadTest : public test::TemporaryHome {
protected:
    // The server is started once per suite, and suite stays non-null until the suite's teardown.
    static void SetUpTestSuite() { suite = new testsupport::SuiteS3Server(kRegion, kBucket); }
    static void TearDownTestSuite() {
        delete suite;
        suite = nullptr;
    }

    void SetUp() override {
        // A start failure is stored as text. When SetUp fails fatally, gtest does not run the test
        // body, so each test fails cleanly instead of uploading to a server that never started.
        ASSERT_EQ(suite->startProblem, "");
        TemporaryHome::SetUp();
        // The clock is pinned before the delegate exists, so every key built during the test uses
        // kMeasurementMoment unless a test pins it again.
        platform::WallClock::pin(platform::dateFromSecondsSince1970(kMeasurementMoment));
        delegate = std::make_shared<AppDelegate>(appContext);
        delegate->didFinishLaunching();
        // These contents are what the object bodies are later compared against.
        writeFile(delegate->testPhotoPath(), "jpeg bytes of the blow");
        writeFile(delegate->profilePhotoPath(), "jpeg bytes of the face");
        // The profile is JSON whose shain_id supplies the employee identifier used in the keys.
        setProfile(R"({"shain_id":"E123","last_name":"Yamada"})");
    }
    void TearDown() override {
        platform::WallClock::unpin();
        // The server serves the whole suite.
        EXPECT_TRUE(suite->server.refuse(""));
        EXPECT_TRUE(suite->server.release());
        TemporaryHome::TearDown();
    }

    // The fixture's config file is built from endpoint(). Overriding endpoint or secretForTest is
    // therefore how subclasses point the app at a stopped server, the folder store or a wrong
    // secret.
    std::string configText() const override { return configFor(endpoint()); }
    // The text is five "key = value" lines. The bucket and region are the suite constants, the
    // access key id comes from the server, and the secret comes from the virtual hook. For
    // example, with an empty endpoint the first line is "s3_endpoint = " followed by the newline.
    std::string configFor(const std::string& storage) const {
        return "s3_endpoint = " + storage + "\ns3_bucket = " + kBucket +
               "\ns3_region = " + kRegion + "\ns3_access_key_id = " + suite->accessKeyId +
               "\ns3_secret_access_key = " + secretForTest() + "\n";
    }
    virtual std::string endpoint() const { return suite->server.endpoint(); }
    virtual std::string secretForTest() const { return suite->secret; }

    // Tests call this after launch and see the change take effect in the next upload, so the
    // profile is read when an upload starts.
    void setProfile(const std::string& text) {
        appContext->standardUserDefaults().set("ProfileSetting", text);
    }

    // Runs the main loop until a console line starts with the prefix. Only for
    // lines written on the main thread: the block that writes one wakes the loop.
    static bool waitForLine(const OutputCapture& console, const std::string& prefix) {
        return platform::RunLoop::main().runUntil(
            [&] {
                auto writes = console.writes();
                // rfind with position 0 only looks at the start of each line, which makes it a
                // prefix test. runUntil gives false if that never holds within 20 seconds.
                return std::any_of(writes.begin(), writes.end(),
                                   [&](const std::string& w) { return w.rfind(prefix, 0) == 0; });
            },
            20.0);
    }
    // Ends the delegate's transfers. On return every completion handler and
    // continuation has returned, so the continuation's lines, written on a
    // transfer thread that nothing on the main loop waits for, are there.
    void endUploads() {
        // A fatal assertion here returns only from this helper, not from the test.
        ASSERT_NE(delegate->defaultTransferUtility(), nullptr);
        delegate->defaultTransferUtility()->stop();
    }
    // Runs the main loop until everything posted to it so far has run, such as
    // the completion handlers' hops.
    static void runPostedBlocks() {
        // The marker block is posted after everything already queued. The flag is read only by the
        // predicate, on this thread.
        bool isReached = false;
        platform::DispatchQueue::main().async([&] { isReached = true; });
        // If the marker has not run within 20 seconds, the ASSERT returns from this helper only.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return isReached; }, 20.0));
    }
    // The program stopped and started again on the same home, with the storage at the endpoint.
    void restart(const std::string& storage) {
        // The old delegate and context are dropped first so that nothing of the old run keeps
        // working against the same home.
        delegate.reset();
        appContext.reset();
        // The config is rewritten before AppContext::make reads it. That is how the stopped-server
        // test comes back against the live server.
        writeFile(configFile, configFor(storage));
        // Reusing root/"home" keeps the record file and the outbox from the previous run.
        auto made = AppContext::make({(root / "home").string(), (root / "bundle").string(),
                                      configFile, environmentLookup(), nullptr});
        ASSERT_TRUE(made) << made.error().description;
        appContext = std::move(made.value());
        delegate = std::make_shared<AppDelegate>(appContext);
        // The outbox tests wait for "Outbox:" lines right after this call without starting any
        // upload, so launching is what sends the kept entries.
        delegate->didFinishLaunching();
    }
    // A test at the moment, its photo the text, its record uploaded.
    void runTest(double moment, const std::string& record, const std::string& photo) {
        // Pinning ten seconds later moves the keys' time part from 053007 to 053017, giving
        // kLaterRecordKey and kLaterPhotoKey.
        platform::WallClock::pin(platform::dateFromSecondsSince1970(moment));
        writeFile(delegate->testPhotoPath(), photo);
        delegate->uploadMeasurementCsv(record);
    }
    // Keeps only lines starting with "Outbox: ", in the order they were written.
    static std::vector<std::string> outboxLines(const std::vector<std::string>& writes) {
        std::vector<std::string> lines;
        std::copy_if(writes.begin(), writes.end(), std::back_inserter(lines),
                     [](const std::string& w) { return w.rfind("Outbox: ", 0) == 0; });
        return lines;
    }
    static size_t countLines(const OutputCapture& console, const std::string& prefix) {
        auto writes = console.writes();
        return std::count_if(writes.begin(), writes.end(),
                             [&](const std::string& w) { return w.rfind(prefix, 0) == 0; });
    }

    // The suite server is owned through this raw pointer, created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static testsupport::SuiteS3Server* suite;
    std::shared_ptr<AppDelegate> delegate;
};

testsupport::SuiteS3Server* UploadTest::suite = nullptr;

}  // namespace

TEST_F(UploadTest, RecordThenPhotoLandUnderTheirKeys) {
    OutputCapture console;
    delegate->uploadMeasurementCsv("0.00,E123");
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();

    auto writes = console.writes();
    std::vector<std::string> expected = {
        delegate->measurementCsvPath(), "content:0.00,E123", "S3UploadKeyNameTEXT:" + kRecordKey,
        "S3UploadKeyName:" + kPhotoKey, "S3 Upload TEXT ok", "S3 Upload Image ok"};
    // Comparing the whole list means any extra line fails the test. The order shows the record
    // file is written and its key logged before the photo key.
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(readFile(delegate->measurementCsvPath()), "0.00,E123");

    // The server keeps the Content-Type of each object, so the record must go up as text/csv and
    // the photo as image/jpeg.
    auto record = suite->server.getObject(kBucket, kRecordKey);
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.body, "0.00,E123");
    EXPECT_EQ(record.contentType, "text/csv");
    auto photo = suite->server.getObject(kBucket, kPhotoKey);
    EXPECT_EQ(photo.body, "jpeg bytes of the blow");
    EXPECT_EQ(photo.contentType, "image/jpeg");
}

TEST_F(UploadTest, RecordAndPhotoShareTheMomentOfTheTest) {
    // The fractional second is dropped, not rounded. The later pin crosses midnight while the
    // record is in flight, yet both keys carry 235959 and the earlier day. The moment is therefore
    // taken once, when uploadMeasurementCsv is called, and reused for the photo.
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1797292799.6));  // 23:59:59.6
    OutputCapture console;
    delegate->uploadMeasurementCsv("0.12,E123");
    // The clock passes midnight before the record upload has ended.
    platform::WallClock::pin(platform::dateFromSecondsSince1970(1797292801));
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();
    EXPECT_EQ(
        countLines(
            console,
            "S3UploadKeyNameTEXT:check/csv/year=2026/month=12/day=14/E123_20261214_235959.csv"),
        1u);
    EXPECT_EQ(
        countLines(console,
                   "S3UploadKeyName:check/jpg/year=2026/month=12/day=14/E123_20261214_235959.jpg"),
        1u);
}

TEST_F(UploadTest, ProfilePhotoGoesUnderTheEmployeeIdentifier) {
    OutputCapture console;
    // The "profile" argument selects the profile photo and a key without any time in it. The
    // stopped-server test passes "" and gets kPhotoKey instead.
    delegate->uploadPhoto(platform::WallClock::now(), "profile");
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();
    EXPECT_EQ(console.writes().front(), "S3UploadKeyName:profile/jpg/E123.jpg");
    EXPECT_EQ(suite->server.getObject(kBucket, "profile/jpg/E123.jpg").body,
              "jpeg bytes of the face");
}

TEST_F(UploadTest, WithoutEmployeeIdentifierNothingIsUploaded) {
    // The three profiles are an empty shain_id, JSON without that key, and text that is not JSON.
    // Each gives no identifier.
    for (const std::string& profile :
         {std::string(R"({"shain_id":""})"),
          std::string(R"({"number":"7","username":"x","sex":"male"})"), std::string("not json")}) {
        setProfile(profile);
        OutputCapture console;
        delegate->uploadMeasurementCsv("0.05,");
        delegate->uploadPhoto(platform::WallClock::now(), "profile");
        // An upload started by mistake would end now, cancelled, and say so.
        endUploads();
        // The completion handlers' hops to the main loop must run before the console is compared,
        // or a late line would be missed.
        runPostedBlocks();
        EXPECT_EQ(console.writes(),
                  (std::vector<std::string>{delegate->measurementCsvPath(), "content:0.05,"}))
            << profile;
        EXPECT_EQ(readFile(delegate->measurementCsvPath()), "0.05,");
        EXPECT_TRUE(delegate->outbox()->entries().empty()) << "no keys, nothing to keep";
    }
    // The key an identifier-less upload would have produced is absent on the server.
    EXPECT_EQ(
        suite->server.getObject(kBucket, "check/csv/year=2026/month=12/day=14/_20261214_053007.csv")
            .status,
        404);
}

TEST_F(UploadTest, UnwritableRecordFileUploadsThisTestsRecordAnyway) {
    // A folder where the record file should be: the write fails.
    fs::create_directories(delegate->measurementCsvPath() + "/blocked");
    // The write fails because a folder stands at the file's path. The upload still carries this
    // test's text, so it comes from the argument, not from the file.
    OutputCapture console;
    delegate->uploadMeasurementCsv("0.31,E123");
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();
    EXPECT_EQ(countLines(console, "failed to write: "), 1u);
    EXPECT_EQ(suite->server.getObject(kBucket, kRecordKey).body, "0.31,E123");
}

namespace {

class WrongSecretUploadTest : public UploadTest {
protected:
    // Each call gives a new random secret, so the request signature never matches and the server
    // answers 403 SignatureDoesNotMatch.
    std::string secretForTest() const override { return testsupport::randomSecretAccessKey(); }
};

class StoppedServerUploadTest : public UploadTest {
protected:
    static void SetUpTestSuite() {
        // The suite server is still started, because the outbox test restarts against it once the
        // data has been kept.
        UploadTest::SetUpTestSuite();
        // A server of our own that has gone away: nothing listens on its port any more.
        testsupport::S3TestServer gone({suite->accessKeyId, suite->secret, kRegion, {kBucket}});
        // The second server uses the same credentials and bucket. Its endpoint is kept and it is
        // stopped at once, so connections to it fail. Both strings live on the heap because they
        // are static, and the suite teardown frees them.
        goneProblem = new std::string(gone.start());
        goneEndpoint = new std::string(gone.endpoint());
        gone.stop();
    }
    static void TearDownTestSuite() {
        delete goneEndpoint;
        delete goneProblem;
        UploadTest::TearDownTestSuite();
    }
    void SetUp() override {
        // If the second server failed to start, its endpoint is meaningless, so the test stops
        // before the body runs.
        ASSERT_EQ(*goneProblem, "");
        UploadTest::SetUp();
    }
    std::string endpoint() const override { return *goneEndpoint; }

    static std::string* goneEndpoint;
    static std::string* goneProblem;
};

std::string* StoppedServerUploadTest::goneEndpoint = nullptr;
std::string* StoppedServerUploadTest::goneProblem = nullptr;

}  // namespace

TEST_F(WrongSecretUploadTest, RecordIsRefusedAndThePhotoStaysHome) {
    OutputCapture console;
    delegate->uploadMeasurementCsv("0.00,E123");
    ASSERT_TRUE(waitForLine(console, "Error")) << console.text();
    endUploads();
    runPostedBlocks();

    // A failed record upload gives one Error line, followed by lines starting
    // "localizedDescription:" and "userInfo:". The HTTP status and the server's error code appear
    // in the text.
    EXPECT_EQ(countLines(console, "Error"), 1u);
    EXPECT_NE(console.text().find("403"), std::string::npos) << console.text();
    EXPECT_NE(console.text().find("SignatureDoesNotMatch"), std::string::npos);
    EXPECT_EQ(countLines(console, "localizedDescription:\n"), 1u);
    EXPECT_EQ(countLines(console, "userInfo:\n"), 1u);
    // The photo starts only after the record succeeds, so a refused record leaves no photo key
    // line and no photo object.
    EXPECT_EQ(countLines(console, "S3UploadKeyName:"), 0u)
        << "no photo upload after a failed record";
    EXPECT_EQ(countLines(console, "S3 Upload TEXT ok"), 0u);
    EXPECT_EQ(suite->server.getObject(kBucket, kPhotoKey).status, 404);
    // Neither the configured secret nor the server's appears in any line.
    for (const std::string& line : console.writes()) {
        EXPECT_EQ(line.find(suite->secret), std::string::npos);
        EXPECT_EQ(line.find(appContext->settings().s3SecretAccessKey), std::string::npos);
    }
}

TEST_F(StoppedServerUploadTest, UnreachableServerGivesAnErrorLine) {
    OutputCapture console;
    delegate->uploadMeasurementCsv("0.00,E123");
    ASSERT_TRUE(waitForLine(console, "Error")) << console.text();
    endUploads();
    EXPECT_EQ(countLines(console, "localizedDescription:\n"), 1u) << console.text();
    EXPECT_EQ(countLines(console, "userInfo:\n"), 1u) << console.text();
    // "onnect" matches the error text whether it says "connect" or "Connect".
    EXPECT_NE(console.text().find("onnect"), std::string::npos) << console.text();
    EXPECT_EQ(countLines(console, "S3UploadKeyName:"), 0u);
}

TEST_F(StoppedServerUploadTest, FailedPhotoUploadGivesAnErrorLine) {
    OutputCapture console;
    // uploadPhoto can be called without a record. It logs its key before trying, so that line
    // comes first even though the upload fails.
    delegate->uploadPhoto(platform::WallClock::now(), "");
    ASSERT_TRUE(waitForLine(console, "Error")) << console.text();
    EXPECT_EQ(console.writes().front(), "S3UploadKeyName:" + kPhotoKey);
    EXPECT_EQ(countLines(console, "S3 Upload Image ok"), 0u);
}

namespace {

class FolderStoreUploadTest : public UploadTest {
protected:
    // An empty endpoint sends objects to the folder store, under the home's
    // ObjectStore/<bucket>/<key>.
    std::string endpoint() const override { return ""; }
};

}  // namespace

TEST_F(FolderStoreUploadTest, WithoutEndpointObjectsLandInTheFolderStore) {
    OutputCapture console;
    delegate->uploadMeasurementCsv("0.00,E123");
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();
    fs::path store = fs::path(delegate->homePath()) / "ObjectStore" / kBucket;
    EXPECT_EQ(readFile(store / kRecordKey), "0.00,E123");
    EXPECT_EQ(readFile(store / kPhotoKey), "jpeg bytes of the blow");
}

// Each delegate uploads through the utility it made from its own settings,
// whatever another delegate configured later.
TEST_F(FolderStoreUploadTest, EachDelegateUploadsThroughItsOwnStore) {
    // Both contexts read the same config file but have different homes, and the other delegate is
    // launched after this one.
    auto otherContext = AppContext::make(
        {(root / "other-home").string(), {}, configFile, environmentLookup(), nullptr});
    ASSERT_TRUE(otherContext) << otherContext.error().description;
    auto other = std::make_shared<AppDelegate>(std::move(otherContext.value()));
    other->didFinishLaunching();

    OutputCapture console;
    delegate->uploadPhoto(platform::WallClock::now(), "profile");
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();
    fs::path objectPath = fs::path(kBucket) / "profile/jpg/E123.jpg";
    EXPECT_EQ(readFile(fs::path(delegate->homePath()) / "ObjectStore" / objectPath),
              "jpeg bytes of the face");
    EXPECT_FALSE(fs::exists(fs::path(other->homePath()) / "ObjectStore" / objectPath));
}

// ---- The outbox ----

namespace {

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits. A failed stat gives 0,
// which fails every mode comparison below.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

const std::string kLaterRecordKey = "check/csv/year=2026/month=12/day=14/E123_20261214_053017.csv";
const std::string kLaterPhotoKey = "check/jpg/year=2026/month=12/day=14/E123_20261214_053017.jpg";

}  // namespace

// The outbox keeps each failed test on disk. A later upload retries the kept entries and stops at
// the first failure. A restart against working storage sends them oldest first, record before
// photo, logs each one and removes it.
TEST_F(StoppedServerUploadTest, UnsentTestsAreKeptOwnerOnlyAndSentOldestFirstAtTheNextStart) {
    OutputCapture console;
    runTest(kMeasurementMoment, "0.00,E123", "photo one");
    ASSERT_TRUE(waitForLine(console, "Error")) << console.text();

    // One folder, named by the test's moment (to the millisecond) and employee identifier.
    const auto entries = delegate->outbox()->entries();
    ASSERT_EQ(entries.size(), 1u);
    // The name starts with the test's time part and a dot, the milliseconds follow, and the
    // identifier comes last.
    EXPECT_EQ(entries.front().rfind("20261214_053007.", 0), 0u) << entries.front();
    EXPECT_TRUE(entries.front().ends_with("_E123")) << entries.front();
    const fs::path outbox = delegate->outboxPath();
    const fs::path entry = outbox / entries.front();
    const std::vector<std::pair<std::string, std::string>> files = {{"record.key", kRecordKey},
                                                                    {"record.csv", "0.00,E123"},
                                                                    {"photo.key", kPhotoKey},
                                                                    {"photo.jpg", "photo one"}};
    for (const auto& [name, content] : files) {
        EXPECT_EQ(readFile(entry / name), content) << name;
        // Each kept file is readable only by its owner, and its folders are 0700.
        EXPECT_EQ(modeOf(entry / name), 0600u) << name;
    }
    EXPECT_EQ(modeOf(outbox), 0700u);
    EXPECT_EQ(modeOf(entry), 0700u);

    // A later test: its own first attempt, and the earlier record once more, which fails
    // too; the drain stops there, so the earlier photo is not tried.
    console.clear();
    // This run fails twice: its own first attempt, and the retry of the earlier record. Only the
    // retry writes an "Outbox:" line.
    runTest(kMeasurementMoment + 10, "0.20,E123", "photo two");
    ASSERT_TRUE(waitForLine(console, "Outbox: ")) << console.text();
    endUploads();
    runPostedBlocks();
    auto failed = outboxLines(console.writes());
    ASSERT_EQ(failed.size(), 1u) << console.text();
    EXPECT_EQ(failed.front().rfind("Outbox: Upload of \"" + kRecordKey + "\"", 0), 0u)
        << failed.front();
    // The earlier entry is still there, and this test's failure added a second one.
    EXPECT_EQ(delegate->outbox()->entries().size(), 2u);

    // The next start, with the storage back: oldest first, record before photo.
    OutputCapture log(OutputCapture::Target::SystemLog);
    // The system log is captured too, since each "Outbox: sent" line also goes there.
    OutputCapture restarted;
    restart(suite->server.endpoint());
    ASSERT_TRUE(waitForLine(restarted, "Outbox: sent \"" + kLaterPhotoKey)) << restarted.text();
    const std::vector<std::string> sent = {
        "Outbox: sent \"" + kRecordKey + "\"", "Outbox: sent \"" + kPhotoKey + "\"",
        "Outbox: sent \"" + kLaterRecordKey + "\"", "Outbox: sent \"" + kLaterPhotoKey + "\""};
    EXPECT_EQ(outboxLines(restarted.writes()), sent);
    EXPECT_EQ(log.writes(), sent);
    EXPECT_EQ(suite->server.getObject(kBucket, kRecordKey).body, "0.00,E123");
    EXPECT_EQ(suite->server.getObject(kBucket, kPhotoKey).body, "photo one");
    EXPECT_EQ(suite->server.getObject(kBucket, kLaterRecordKey).body, "0.20,E123");
    EXPECT_EQ(suite->server.getObject(kBucket, kLaterPhotoKey).body, "photo two");
    EXPECT_TRUE(delegate->outbox()->entries().empty());
    // Sent entries leave no folders behind.
    EXPECT_TRUE(fs::is_empty(outbox));
}

TEST_F(UploadTest, ATestTheStorageRefusesStaysAndIsReportedOncePerStart) {
    // The pattern refuses only keys ending in "_053007.csv", so the first record always fails
    // while later ones go through.
    ASSERT_TRUE(suite->server.refuse("_053007\\.csv$"));
    OutputCapture console;
    runTest(kMeasurementMoment, "0.40,E123", "refused photo");
    ASSERT_TRUE(waitForLine(console, "Error")) << console.text();

    // The next test is sent, and the refused one tried once: one line per object.
    const std::vector<std::string> reported = {
        "Outbox: Upload of \"" + kRecordKey + "\" to bucket \"" + kBucket +
            "\" failed: HTTP 403 AccessDenied: Access Denied",
        "Outbox: \"" + kPhotoKey + "\" is kept until its record is sent"};
    // The kept photo is reported as waiting for its record rather than being tried, which keeps
    // the record-before-photo order.
    console.clear();
    runTest(kMeasurementMoment + 10, "0.00,E123", "photo two");
    ASSERT_TRUE(waitForLine(console, "Outbox: \"" + kPhotoKey)) << console.text();
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();
    EXPECT_EQ(outboxLines(console.writes()), reported);
    EXPECT_EQ(suite->server.getObject(kBucket, kLaterPhotoKey).body, "photo two");

    // A third test leaves it alone for the rest of this run.
    console.clear();
    runTest(kMeasurementMoment + 20, "0.00,E123", "photo three");
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();
    endUploads();
    runPostedBlocks();
    // After one report in this run, later tests send normally and the refused entry writes nothing
    // more.
    EXPECT_EQ(outboxLines(console.writes()), std::vector<std::string>{}) << console.text();

    // Each start reports it once more, and it is never removed unsent.
    OutputCapture restarted;
    // Restarting against the same server reports the entry again, word for word.
    restart(endpoint());
    ASSERT_TRUE(waitForLine(restarted, "Outbox: \"" + kPhotoKey)) << restarted.text();
    EXPECT_EQ(outboxLines(restarted.writes()), reported);
    endUploads();
    // Outbox failures give one line per object, not the error block that first attempts write.
    EXPECT_EQ(countLines(restarted, "localizedDescription:"), 0u) << "one line per object";
    const auto entries = delegate->outbox()->entries();
    ASSERT_EQ(entries.size(), 1u);
    const fs::path entry = fs::path(delegate->outboxPath()) / entries.front();
    EXPECT_EQ(readFile(entry / "record.csv"), "0.40,E123");
    EXPECT_EQ(readFile(entry / "photo.jpg"), "refused photo");
}

TEST_F(UploadTest, AnOutboxThatCannotBeWrittenStillLetsTheFirstAttemptSend) {
    // The folder must exist before it can be locked. Where locking is not possible the test is
    // skipped, not failed.
    fs::create_directories(delegate->outboxPath());
    test::LockedFolder locked(delegate->outboxPath());
    if (!locked.isLocked()) GTEST_SKIP() << "this file system cannot lock a folder";
    OutputCapture console;
    runTest(kMeasurementMoment, "0.00,E123", "jpeg bytes of the blow");
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();
    // Failing to keep a copy gives one "could not keep" line and does not stop the first attempt,
    // so both objects still arrive.
    EXPECT_EQ(countLines(console, "Outbox: could not keep \"" + kRecordKey + "\": "), 1u)
        << console.text();
    EXPECT_EQ(suite->server.getObject(kBucket, kRecordKey).body, "0.00,E123");
    EXPECT_EQ(suite->server.getObject(kBucket, kPhotoKey).body, "jpeg bytes of the blow");
}

TEST_F(UploadTest, TheRecordFileAndItsFoldersAreOwnerOnlyEvenWhenTheyWereNot) {
    const std::string home = delegate->homePath();
    writeFile(delegate->measurementCsvPath(), "an earlier record");
    // The folders are loosened to 0755 and the file to 0644, then the app restarts on the same
    // home.
    for (const auto& [path, mode] :
         {std::pair{home + "/tmp", 0755}, std::pair{home + "/tmp/www/profile", 0755},
          std::pair{delegate->measurementCsvPath(), 0644}})
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    restart(endpoint());
    OutputCapture console;
    delegate->uploadMeasurementCsv("0.00,E123");
    ASSERT_TRUE(waitForLine(console, "S3 Upload Image ok")) << console.text();
    // Writing the record tightens existing paths as well: the file becomes 0600 and its folders
    // 0700.
    EXPECT_EQ(modeOf(delegate->measurementCsvPath()), 0600u);
    EXPECT_EQ(modeOf(home + "/tmp"), 0700u);
    EXPECT_EQ(modeOf(home + "/tmp/www/profile"), 0700u);
}

TEST_F(StoppedServerUploadTest, AnyEmployeeIdentifierNamesOneFolderOfTheOutbox) {
    // The identifiers hold a slash, a parent-folder name, non-ASCII letters, a space and a percent
    // sign.
    for (const char* id : {"E/12", "..", "山田", "a b%"}) {
        SCOPED_TRACE(id);
        setProfile(R"({"shain_id":")" + std::string(id) + R"("})");
        OutputCapture console;
        delegate->uploadMeasurementCsv(std::string("0.00,") + id);
        ASSERT_TRUE(waitForLine(console, "Error")) << console.text();
    }
    const fs::path outbox = delegate->outboxPath();
    const auto entries = delegate->outbox()->entries();
    ASSERT_EQ(entries.size(), 4u);
    std::set<std::string> records;
    for (const auto& entry : entries) {
        // No folder name contains a slash, and the four records are distinct, so each identifier
        // gave its own entry inside the outbox.
        EXPECT_EQ(entry.find('/'), std::string::npos) << entry;
        records.insert(readFile(outbox / entry / "record.csv"));
    }
    EXPECT_EQ(records, (std::set<std::string>{"0.00,E/12", "0.00,..", "0.00,山田", "0.00,a b%"}));
}
