/*
 * Checks which camera and microphone the application context takes from the settings text. Each
 * case supplies its own text through configText(), and the test compares the camera kind, the
 * camera location and the audio capture device.
 */
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "platform/media/CaptureDeviceManager.h"

namespace breathward::test {
namespace {

using platform::VideoSourceKind;

struct CameraCase {
    const char* name;
    std::string settings;
    VideoSourceKind kind;
    std::string location;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const CameraCase& c, std::ostream* out) { *out << c.name; }

class AppContextCamera : public TemporaryHome, public ::testing::WithParamInterface<CameraCase> {
protected:
    std::string configText() const override { return GetParam().settings; }
};

TEST_P(AppContextCamera, IsTheOneTheSettingsName) {
    const auto& c = GetParam();
    ASSERT_NE(appContext->cameras(), nullptr);
    const auto& camera = appContext->cameras()->configuration().camera;
    EXPECT_EQ(camera.kind, c.kind);
    EXPECT_EQ(camera.location, c.location);
    // The microphone whose access is the audio authorisation is the tester's input.
    EXPECT_EQ(appContext->cameras()->configuration().audioCaptureDevice, "hw:7");
}

// Without a camera line the first video device is used, an empty camera line gives none, and a
// still image takes precedence over a camera device; each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Settings, AppContextCamera,
    ::testing::Values(CameraCase{"default_device", "audio_input_device = hw:7\n",
                                 VideoSourceKind::v4l2Device, "/dev/video0"},
                      CameraCase{"other_device",
                                 "audio_input_device = hw:7\ncamera_device = /dev/video4\n",
                                 VideoSourceKind::v4l2Device, "/dev/video4"},
                      CameraCase{"none", "audio_input_device = hw:7\ncamera_device =\n",
                                 VideoSourceKind::none, ""},
                      CameraCase{"still_image_wins",
                                 "audio_input_device = hw:7\ncamera_device = /dev/video4\n"
                                 "camera_still_image = /srv/face.jpg\n",
                                 VideoSourceKind::stillImage, "/srv/face.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace breathward::test
