#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Sensing/DeviceController.h"
#include "Sensing/devices/VessorQB2000.h"
#include "tests/Sensing/SensingTestSupport.h"
#include "tests/support/DtmfSynth.h"

namespace sensingtest {
namespace {

using namespace sensing;
using Code = DeviceReturnCode;

const std::string kType = "VessorQB2000";

class DeviceControllerTest : public SensingTest {
protected:
    void SetUp() override {
        SensingTest::SetUp();
        recorder_ = std::make_shared<Recorder>();
        // The registry lives as long as the process: each test uses names of its own.
        name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        DeviceController::disposeDevice(kType, name_, {});
        SensingTest::TearDown();
    }

    void initialize(const std::optional<Options>& options = std::nullopt) {
        DeviceController::initializeDevice(kType, name_, recorder_->eventAction(),
                                           recorder_->statusAction(), options);
    }

    std::shared_ptr<VessorQB2000> tester() const {
        return std::dynamic_pointer_cast<VessorQB2000>(DeviceController::getDevice(kType, name_));
    }

    std::shared_ptr<Recorder> recorder_;
    std::string name_;
};

TEST_F(DeviceControllerTest, StartWithoutADeviceAnswersDiscoveryFailed) {
    DeviceController::startSensing(kType, name_, recorder_->eventAction());
    ASSERT_EQ(recorder_->events.size(), 1u);
    EXPECT_EQ(recorder_->events[0].code, Code::noDeviceTypeAndName);
    auto text = nlohmann::json::parse(recorder_->events[0].text);
    EXPECT_FALSE(text.contains("value"));
    EXPECT_EQ(text["label"], "noDeviceTypeAndName");
    EXPECT_EQ(nlohmann::json::parse(text["body"].get<std::string>())["value"], "discoveryFailed");
}

TEST_F(DeviceControllerTest, StopDisposeAndStatusWithoutADevice) {
    DeviceController::stopSensing(kType, name_, recorder_->codeAction());
    DeviceController::disposeDevice(kType, name_, recorder_->codeAction(), Options{{"a", "b"}});
    EXPECT_EQ(recorder_->codes,
              (std::vector<Code>{Code::noDeviceTypeAndName, Code::noDeviceTypeAndName}));
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::unknown);
    EXPECT_FALSE(DeviceController::getDevice(kType, name_));
}

TEST_F(DeviceControllerTest, ThePreloadedTesterIsThereButNotInitialized) {
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, kType), DeviceStatus::unInitialized);
    DeviceController::startSensing(kType, kType, recorder_->eventAction());
    ASSERT_EQ(recorder_->events.size(), 1u);
    EXPECT_EQ(recorder_->events[0].code, Code::notReady);
    EXPECT_EQ(Recorder::valueOf(recorder_->events[0].text), "notReady");
    auto preloaded = DeviceController::loadDevices();
    ASSERT_EQ(preloaded.size(), 1u);
    EXPECT_EQ(preloaded.begin()->first, "VessorQB2000___VessorQB2000");
    EXPECT_EQ(preloaded.begin()->second->name(), "VessorQB2000");
    EXPECT_EQ(deviceKey(kType, ""), "VessorQB2000___");
}

TEST_F(DeviceControllerTest, UnknownTypesRegisterNothing) {
    for (const std::string type : {"Dummy", "Other", ""}) {
        auto answer = std::make_shared<Recorder>();
        DeviceController::initializeDevice(type, name_, answer->eventAction(),
                                           answer->statusAction(), std::nullopt);
        ASSERT_EQ(answer->events.size(), 1u) << type;
        EXPECT_EQ(answer->events[0].code, Code::noDeviceTypeAndName);
        EXPECT_EQ(answer->events[0].text, "");
        EXPECT_TRUE(answer->statuses.empty());
        EXPECT_EQ(DeviceController::getDeviceStatus(type, name_), DeviceStatus::unknown);
    }
}

TEST_F(DeviceControllerTest, InitializeCreatesAReadyTesterWithTheOptions) {
    initialize(Options{{"rawmode", "true"}, {"scanTimeout", "3"}, {"measurementTimeout", "4"}});
    ASSERT_EQ(recorder_->events.size(), 1u);
    EXPECT_EQ(recorder_->events[0].code, Code::success);
    EXPECT_EQ(recorder_->events[0].text,
              R"({ "type": "VessorQB2000", "name": ")" + name_ + R"(" })");
    EXPECT_EQ(recorder_->statuses, std::vector<DeviceStatus>{DeviceStatus::ready});
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::ready);
    EXPECT_EQ(tester()->measurementTimeout(), 4.0);
    EXPECT_EQ(tester()->detectInterval(), 0.25);
}

TEST_F(DeviceControllerTest, ReinitializeReplacesAReadyTester) {
    initialize();
    auto first = tester();
    initialize();
    EXPECT_NE(tester(), first);
    EXPECT_EQ(recorder_->statuses,
              (std::vector<DeviceStatus>{DeviceStatus::ready, DeviceStatus::unInitialized,
                                         DeviceStatus::ready}));
    ASSERT_EQ(recorder_->events.size(), 2u);
    EXPECT_EQ(recorder_->events[1].code, Code::success);
    EXPECT_EQ(first->status(), DeviceStatus::unInitialized);
}

TEST_F(DeviceControllerTest, ReinitializeWhileRunningStopsTheOldTester) {
    initialize();
    auto events = std::make_shared<Recorder>();
    DeviceController::startSensing(kType, name_, events->eventAction());
    std::weak_ptr<VessorQB2000> first = tester();
    auto oldDecoder = tester()->decoder();
    initialize();
    EXPECT_EQ(recorder_->statuses,
              (std::vector<DeviceStatus>{DeviceStatus::ready, DeviceStatus::running,
                                         DeviceStatus::unInitialized, DeviceStatus::ready}));
    EXPECT_FALSE(oldDecoder->isRecording());
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::ready);
    auto& state = oldDecoder->recordState();
    std::strcat(state.detectBuffer.get(), "A");
    state.bufferChanged = true;
    runFor(20);
    EXPECT_TRUE(events->events.empty());
}

TEST_F(DeviceControllerTest, ReinitializeAfterDisposeCreatesAFreshTester) {
    initialize();
    DeviceController::disposeDevice(kType, name_, recorder_->codeAction());
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::unInitialized);
    auto first = tester();
    initialize();  // the old tester answers 16 and is replaced all the same
    EXPECT_NE(tester(), first);
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::ready);
    EXPECT_EQ(recorder_->codes, std::vector<Code>{Code::success});
}

TEST_F(DeviceControllerTest, ReinitializeStopsWhereTheOldTesterRefusesToGo) {
    struct Case {
        DeviceStatus oldStatus;
        Code answer;
    };
    const Case cases[] = {
        {DeviceStatus::unknown, Code::failedToDispose},
        {DeviceStatus::scanning, Code::inProgress},
        {DeviceStatus::disconnecting, Code::inProgress},
    };
    for (const auto& c : cases) {
        initialize();
        auto old = tester();
        old->setStatus(c.oldStatus);
        auto answer = std::make_shared<Recorder>();
        DeviceController::initializeDevice(kType, name_, answer->eventAction(), {}, std::nullopt);
        ASSERT_EQ(answer->events.size(), 1u);
        EXPECT_EQ(answer->events[0].code, c.answer);
        EXPECT_EQ(answer->events[0].text, R"({ "uuid": ")" + name_ + R"(" })");
        EXPECT_EQ(tester(), old);
        old->setStatus(DeviceStatus::ready);
    }
}

TEST_F(DeviceControllerTest, StartStopAndDisposeReachTheRegisteredTester) {
    initialize();
    auto events = std::make_shared<Recorder>();
    DeviceController::startSensing(kType, name_, events->eventAction(), Options{{"x", "y"}});
    EXPECT_TRUE(events->events.empty());
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::running);
    DeviceController::stopSensing(kType, name_, recorder_->codeAction());
    DeviceController::stopSensing(kType, name_, recorder_->codeAction());
    DeviceController::disposeDevice(kType, name_, recorder_->codeAction());
    DeviceController::disposeDevice(kType, name_, recorder_->codeAction());
    EXPECT_EQ(recorder_->codes, (std::vector<Code>{Code::success, Code::notRunning, Code::success,
                                                   Code::notInitialized}));
    // Disposed, but still registered.
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::unInitialized);
}

TEST_F(DeviceControllerTest, AMeasurementRecordingBecomesEvents) {
    struct Case {
        const char* keys;
        std::vector<int64_t> codes;
        const char* value;
    };
    const Case cases[] = {
        {"ABCA0A1A5B", {22, 23, 24, 4}, "0.15"},
        {"ABCA9A9A9B", {22, 23, 24, 26}, "measurement failed(er02)"},
        {"ABA9A9A9B", {22, 23, 27}, "measurement timeout(er01)"},
    };
    for (const auto& c : cases) {
        resetSignalState();
        bwtest::DtmfOptions options;
        options.snrDb = 25;
        options.leadingMs = 500;
        options.toneMs = 120;
        options.gapMs = 150;
        useRecording(bwtest::DtmfSynth(options).render(c.keys));
        auto events = std::make_shared<Recorder>();
        // As the measurement screen does: start sensing once the tester is ready.
        DeviceController::initializeDevice(
            kType, name_, {},
            [name = name_, events](DeviceStatus status) {
                if (status == DeviceStatus::ready && events->events.empty()) {
                    DeviceController::startSensing(kType, name, events->eventAction());
                }
            },
            std::nullopt);
        runFor(6);
        EXPECT_EQ(events->eventCodes(), c.codes) << c.keys;
        ASSERT_FALSE(events->events.empty());
        EXPECT_EQ(Recorder::valueOf(events->events.back().text), c.value);
        DeviceController::stopSensing(kType, name_, {});
    }
}

TEST(SensingVersion, IsExportedUnderItsCNames) {
    // Callers in other languages look the version up by name in the loaded library.
    void* library = dlopen("libSensing.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* number = static_cast<const double*>(dlsym(library, "SensingVersionNumber"));
    const auto* text = static_cast<const char*>(dlsym(library, "SensingVersionString"));
    ASSERT_NE(number, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*number, 1.0);
    // The text names the library and the same version as the number.
    char version[32];
    std::snprintf(version, sizeof version, " %.1f", *number);
    EXPECT_NE(std::string(text).find("Sensing"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find(version), std::string::npos) << text;
    dlclose(library);
}

}  // namespace
}  // namespace sensingtest
