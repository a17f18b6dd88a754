/*
 * Drives DeviceController's process-wide registry of devices, keyed by type and name, through the
 * one type it creates. A Recorder collects the events, status notifications and return codes the
 * controller answers with. The fixture gives every test a device name of its own, taken from the
 * test name, and disposes that device in TearDown. The later tests inspect the loaded shared
 * library itself, through dladdr, dlopen with RTLD_NOLOAD and dlsym, and by reading its ELF
 * dynamic symbol table. They check that the C entry points and shared tables are exported, and
 * that nothing else is except sensing names and standard template instances.
 */
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "Sensing/DTMFTables.h"
#include "Sensing/DeviceController.h"
#include "Sensing/SensingC.h"
#include "Sensing/devices/VessorQB2000.h"
#include "tests/Sensing/SensingTestSupport.h"
#include "tools/ToneSynth.h"

namespace sensingtest {
namespace {

using namespace sensing;
using Code = DeviceReturnCode;

// This is the only device type the controller creates; UnknownTypesRegisterNothing shows that
// other types register nothing.
const std::string kType = "VessorQB2000";

class DeviceControllerTest : public SensingTest {
protected:
    void SetUp() override {
        SensingTest::SetUp();
        // A fresh Recorder per test means event, status and code lists always start empty.
        recorder_ = std::make_shared<Recorder>();
        // The registry lives as long as the process: each test uses names of its own.
        name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        // Disposing with an empty action leaves the test's tester unInitialized. The registry
        // entry itself stays, as StartStopAndDisposeReachTheRegisteredTester shows.
        DeviceController::disposeDevice(kType, name_, {});
        SensingTest::TearDown();
    }

    void initialize(const std::optional<Options>& options = std::nullopt) {
        DeviceController::initializeDevice(kType, name_, recorder_->eventAction(),
                                           recorder_->statusAction(), options);
    }

    // dynamic_pointer_cast yields null when nothing is registered under this name or the device is
    // of another class.
    std::shared_ptr<VessorQB2000> tester() const {
        return std::dynamic_pointer_cast<VessorQB2000>(DeviceController::getDevice(kType, name_));
    }

    std::shared_ptr<Recorder> recorder_;
    std::string name_;
};

// With nothing registered, start answers exactly one event, noDeviceTypeAndName. Its text uses the
// body layout, so "value" is absent at the top level.
TEST_F(DeviceControllerTest, StartWithoutADeviceAnswersDiscoveryFailed) {
    DeviceController::startSensing(kType, name_, recorder_->eventAction());
    ASSERT_EQ(recorder_->events.size(), 1u);
    EXPECT_EQ(recorder_->events[0].code, Code::noDeviceTypeAndName);
    auto text = nlohmann::json::parse(recorder_->events[0].text);
    EXPECT_FALSE(text.contains("value"));
    EXPECT_EQ(text["label"], "noDeviceTypeAndName");
    // The body is JSON text held inside a JSON string, so it must be parsed a second time to reach
    // its value.
    EXPECT_EQ(nlohmann::json::parse(text["body"].get<std::string>())["value"], "discoveryFailed");
}

// Stop and dispose answer through the code action and ignore their options when nothing is
// registered. An unregistered pair reports status unknown and has no device.
TEST_F(DeviceControllerTest, StopDisposeAndStatusWithoutADevice) {
    DeviceController::stopSensing(kType, name_, recorder_->codeAction());
    DeviceController::disposeDevice(kType, name_, recorder_->codeAction(), Options{{"a", "b"}});
    EXPECT_EQ(recorder_->codes,
              (std::vector<Code>{Code::noDeviceTypeAndName, Code::noDeviceTypeAndName}));
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::unknown);
    EXPECT_FALSE(DeviceController::getDevice(kType, name_));
}

// A tester registered under its own type as name exists before any initialize and starts
// unInitialized, so starting it answers notReady.
TEST_F(DeviceControllerTest, ThePreloadedTesterIsThereButNotInitialized) {
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, kType), DeviceStatus::unInitialized);
    DeviceController::startSensing(kType, kType, recorder_->eventAction());
    ASSERT_EQ(recorder_->events.size(), 1u);
    EXPECT_EQ(recorder_->events[0].code, Code::notReady);
    EXPECT_EQ(Recorder::valueOf(recorder_->events[0].text), "notReady");
    auto preloaded = DeviceController::loadDevices();
    ASSERT_EQ(preloaded.size(), 1u);
    // Registry keys are type, "___", then name; deviceKey adds the separator even for an empty
    // name, as the last check shows.
    EXPECT_EQ(preloaded.begin()->first, "VessorQB2000___VessorQB2000");
    EXPECT_EQ(preloaded.begin()->second->name(), "VessorQB2000");
    EXPECT_EQ(deviceKey(kType, ""), "VessorQB2000___");
}

TEST_F(DeviceControllerTest, UnknownTypesRegisterNothing) {
    // The empty type is included. Each unknown type answers once with noDeviceTypeAndName and
    // empty text, sends no status, and leaves the pair unknown.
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
    // measurementTimeout given as text "4" comes back as 4.0. detectInterval is not among these
    // options and reads 0.25.
    initialize(Options{{"rawmode", "true"}, {"scanTimeout", "3"}, {"measurementTimeout", "4"}});
    ASSERT_EQ(recorder_->events.size(), 1u);
    EXPECT_EQ(recorder_->events[0].code, Code::success);
    // The success text uses the deviceText layout with this test's name.
    EXPECT_EQ(recorder_->events[0].text,
              R"({ "type": "VessorQB2000", "name": ")" + name_ + R"(" })");
    EXPECT_EQ(recorder_->statuses, std::vector<DeviceStatus>{DeviceStatus::ready});
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::ready);
    EXPECT_EQ(tester()->measurementTimeout(), 4.0);
    EXPECT_EQ(tester()->detectInterval(), 0.25);
}

// Initializing over a ready tester disposes it and registers a new one. The statuses read ready,
// unInitialized, ready because the old and new testers both notify the same recorder.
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

// Reinitializing a running tester first stops it, which also stops its decoder's recording, then
// disposes and replaces it.
TEST_F(DeviceControllerTest, ReinitializeWhileRunningStopsTheOldTester) {
    initialize();
    auto events = std::make_shared<Recorder>();
    DeviceController::startSensing(kType, name_, events->eventAction());
    // A weak_ptr is used so that expiry proves the registry held the old tester's last reference.
    std::weak_ptr<VessorQB2000> first = tester();
    // Holding the decoder keeps it alive after its tester is gone, so its buffer can still be
    // written below.
    auto oldDecoder = tester()->decoder();
    initialize();
    EXPECT_EQ(recorder_->statuses,
              (std::vector<DeviceStatus>{DeviceStatus::ready, DeviceStatus::running,
                                         DeviceStatus::unInitialized, DeviceStatus::ready}));
    EXPECT_FALSE(oldDecoder->isRecording());
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(DeviceController::getDeviceStatus(kType, name_), DeviceStatus::ready);
    // A key is put into the old decoder's detect buffer and marked changed, then the loop runs for
    // 20 seconds. No event may arrive, so nothing left from the old tester still reads that buffer
    // and reports.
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
    // Only the explicit dispose's success reaches the code list, because initialize reports
    // through events, not codes.
    EXPECT_EQ(recorder_->codes, std::vector<Code>{Code::success});
}

// For each status in the cases, reinitialize is refused with the given code and the
// reinitializeText layout, and the old tester stays registered.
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
        // An empty status action is passed here, so only the answer event is recorded.
        DeviceController::initializeDevice(kType, name_, answer->eventAction(), {}, std::nullopt);
        ASSERT_EQ(answer->events.size(), 1u);
        EXPECT_EQ(answer->events[0].code, c.answer);
        EXPECT_EQ(answer->events[0].text, R"({ "uuid": ")" + name_ + R"(" })");
        EXPECT_EQ(tester(), old);
        // Restoring ready lets the next iteration's initialize replace this tester, and lets
        // TearDown dispose it.
        old->setStatus(DeviceStatus::ready);
    }
}

// A successful start sends no event, and it accepts options. Repeated calls then show the answers
// change with state: the second stop gives notRunning and the second dispose gives notInitialized.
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
    // Each key string is rendered as tones and played as the recording. The codes are raw
    // return-code values compared through eventCodes, and value is what the last event's text
    // carries.
    const Case cases[] = {
        {"ABCA0A1A5B", {22, 23, 24, 4}, "0.15"},
        {"ABCA9A9A9B", {22, 23, 24, 26}, "measurement failed(er02)"},
        {"ABA9A9A9B", {22, 23, 27}, "measurement timeout(er01)"},
    };
    for (const auto& c : cases) {
        resetSignalState();
        tools::ToneOptions options;
        // The synthesized signal has 25 dB SNR, 500 ms of lead-in, 120 ms tones and 150 ms gaps.
        options.snrDb = 25;
        options.leadingMs = 500;
        options.toneMs = 120;
        options.gapMs = 150;
        useRecording(tools::ToneSynth(options).render(c.keys));
        auto events = std::make_shared<Recorder>();
        // As the measurement screen does: start sensing once the tester is ready.
        DeviceController::initializeDevice(
            kType, name_, {},
            [name = name_, events](DeviceStatus status) {
                // The empty check means a later ready notification, after events have arrived,
                // does not start sensing a second time.
                if (status == DeviceStatus::ready && events->events.empty()) {
                    DeviceController::startSensing(kType, name, events->eventAction());
                }
            },
            std::nullopt);
        // runFor takes seconds, as the clock test in the messages tests shows; 6 seconds must
        // cover lead-in, all tones and the outcome.
        runFor(6);
        EXPECT_EQ(events->eventCodes(), c.codes) << c.keys;
        ASSERT_FALSE(events->events.empty());
        EXPECT_EQ(Recorder::valueOf(events->events.back().text), c.value);
        // Stopping with an empty action lets the next case initialize the same name afresh.
        DeviceController::stopSensing(kType, name_, {});
    }
}

// __cxa_demangle returns a malloc'd buffer, which is freed here; free of null does nothing. A
// nonzero status, as for plain C names, returns the name unchanged.
std::string demangled(const std::string& name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string result = status == 0 ? text : name;
    std::free(text);
    return result;
}

// The names that a loaded library exports: the defined, visible entries of
// its dynamic symbol table, demangled.
std::set<std::string> exportedSymbols(const std::string& libraryPath) {
    // The whole file is read into memory, and the ELF structures are read in place from that copy.
    std::ifstream in(libraryPath, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), {});
    std::set<std::string> names;
    // A file shorter than an ELF header yields an empty set, which the caller's ASSERT_FALSE turns
    // into a failure.
    if (image.size() < sizeof(ElfW(Ehdr))) return names;
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(image.data());
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        // A dynamic symbol section's sh_link is the index of the string table that holds its
        // names.
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        const auto* symbols =
            reinterpret_cast<const ElfW(Sym)*>(image.data() + sections[i].sh_offset);
        size_t count = sections[i].sh_size / sizeof(ElfW(Sym));
        // Index 0 of an ELF symbol table is the reserved null symbol, so the loop starts at 1.
        for (size_t n = 1; n < count; ++n) {
            const ElfW(Sym)& symbol = symbols[n];
            // Undefined symbols are the library's imports, not its exports.
            if (symbol.st_shndx == SHN_UNDEF) continue;
            // Hidden, protected and internal symbols are skipped; only default visibility counts
            // as exported.
            if (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT) continue;
            names.insert(demangled(strings + symbol.st_name));
        }
    }
    return names;
}

bool startsWithAny(const std::string& text, std::initializer_list<const char*> prefixes) {
    for (const char* prefix : prefixes) {
        // rfind from position 0 matches only at the start, which makes this a prefix test.
        if (text.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The loaded libSensing, found by an address inside it rather than by a file
// name: its name carries the interface version, and a sanitizer's dlopen
// searches no run path of ours.
std::string loadedLibraryPath() {
    Dl_info info{};
    // dladdr on the address of a function inside the library gives the path of the object that
    // contains it. A failed lookup gives an empty path, and a null file name also gives an empty
    // path.
    if (!dladdr(reinterpret_cast<void*>(&sensing::DeviceController::nowDate), &info)) return {};
    return info.dli_fname ? info.dli_fname : "";
}

TEST(SensingExports, VersionIsExportedUnderItsCNames) {
    // Callers in other languages look the version up by name in the loaded library.
    void* library = dlopen(loadedLibraryPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* number = static_cast<const double*>(dlsym(library, "SensingVersionNumber"));
    const auto* text = static_cast<const char*>(dlsym(library, "SensingVersionString"));
    ASSERT_NE(number, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*number, 1.0);
    // The text names the library and the same version as the number.
    char version[32];
    // " %.1f" turns 1.0 into " 1.0", with a leading space, so the number must appear as written in
    // the text.
    std::snprintf(version, sizeof version, " %.1f", *number);
    EXPECT_NE(std::string(text).find("Sensing"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find(version), std::string::npos) << text;
    dlclose(library);
}

TEST(SensingExports, TheCTablesAreTheDecodersOwn) {
    // One copy of each table in the library under both names, so the two can
    // never differ. (A program may hold copies of its own of each name.)
    void* library = dlopen(loadedLibraryPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    // Each pair gives a table's C name and its mangled C++ name. dlsym must resolve both to one
    // address.
    const std::pair<const char*, const char*> tables[] = {
        {"DTMFDecoder_dtmfCodes", "_ZN7sensing9dtmfCodesE"},
        {"DTMFDecoder_filterCoefficients", "_ZN7sensing18filterCoefficientsE"},
    };
    for (const auto& [cName, cxxName] : tables) {
        void* c = dlsym(library, cName);
        ASSERT_NE(c, nullptr) << cName;
        EXPECT_EQ(c, dlsym(library, cxxName)) << cName;
    }
    // The program's own links are compared by value, not by address, because the program may hold
    // separate copies.
    EXPECT_STREQ(DTMFDecoder_dtmfCodes, sensing::dtmfCodes);
    EXPECT_EQ(DTMFDecoder_filterCoefficients[7][2], sensing::filterCoefficients[7][2]);
    dlclose(library);
}

TEST(SensingExports, TheLibraryExportsItsInterfaceAndNothingOfItsInsides) {
    std::string path = loadedLibraryPath();
    // The path must name libSensing.so, so that a test binary's own symbols are not read by
    // mistake.
    ASSERT_NE(path.find("libSensing.so"), std::string::npos) << path;
    auto exported = exportedSymbols(path);
    ASSERT_FALSE(exported.empty()) << path;

    const std::set<std::string> cEntries = {
        "SensingVersionNumber",
        "SensingVersionString",
        "DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_"
        "options",
        "DeviceController_startSensingWithDeviceType_deviceName_action_options",
        "DeviceController_stopSensingWithDeviceType_deviceName_action_options",
        "DeviceController_disposeDeviceWithDeviceType_deviceName_action_options",
        "DeviceController_getDeviceStatusWithDeviceType_deviceName",
        "DeviceController_nowDate",
        "DeviceController_formattedErrorString_dataString",
        "DeviceStatus_initWithRawValue",
        "DeviceReturnCode_initWithRawValue",
        "DeviceController_getDeviceWithDeviceType_deviceName",
        "VessorQB2000_initWithType_name",
        "SensingDevice_release",
        "Device_type",
        "Device_setType",
        "Device_name",
        "Device_setName",
        "Device_status",
        "Device_setStatus",
        "Device_initializeWithAction_options",
        "Device_startWithAction",
        "Device_stopWithAction",
        "Device_disposeWithAction",
        "Device_setNotifyStatusWithAction",
        "QB2000Status_initWithRawValue",
        "DeviceController_initializeDeviceInnerWithDeviceType_deviceName_action_"
        "notifyStatusAction_options",
        "DeviceController_loadDevices",
        "SensingDeviceMap_count",
        "SensingDeviceMap_keyAtIndex",
        "SensingDeviceMap_deviceForKey",
        "SensingDeviceMap_release",
        "DeviceController_init",
        "SensingDeviceController_release",
        "VessorQB2000_doAction",
        "VessorQB2000_qbstatus",
        "VessorQB2000_decoder",
        "VessorQB2000_setQbstatus",
        "VessorQB2000_fstdata",
        "VessorQB2000_setFstdata",
        "VessorQB2000_snddata",
        "VessorQB2000_setSnddata",
        "VessorQB2000_trddata",
        "VessorQB2000_setTrddata",
        "VessorQB2000_er01",
        "VessorQB2000_setEr01",
        "VessorQB2000_detectInterval",
        "VessorQB2000_setDetectInterval",
        "VessorQB2000_preparingTimeout",
        "VessorQB2000_setPreparingTimeout",
        "VessorQB2000_waitingTimeout",
        "VessorQB2000_setWaitingTimeout",
        "VessorQB2000_measurementTimeout",
        "VessorQB2000_setMeasurementTimeout",
        "VessorQB2000_formattedStartString_dataString",
        "VessorQB2000_formattedInitString_dataString",
        "VessorQB2000_formattedDataString_nowDate_dataString",
        "VessorQB2000_formattedDataString_dataString",
        "VessorQB2000_setnotifyConnectingStatus",
        "DTMFDecoder_init",
        "SensingDTMFDecoder_release",
        "DTMFDecoder_startRecording",
        "DTMFDecoder_stopRecording",
        "DTMFDecoder_resetBuffer",
        "DTMFDecoder_getDetectBuffer",
        "DTMFDecoder_getBufferChanged",
        "DTMFDecoder_setBufferChanged",
        "DTMFDecoder_loadSettings",
        "DTMFDecoder_setNoiseLevel",
        "DTMFDecoder_setPowerMethod",
        "DTMFDecoder_getNoiseLevel",
        "DTMFDecoder_getPowerMethod",
        "DTMFDecoder_getLedBin",
        "DTMFDecoder_setLedbin",
        "DTMFDecoder_copyBuffer",
        "DTMFDecoder_lastcount",
        "DTMFDecoder_setLastcount",
        "DTMFDecoder_currentFreqs",
        "DTMFDecoder_setCurrentFreqs",
        "DTMFDecoder_running",
        "DTMFDecoder_setRunning",
        "DTMFDecoder_recordState",
        "DTMFDecoder_dtmfCodes",
        "DTMFDecoder_filterCoefficients",
        "DTMFDecoder_bandPassFilter",
        "DTMFDecoder_lookupDTMFCode",
        "DTMFDecoder_AudioInputCallback",
        "RunLoop_runForSeconds",
        "RunLoop_run",
        "RunLoop_runOnce",
        "RunLoop_stop",
        "RunLoop_useVirtualClock",
        "RunLoop_useRealClock",
        "AudioInput_useDefaultCaptureDevice",
        "AudioInput_useCaptureDeviceWithName",
        "AudioInput_useRecordingWithPath",
        "BLEDeviceBase_isBLEDevice",
        "BLEDeviceBase_advertisingServiveUUIDBase",
        "BLEDeviceBase_serviveUUIDBase",
        "BLEDeviceBase_characteristcUUIDBase",
        "BLEDeviceBase_advertisingServiveUUID",
        "BLEDeviceBase_serviceUUID",
        "BLEDeviceBase_charcteristicUUID",
        "BLEDeviceBase_peripheralUUID",
        "BLEDeviceBase_setPeripheralUUID",
        "BLEDeviceBase_hasCentralManager",
        "BLEDeviceBase_peripheral",
        "BLEDeviceBase_peripheralsCount",
        "BLEDeviceBase_peripheralsAtIndex",
        "BLEDeviceBase_advertisingLocalName",
        "BLEDeviceBase_setAdvertisingLocalName",
        "BLEDeviceBase_scanTimeout",
        "BLEDeviceBase_setScanTimeout",
        "BLEDeviceBase_connectTimeout",
        "BLEDeviceBase_setConnectTimeout",
        "BLEDeviceBase_managerSetup",
        "BLEDeviceBase_updateWithData",
        "BLEDeviceBase_formattedDataString_dataString",
        "BLEDeviceBase_formattedDataString_nowDate_dataString",
        "BLEDeviceBase_formattedStartString_dataString",
        "BLEDeviceBase_formattedInitString_dataString",
    };
    // Every C entry point in the list must be exported.
    for (const auto& entry : cEntries) EXPECT_TRUE(exported.count(entry)) << entry;
    // A sample of the C++ interface that callers and the tests link against.
    for (const char* entry :
         {"sensing::DTMFDecoder::DTMFDecoder()", "sensing::lookupDTMFCode()", "sensing::dtmfCodes",
          "typeinfo for sensing::VessorQB2000", "typeinfo for sensing::BLEDeviceBase",
          "sensing::deviceHandle(std::shared_ptr<sensing::Device>)"}) {
        EXPECT_TRUE(exported.count(entry)) << entry;
    }

    // Every other export must be either a standard template instance or a sensing name; sensing
    // names must also stay off the internal paths below.
    for (const auto& name : exported) {
        if (cEntries.count(name)) continue;
        // The address sanitizer pairs each exported variable with an indicator of its own.
        if (std::string indicator = "__odr_asan."; name.rfind(indicator, 0) == 0) {
            EXPECT_TRUE(exported.count(demangled(name.substr(indicator.size())))) << name;
            continue;
        }
        // Instances of standard templates keep the standard library's visibility.
        // A function template's instance demangles with its return type first ("void std::...").
        const auto standardFunction = name.find(" std::");
        bool isStandard =
            startsWithAny(name, {"std::", "__gnu_cxx::", "typeinfo for std::",
                                 "typeinfo name for std::", "vtable for std::"}) ||
            (standardFunction != std::string::npos && standardFunction < name.find('('));
        // A class with more than one polymorphic base (a Bluetooth LE tester is also the
        // central's delegate) exports the thunks its other vtables call through.
        bool isOurs = startsWithAny(
            name, {"sensing::", "typeinfo for sensing::", "typeinfo name for sensing::",
                   "vtable for sensing::", "non-virtual thunk to sensing::"});
        EXPECT_TRUE(isStandard || isOurs)
            << "exported, but neither interface nor standard: " << name;
        // Only names in the sensing namespace face the checks against exporting internals.
        if (!isOurs) continue;
        // The filter bank's kernels and the library's helpers stay inside.
        EXPECT_EQ(name.find("sensing::detail::"), std::string::npos) << name;
        EXPECT_EQ(name.find("(anonymous namespace)"), std::string::npos) << name;
        EXPECT_EQ(name.find("FilterBank"), std::string::npos) << name;
        EXPECT_EQ(name.find("filterBank"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace sensingtest
