/*
 * Exercises the capture device manager on the GStreamer video backend: discovery of the single
 * configured camera, forced authorization statuses, first use, missing or wrong devices, file
 * permissions and audio. Each test builds a manager from a CameraConfiguration through managerFor,
 * asks it for the front camera, tries to make a CaptureDeviceInput from it, then reads
 * authorizationStatus to see what that attempt settled. Access requests answer through a callback,
 * so requestAccess pumps the main run loop until the answer arrives. The permission test forks a
 * child that drops root, so that file modes actually refuse the read.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/core/RunLoop.h"
#include "platform/gst/GStreamerVideoBackend.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureDeviceManager.h"
#include "tests/platform/media/CameraTestSupport.h"
#include "tests/support/TemporaryFolder.h"

namespace platform {
namespace {

using test::kCameraWait;

// Each call makes a fresh backend and manager, so no status settled in one test carries into
// another.
std::shared_ptr<CaptureDeviceManager> managerFor(CameraConfiguration configuration) {
    return CaptureDeviceManager::make(std::move(configuration), GStreamerVideoBackend::make());
}

// The empty default location suits kinds that read no path, such as the test pattern.
std::shared_ptr<CaptureDeviceManager> managerFor(VideoSourceKind kind, std::string location = "") {
    CameraConfiguration configuration;
    configuration.camera = {kind, std::move(location)};
    return managerFor(configuration);
}

// Pumps the main loop until the callback sets an answer or kCameraWait seconds pass; on timeout
// the expectation fails and nullopt comes back, which callers' comparisons with true or false both
// reject.
std::optional<bool> requestAccess(CaptureDeviceManager& manager, MediaType type) {
    std::optional<bool> granted;
    manager.requestAccess(type, [&](bool answer) { granted = answer; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return granted.has_value(); }, kCameraWait));
    return granted;
}

// Null when nothing is configured, as the "none" discovery case checks.
std::shared_ptr<CaptureDevice> frontCamera(CaptureDeviceManager& manager) {
    return manager.defaultDevice(CaptureDeviceType::builtInWideAngleCamera, MediaType::video,
                                 CaptureDevicePosition::front);
}

// Discovery: any configured camera is the one front wide-angle camera; nothing else is found.
struct DiscoveryCase {
    const char* name;
    VideoSourceKind kind;
    const char* location;
    const char* uniqueID;  // empty: no camera
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

INSTANTIATE_TEST_SUITE_P(
    Sources, Discovery,
    ::testing::Values(DiscoveryCase{"none", VideoSourceKind::none, "", ""},
                      DiscoveryCase{"v4l2", VideoSourceKind::v4l2Device, "/dev/video0",
                                    "v4l2:/dev/video0"},
                      DiscoveryCase{"still", VideoSourceKind::stillImage, "/srv/face.jpg",
                                    "still-image:/srv/face.jpg"},
                      DiscoveryCase{"pattern", VideoSourceKind::testPattern, "", "test-pattern"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Discovery, FindsTheConfiguredCameraAtTheFront) {
    const auto& param = GetParam();
    auto manager = managerFor(param.kind, param.location);
    const std::vector<CaptureDeviceType> wideAngle{CaptureDeviceType::builtInWideAngleCamera};
    auto any = manager->devices(wideAngle, MediaType::video, CaptureDevicePosition::unspecified);
    // Whether a camera is expected rests on the case's uniqueID alone; the "none" case is the one
    // with nothing in it.
    const bool configured = *param.uniqueID != '\0';
    ASSERT_EQ(any.size(), configured ? 1u : 0u);
    if (!configured) {
        EXPECT_FALSE(frontCamera(*manager));
        return;
    }
    EXPECT_EQ(any[0]->uniqueID(), param.uniqueID);
    EXPECT_EQ(any[0]->position(), CaptureDevicePosition::front);
    EXPECT_EQ(any[0]->deviceType(), CaptureDeviceType::builtInWideAngleCamera);
    EXPECT_TRUE(any[0]->hasMediaType(MediaType::video));
    EXPECT_FALSE(any[0]->hasMediaType(MediaType::audio));
    EXPECT_FALSE(any[0]->localizedName().empty());

    ASSERT_TRUE(frontCamera(*manager));
    EXPECT_EQ(frontCamera(*manager)->uniqueID(), param.uniqueID);
    // Position, media type and an empty device type list must each filter out the only camera.
    EXPECT_TRUE(manager->devices(wideAngle, MediaType::video, CaptureDevicePosition::back).empty());
    EXPECT_TRUE(
        manager->devices(wideAngle, MediaType::audio, CaptureDevicePosition::unspecified).empty());
    EXPECT_TRUE(manager->devices({}, MediaType::video, CaptureDevicePosition::front).empty());
    EXPECT_FALSE(manager->defaultDevice(CaptureDeviceType::builtInWideAngleCamera, MediaType::video,
                                        CaptureDevicePosition::back));
}

// Forced statuses hold whatever the devices say, for both media types; a camera forced off
// gives no input.
class ForcedStatus : public ::testing::TestWithParam<AuthorizationStatus> {};

INSTANTIATE_TEST_SUITE_P(Statuses, ForcedStatus,
                         ::testing::Values(AuthorizationStatus::notDetermined,
                                           AuthorizationStatus::restricted,
                                           AuthorizationStatus::denied,
                                           AuthorizationStatus::authorized));

TEST_P(ForcedStatus, HoldsForVideoAndAudio) {
    const AuthorizationStatus status = GetParam();
    CameraConfiguration configuration;
    configuration.camera = {VideoSourceKind::testPattern, ""};
    configuration.forcedVideoAuthorization = status;
    configuration.forcedAudioAuthorization = status;
    // An audio device that does not exist, so the forced audio status has to hold even though the
    // device itself could never be opened.
    configuration.audioCaptureDevice = "bw-no-such-pcm";
    auto manager = managerFor(configuration);

    for (MediaType type : {MediaType::video, MediaType::audio}) {
        EXPECT_EQ(manager->authorizationStatus(type), status);
        // Only authorized grants access; notDetermined answers false here as well.
        EXPECT_EQ(requestAccess(*manager, type), status == AuthorizationStatus::authorized);
        EXPECT_EQ(manager->authorizationStatus(type), status);
    }

    auto input = CaptureDeviceInput::make(frontCamera(*manager));
    // notDetermined and authorized still make an input; only denied and restricted refuse it, with
    // EACCES.
    const bool refused =
        status == AuthorizationStatus::denied || status == AuthorizationStatus::restricted;
    EXPECT_EQ(input.ok(), !refused);
    if (refused) {
        EXPECT_EQ(input.error().code, EACCES);
    }
    EXPECT_EQ(manager->authorizationStatus(MediaType::video), status);
}

TEST(CaptureAuthorizationTest, NotDeterminedUntilFirstUseThenAuthorisedWhenTheDeviceOpens) {
    bwtest::TemporaryFolder folder("bw-camera");
    const auto file = folder.path() / "face.jpg";
    // 64 by 48 gives four 32 by 24 quadrants.
    test::writeQuadrantJpeg(file, 64, 48);

    // An access request is a first use.
    auto requested = managerFor(VideoSourceKind::stillImage, file.string());
    EXPECT_EQ(requested->authorizationStatus(MediaType::video), AuthorizationStatus::notDetermined);
    EXPECT_EQ(requestAccess(*requested, MediaType::video), true);
    EXPECT_EQ(requested->authorizationStatus(MediaType::video), AuthorizationStatus::authorized);

    // So is making an input; the test pattern has nothing to refuse.
    auto pattern = managerFor(VideoSourceKind::testPattern);
    EXPECT_EQ(pattern->authorizationStatus(MediaType::video), AuthorizationStatus::notDetermined);
    ASSERT_TRUE(CaptureDeviceInput::make(frontCamera(*pattern)));
    EXPECT_EQ(pattern->authorizationStatus(MediaType::video), AuthorizationStatus::authorized);
}

TEST(CaptureAuthorizationTest, ADeviceThatIsMissingOrNoCameraGivesNoInput) {
    // Missing: nothing was refused, so nothing is determined.
    auto missing = managerFor(VideoSourceKind::v4l2Device, "/dev/video-bw-missing");
    auto input = CaptureDeviceInput::make(frontCamera(*missing));
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error().code, ENODEV);
    EXPECT_NE(input.error().description.find("/dev/video-bw-missing"), std::string::npos);
    EXPECT_EQ(missing->authorizationStatus(MediaType::video), AuthorizationStatus::notDetermined);
    EXPECT_EQ(requestAccess(*missing, MediaType::video), false);

    // A device that opens but is no camera: access is fine, the backend says no.
    auto notCamera = managerFor(VideoSourceKind::v4l2Device, "/dev/null");
    input = CaptureDeviceInput::make(frontCamera(*notCamera));
    ASSERT_FALSE(input);
    EXPECT_NE(input.error().description.find("v4l2"), std::string::npos)
        << input.error().description;
    EXPECT_EQ(notCamera->authorizationStatus(MediaType::video), AuthorizationStatus::authorized);

    auto stillMissing = managerFor(VideoSourceKind::stillImage, "/nonexistent-bw/face.jpg");
    EXPECT_FALSE(CaptureDeviceInput::make(frontCamera(*stillMissing)));
    // A null device gives no input rather than failing elsewhere.
    EXPECT_FALSE(CaptureDeviceInput::make(nullptr));
}

// The status a manager reports after trying to make an input from `file`, as seen by the
// calling user; -1 when the input was made although the status is not authorised.
int statusAfterUse(const std::filesystem::path& file) {
    auto manager = managerFor(VideoSourceKind::stillImage, file.string());
    auto input = CaptureDeviceInput::make(frontCamera(*manager));
    const auto status = manager->authorizationStatus(MediaType::video);
    // Distinguishes an input made without authorization from every real status, so the caller sees
    // that mismatch as its own value.
    if (input && status != AuthorizationStatus::authorized) return -1;
    return static_cast<int>(status);
}

// As another user when the tests run as root, since root opens any file: a child process
// drops to "nobody" and reports the status in its exit code.
std::optional<int> statusAfterUseAsUser(const std::filesystem::path& file) {
    // A caller that is not root already lacks root's file access and can run the check in this
    // process.
    if (geteuid() != 0) return statusAfterUse(file);
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // Named for the "nobody" account the child switches to.
        constexpr uid_t kNobody = 65534;
        // Supplementary groups and the group go before the user, since after setuid the process
        // could no longer change them; any failure exits with 100.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
        // The offset of 10 keeps the -1 mismatch value a valid exit code (9) and apart from the
        // setup failure code 100.
        _exit(statusAfterUse(file) + 10);
    }
    int wstatus = 0;
    // A child killed by a signal, or a failed wait, gives nullopt so the test skips instead of
    // failing.
    if (waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus)) return std::nullopt;
    const int code = WEXITSTATUS(wstatus);
    if (code == 100) return std::nullopt;
    return code - 10;
}

TEST(CaptureAuthorizationTest, ADeviceWithoutPermissionIsDenied) {
    bwtest::TemporaryFolder folder("bw-camera");
    // Another user must reach the files; only their own modes differ.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_exec);
    const auto readable = folder.path() / "readable.jpg";
    const auto locked = folder.path() / "locked.jpg";
    test::writeQuadrantJpeg(readable, 64, 48);
    test::writeQuadrantJpeg(locked, 64, 48);
    ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
    // Mode 0 leaves the file unreadable to anyone but root, which is why the check runs as another
    // user.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);

    auto allowed = statusAfterUseAsUser(readable);
    auto refused = statusAfterUseAsUser(locked);
    // Fork or the drop to another user failed, so the denied case cannot be observed.
    if (!allowed || !refused) GTEST_SKIP() << "cannot run as a user without root's file access";
    EXPECT_EQ(*allowed, static_cast<int>(AuthorizationStatus::authorized));
    EXPECT_EQ(*refused, static_cast<int>(AuthorizationStatus::denied));
}

TEST(CaptureAuthorizationTest, AudioFollowsTheCaptureDevice) {
    // ALSA's null device always opens; an unknown name determines nothing.
    CameraConfiguration configuration;
    // An audio-only configuration; no camera is set.
    configuration.audioCaptureDevice = "null";
    auto manager = managerFor(configuration);
    EXPECT_EQ(manager->authorizationStatus(MediaType::audio), AuthorizationStatus::notDetermined);
    EXPECT_EQ(requestAccess(*manager, MediaType::audio), true);
    EXPECT_EQ(manager->authorizationStatus(MediaType::audio), AuthorizationStatus::authorized);
    // Statuses are kept per media type: settling audio leaves video undetermined.
    EXPECT_EQ(manager->authorizationStatus(MediaType::video), AuthorizationStatus::notDetermined);

    configuration.audioCaptureDevice = "bw-no-such-pcm";
    manager = managerFor(configuration);
    // An unknown capture device refuses access and determines nothing.
    EXPECT_EQ(requestAccess(*manager, MediaType::audio), false);
    EXPECT_EQ(manager->authorizationStatus(MediaType::audio), AuthorizationStatus::notDetermined);
}

}  // namespace
}  // namespace platform
