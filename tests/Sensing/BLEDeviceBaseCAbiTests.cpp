// A Bluetooth LE tester reached through the C ABI, as a C caller would, once C++ has made it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Sensing/SensingC.h"
#include "tests/Sensing/BLETestSupport.h"

namespace sensingtest {
namespace {

// Collects what the C callbacks report. Each callback receives a Heard* as its context pointer and
// appends to one of the lists.
struct Heard {
    std::vector<int64_t> statuses;
    std::vector<int64_t> codes;
    std::vector<std::string> texts;
};

// Pushing the text into texts copies it, so no C pointer is kept after the call.
void onText(void* context, int64_t code, const char* text) {
    auto* heard = static_cast<Heard*>(context);
    heard->codes.push_back(code);
    heard->texts.push_back(text);
}

void onCode(void* context, int64_t code) { static_cast<Heard*>(context)->codes.push_back(code); }

void onStatus(void* context, int64_t status) {
    static_cast<Heard*>(context)->statuses.push_back(status);
}

// Calls a C accessor that fills buffer and returns a length, and expects that length to match the
// terminated text it wrote.
template <typename Entry>
std::string textOf(Entry entry, SensingDevice* device) {
    char buffer[256];
    const size_t length = entry(device, buffer, sizeof buffer);
    EXPECT_EQ(length, std::string(buffer).size());
    return buffer;
}

class BLEDeviceBaseCAbiTest : public BLETest {
protected:
    // The release runs even when a test left handle_ null; OtherDevicesAnswerNothing releases a
    // null handle as well.
    void TearDown() override {
        SensingDevice_release(handle_);
        BLETest::TearDown();
    }

    SensingDevice* handle_ = nullptr;
};

TEST_F(BLEDeviceBaseCAbiTest, ATesterIsFoundConnectedStartedAndReleased) {
    // Two testers are in range. The nearer one, at -40, advertises a different local name, so once
    // setAdvertisingLocalName is called only the weaker first one is a candidate.
    backend_->addPeripheral(testerPeripheral(kFirstText, -70));
    auto nearer = testerPeripheral(kSecondText, -40);
    nearer.localName = "QB-BLE2";
    backend_->addPeripheral(nearer);
    handle_ = sensing::deviceHandle(TestBLETester::create(""));
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(BLEDeviceBase_isBLEDevice(handle_), 1);
    EXPECT_EQ(textOf(BLEDeviceBase_advertisingServiveUUIDBase, handle_), kAdvertisedText);
    EXPECT_EQ(textOf(BLEDeviceBase_serviveUUIDBase, handle_), kServiceText);
    EXPECT_EQ(textOf(BLEDeviceBase_characteristcUUIDBase, handle_), kCharacteristicText);
    EXPECT_EQ(textOf(BLEDeviceBase_serviceUUID, handle_), "") << "made by managerSetup";
    EXPECT_EQ(BLEDeviceBase_hasCentralManager(handle_), 0);

    BLEDeviceBase_setAdvertisingLocalName(handle_, "QB-BLE");
    EXPECT_EQ(textOf(BLEDeviceBase_advertisingLocalName, handle_), "QB-BLE");
    Heard heard;
    Device_setNotifyStatusWithAction(handle_, onStatus, &heard);
    // Options are a null-terminated list of key, value pairs. "abc" reads as a connect time-out of
    // 0, which the setter then replaces with 3.
    const char* options[] = {"scanTimeout", "2", "connectTimeout", "abc", nullptr};
    // Initialization makes the central manager and fills the UUIDs that were empty before it.
    Device_initializeWithAction_options(handle_, onText, &heard, options);
    EXPECT_EQ(BLEDeviceBase_scanTimeout(handle_), 2.0);
    EXPECT_EQ(BLEDeviceBase_connectTimeout(handle_), 0.0);
    BLEDeviceBase_setConnectTimeout(handle_, 3);
    EXPECT_EQ(BLEDeviceBase_connectTimeout(handle_), 3.0);
    EXPECT_EQ(BLEDeviceBase_hasCentralManager(handle_), 1);
    EXPECT_EQ(textOf(BLEDeviceBase_advertisingServiveUUID, handle_), "FFF0");
    EXPECT_EQ(textOf(BLEDeviceBase_serviceUUID, handle_), kServiceText);
    EXPECT_EQ(textOf(BLEDeviceBase_charcteristicUUID, handle_),
              "6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
    EXPECT_EQ(textOf(BLEDeviceBase_peripheralUUID, handle_), "");
    EXPECT_EQ(textOf(BLEDeviceBase_peripheral, handle_), "");

    // Three seconds cover the scan window, the connection and discovery for these test
    // peripherals.
    RunLoop_runForSeconds(3);
    EXPECT_EQ(heard.statuses, (std::vector<int64_t>{2, 3, 5}));
    EXPECT_EQ(heard.codes, std::vector<int64_t>{0});
    EXPECT_EQ(Device_status(handle_), 5);
    ASSERT_EQ(BLEDeviceBase_peripheralsCount(handle_), 1u) << "only the one named QB-BLE";
    char identifier[64];
    int64_t rssi = 0;
    // Returns the identifier's length, 36 for a hyphenated UUID text, and fills rssi. Index 1 is
    // past the only candidate, so it returns 0 and leaves rssi at the sentinel 1.
    EXPECT_EQ(BLEDeviceBase_peripheralsAtIndex(handle_, 0, &rssi, identifier, sizeof identifier),
              36u);
    EXPECT_EQ(std::string(identifier), kFirstText);
    EXPECT_EQ(rssi, -70);
    rssi = 1;
    EXPECT_EQ(BLEDeviceBase_peripheralsAtIndex(handle_, 1, &rssi, identifier, sizeof identifier),
              0u);
    EXPECT_EQ(rssi, 1);
    EXPECT_EQ(textOf(BLEDeviceBase_peripheral, handle_), std::string("<Peripheral: identifier = ") +
                                                             kFirstText +
                                                             ", name = Tester, state = connected>");

    Heard started;
    Device_startWithAction(handle_, onText, &started);
    // A zero-second run still runs the turns already queued, and the start answer is delivered in
    // one of them.
    RunLoop_runForSeconds(0);
    EXPECT_EQ(started.codes, std::vector<int64_t>{0});
    EXPECT_EQ(Recorder::valueOf(started.texts.at(0)), "") << "the value is inside the body";
    Heard stopped;
    // Stop also answers on a later turn, so its codes are checked only after another zero-second
    // run.
    Device_stopWithAction(handle_, onCode, &stopped);
    RunLoop_runForSeconds(0);
    EXPECT_EQ(stopped.codes, std::vector<int64_t>{0});
    Heard disposed;
    Device_disposeWithAction(handle_, onCode, &disposed);
    EXPECT_TRUE(disposed.codes.empty()) << "the answer comes with the disconnection";
    RunLoop_runForSeconds(0);
    EXPECT_EQ(disposed.codes, std::vector<int64_t>{0});
    // Start, stop and dispose add four statuses to the three heard during initialization.
    EXPECT_EQ(heard.statuses, (std::vector<int64_t>{2, 3, 5, 7, 6, 5, 1}));
    // Dispose has closed the link to the chosen tester.
    EXPECT_EQ(backend_->connections(uuidOf(kFirstText)), 0);
}

TEST_F(BLEDeviceBaseCAbiTest, MessagesAndTheRestOfTheOperations) {
    // A tester named by an identifier text takes that identifier in managerSetup, without being
    // initialized.
    handle_ = sensing::deviceHandle(TestBLETester::create(kThirdText));
    BLEDeviceBase_managerSetup(handle_);
    EXPECT_EQ(textOf(BLEDeviceBase_peripheralUUID, handle_), kThirdText);
    const unsigned char value[] = {1, 2};
    // Incoming data is accepted through the C ABI, including a null buffer of length 0.
    BLEDeviceBase_updateWithData(handle_, value, sizeof value);
    BLEDeviceBase_updateWithData(handle_, nullptr, 0);

    char buffer[256];
    BLEDeviceBase_formattedStartString_dataString(handle_, "StatusCheck", "notReady", buffer,
                                                  sizeof buffer);
    EXPECT_EQ(std::string(buffer),
              R"({ "timeDate" : "2019-04-10T12:34:56.789+09:00", "action" : "Start", )"
              R"("label" : "StatusCheck", "body" : "{ \"value\" : \"notReady\" }" })");
    // A 12-byte buffer gets the first 11 characters and a terminator. The return value is still
    // the full length, equal to what the 256-byte call returns, so a caller can size a second call
    // from it.
    const size_t length = BLEDeviceBase_formattedInitString_dataString(
        handle_, "ScanTimeOut", "failed to scan(0 result)", buffer, 12);
    EXPECT_EQ(std::string(buffer), "{ \"timeDate");
    char whole[256];
    EXPECT_EQ(BLEDeviceBase_formattedInitString_dataString(
                  handle_, "ScanTimeOut", "failed to scan(0 result)", whole, sizeof whole),
              length);
    EXPECT_NE(std::string(whole).find(R"("action" : "Initialize")"), std::string::npos);
    // This tester formats no data messages, so both data formatters return 0.
    EXPECT_EQ(BLEDeviceBase_formattedDataString_dataString(handle_, "BrAC", "0.15", buffer,
                                                           sizeof buffer),
              0u);
    EXPECT_EQ(BLEDeviceBase_formattedDataString_nowDate_dataString(handle_, "BrAC", "now", "0.15",
                                                                   buffer, sizeof buffer),
              0u);
}

TEST_F(BLEDeviceBaseCAbiTest, ThePeripheralIdentifierIsSetAndFollowed) {
    handle_ = sensing::deviceHandle(TestBLETester::create(""));
    struct Case {
        const char* given;
        int taken;
        std::string kept;
    };
    // Each case gives the text passed in, the 1 or 0 returned, and the identifier kept afterwards.
    // A rejected text, braced UUID included, keeps the previous identifier; empty and null clear
    // it and still return 1.
    const Case cases[] = {
        {"12345678-9abc-def0-1234-56789abcdef0", 1, kThirdText},
        {"not a uuid", 0, kThirdText},
        {"{12345678-9ABC-DEF0-1234-56789ABCDEF0}", 0, kThirdText},
        {"", 1, ""},
        {kThirdText, 1, kThirdText},
        {nullptr, 1, ""},
        {kFirstText, 1, kFirstText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "NULL");
        EXPECT_EQ(BLEDeviceBase_setPeripheralUUID(handle_, c.given), c.taken);
        EXPECT_EQ(textOf(BLEDeviceBase_peripheralUUID, handle_), c.kept);
    }

    // A tester without a name keeps the identifier set, and finds the adapter's known
    // peripheral by it without a scan.
    auto known = testerPeripheral(kFirstText);
    // A known peripheral is one the adapter can hand back by identifier. Initialization therefore
    // connects without scanning, so there is no scanning status and the peripheral list stays
    // empty.
    known.isKnown = true;
    backend_->addPeripheral(known);
    Heard heard;
    Device_setNotifyStatusWithAction(handle_, onStatus, &heard);
    Device_initializeWithAction_options(handle_, onText, &heard, nullptr);
    RunLoop_runForSeconds(1);
    EXPECT_EQ(heard.statuses, (std::vector<int64_t>{3, 5}));
    EXPECT_EQ(heard.codes, std::vector<int64_t>{0});
    EXPECT_EQ(BLEDeviceBase_peripheralsCount(handle_), 0u) << "no scan";
}

TEST_F(BLEDeviceBaseCAbiTest, OtherDevicesAnswerNothing) {
    // A device of another kind and a null handle must both answer empty or zero and ignore the
    // setters.
    for (SensingDevice* device : {VessorQB2000_initWithType_name("VessorQB2000", ""),
                                  static_cast<SensingDevice*>(nullptr)}) {
        // Filled beforehand to show that the entry point still writes an empty text when it
        // returns 0.
        char buffer[16] = "untouched";
        EXPECT_EQ(BLEDeviceBase_isBLEDevice(device), 0);
        EXPECT_EQ(BLEDeviceBase_serviveUUIDBase(device, buffer, sizeof buffer), 0u);
        EXPECT_EQ(std::string(buffer), "");
        EXPECT_EQ(BLEDeviceBase_scanTimeout(device), 0.0);
        BLEDeviceBase_setScanTimeout(device, 5);
        BLEDeviceBase_managerSetup(device);
        EXPECT_EQ(BLEDeviceBase_hasCentralManager(device), 0);
        EXPECT_EQ(BLEDeviceBase_peripheralsCount(device), 0u);
        EXPECT_EQ(
            BLEDeviceBase_formattedStartString_dataString(device, "a", "b", buffer, sizeof buffer),
            0u);
        SensingDevice_release(device);
    }
    EXPECT_EQ(sensing::deviceHandle(nullptr), nullptr);
}

}  // namespace
}  // namespace sensingtest
