// Every C entry that takes a handle, called with NULL: each answers what its header says and
// none crashes. The table must name exactly the entries that the header declares with a
// handle, so a new entry cannot slip in without its row.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Sensing/SensingC.h"
#include "tests/Sensing/SensingTestSupport.h"

namespace sensingtest {
namespace {

// What the callbacks of one call heard, in order: "code" or "code text".
struct Heard {
    // Each element is one callback as it arrived, formatted by onText or onCode; the vector stays
    // empty when no callback ran.
    std::vector<std::string> calls;

    // Joins the calls in arrival order, so a row compares one string; no calls gives "", the
    // answer rows use to mean no callback was made.
    std::string summary() const {
        std::string text;
        // The separator goes in only once text is non-empty, so calls {"7", "0"} give "7; 0" with
        // no leading "; ".
        for (const auto& call : calls) text += (text.empty() ? "" : "; ") + call;
        return text;
    }
};

// The text follows the code after one space even when it is empty, so code 7 with text "" is
// recorded as "7 ", the answer of the NULL initialize row.
void onText(void* context, int64_t code, const char* text) {
    static_cast<Heard*>(context)->calls.push_back(std::to_string(code) + " " + text);
}

// Records only the number, for actions that carry no text, such as stop and dispose.
void onCode(void* context, int64_t code) {
    static_cast<Heard*>(context)->calls.push_back(std::to_string(code));
}

// Forwards the int as a code, so a boolean action that fires with 1 would be heard as "1".
void onBool(void* context, int value) { onCode(context, value); }

// A text answer: the length and what the buffer holds, which starts out as "untouched".
std::string copied(const std::function<size_t(char*, size_t)>& entry) {
    // The buffer is pre-filled so a row can tell two cases apart: an entry that writes an empty
    // string leaves "", and one that writes nothing leaves "untouched".
    char buffer[32] = "untouched";
    // The capacity passed is 32, the whole array; the entry's return value is whatever length it
    // reports.
    const size_t length = entry(buffer, sizeof buffer);
    // An answer of 0 with an empty buffer renders as 0 "", the form most text rows expect.
    return std::to_string(length) + " \"" + buffer + "\"";
}

// Adapts any accessor shaped (handle, buffer, size) by fixing the handle to nullptr, so one row
// fits each such entry.
template <typename Entry>
std::string copiedText(Entry entry) {
    return copied([entry](char* buffer, size_t size) { return entry(nullptr, buffer, size); });
}

template <typename Entry>
std::string message(Entry entry) {
    // Both strings passed are non-null, so the NULL handle is the only argument that can shape the
    // answer.
    return copied([entry](char* buffer, size_t size) {
        return entry(nullptr, "Measurement", "start measurement", buffer, size);
    });
}

// Same as message, for formatters that take an extra time string between the label and the data.
template <typename Entry>
std::string stampedMessage(Entry entry) {
    return copied([entry](char* buffer, size_t size) {
        return entry(nullptr, "BrAC", "2019-04-10T03:34:56.789", "0.15", buffer, size);
    });
}

template <typename Value>
std::string answer(Value value) {
    // Streams any scalar result so numbers compare as text; a double 0 prints as "0", which is why
    // double rows expect "0" and not "0.0".
    std::ostringstream text;
    text << value;
    return text.str();
}

// Calls an entry that answers nothing; its row expects "done" and no callback.
std::string done(const std::function<void()>& entry) {
    // The entry runs only for its side effects; "done" can come back only if the call returned at
    // all.
    entry();
    return "done";
}

// Reduces an address to NULL or not, since an address cannot be matched against a fixed answer
// string.
std::string pointer(const void* value) { return value ? "a pointer" : "NULL"; }

std::string heardFrom(const std::function<void(Heard*)>& entry) {
    // A fresh record for each call keeps one row's callbacks out of another row's answer.
    Heard heard;
    entry(&heard);
    return heard.summary();
}

// The names of the entries that the header declares with a handle (or, for the input
// callback, a decoder's user data) among their parameters.
std::set<std::string> entriesTakingAHandle() {
    // If the file cannot be opened, the text is empty and so is the returned set; the size check
    // after the rows reports that case with the path.
    std::ifstream file(SENSING_C_HEADER);
    std::stringstream text;
    text << file.rdbuf();
    // Block comments are removed first so that a prototype written inside a comment is not
    // counted; // comments are left in place.
    const std::string header =
        std::regex_replace(text.str(), std::regex(R"(/\*[^*]*\*+([^/*][^*]*\*+)*/)"), "");
    // Group 1 is the last word before the opening parenthesis, the function name; group 2 is the
    // parameter text up to the first closing parenthesis. The trailing ";" limits matches to
    // prototypes, not bodies.
    const std::regex declaration(R"(SENSING_EXPORT\s+[^;{(]*?\b(\w+)\s*\(([^)]*)\)\s*;)");
    // Any of the four opaque types followed by a star; for "SensingDeviceMap *" the Device branch
    // fails on the star and the DeviceMap branch matches.
    const std::regex handle(R"(Sensing(Device|DeviceMap|DTMFDecoder|DeviceController)\s*\*)");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const std::string parameters = (*it)[2];
        // Only parameters are searched, so an entry that returns a handle but takes only strings
        // is not listed. The input callback is added by name because its decoder arrives as
        // untyped user data.
        if (std::regex_search(parameters, handle) || name == "DTMFDecoder_AudioInputCallback") {
            names.insert(name);
        }
    }
    return names;
}

// One row per entry. entry must spell the header's name exactly, because the set of row names is
// compared with the declared set; call renders the result as text for answer to match.
struct NullCase {
    const char* entry;
    std::function<std::string()> call;
    std::string answer;
};

class SensingCNullHandleTest : public SensingTest {};

TEST_F(SensingCNullHandleTest, EveryEntryAnswersNullAsItsHeaderSays) {
    // A NULL device answers as the facade answers for a type and name it does not know.
    const std::string facadeStart = heardFrom([](Heard* heard) {
        // A known type with an unknown name; whatever the facade says here becomes the expected
        // answer of the NULL Device_startWithAction row below.
        DeviceController_startSensingWithDeviceType_deviceName_action_options(
            "VessorQB2000", "nobody", onText, heard, nullptr);
    });
    // Stops the test if the label is missing, so the start row is never compared against an answer
    // that was not itself checked.
    ASSERT_NE(facadeStart.find("noDeviceTypeAndName"), std::string::npos) << facadeStart;
    // Declared in the test body and captured by reference in the setCurrentFreqs row; the
    // reference is valid because every row runs before this scope ends.
    const double freqs[] = {697, 1209};

    const std::vector<NullCase> cases = {
        {"SensingDevice_release", [] { return done([] { SensingDevice_release(nullptr); }); },
         "done"},
        {"Device_type", [] { return copiedText(Device_type); }, "0 \"\""},
        {"Device_setType", [] { return done([] { Device_setType(nullptr, "Other"); }); }, "done"},
        {"Device_name", [] { return copiedText(Device_name); }, "0 \"\""},
        {"Device_setName", [] { return done([] { Device_setName(nullptr, "renamed"); }); }, "done"},
        {"Device_status", [] { return answer(Device_status(nullptr)); }, "0"},
        {"Device_setStatus", [] { return done([] { Device_setStatus(nullptr, 5); }); }, "done"},
        {"Device_initializeWithAction_options",
         [] {
             // Options are name/value pairs ended by a NULL, the same form the C tests use.
             const char* options[] = {"detectInterval", "0.5", nullptr};
             return heardFrom([&](Heard* heard) {
                 Device_initializeWithAction_options(nullptr, onText, heard, options);
             });
         },
         "7 "},
        {"Device_startWithAction",
         [] {
             // The expected answer is facadeStart, so a NULL device must give the same code and
             // text as an unknown type and name.
             return heardFrom([](Heard* heard) { Device_startWithAction(nullptr, onText, heard); });
         },
         facadeStart},
        {"Device_stopWithAction",
         [] {
             // Heard through onCode, so the expected 7 carries no text.
             return heardFrom([](Heard* heard) { Device_stopWithAction(nullptr, onCode, heard); });
         },
         "7"},
        {"Device_disposeWithAction",
         [] {
             return heardFrom(
                 [](Heard* heard) { Device_disposeWithAction(nullptr, onCode, heard); });
         },
         "7"},
        {"Device_setNotifyStatusWithAction",
         [] {
             // Expects "": setting a notify action on NULL must not call it.
             return heardFrom(
                 [](Heard* heard) { Device_setNotifyStatusWithAction(nullptr, onCode, heard); });
         },
         ""},

        {"SensingDeviceMap_count", [] { return answer(SensingDeviceMap_count(nullptr)); }, "0"},
        {"SensingDeviceMap_keyAtIndex",
         [] {
             // Index 0 with a NULL map must copy an empty string and report length 0.
             return copied([](char* buffer, size_t size) {
                 return SensingDeviceMap_keyAtIndex(nullptr, 0, buffer, size);
             });
         },
         "0 \"\""},
        {"SensingDeviceMap_deviceForKey",
         [] {
             // The key is irrelevant with a NULL map; only a NULL result passes.
             return pointer(SensingDeviceMap_deviceForKey(nullptr, "VessorQB2000___VessorQB2000"));
         },
         "NULL"},
        {"SensingDeviceMap_release", [] { return done([] { SensingDeviceMap_release(nullptr); }); },
         "done"},
        {"SensingDeviceController_release",
         [] { return done([] { SensingDeviceController_release(nullptr); }); }, "done"},

        {"VessorQB2000_doAction", [] { return done([] { VessorQB2000_doAction(nullptr); }); },
         "done"},
        {"VessorQB2000_decoder", [] { return pointer(VessorQB2000_decoder(nullptr)); }, "NULL"},
        {"VessorQB2000_qbstatus", [] { return answer(VessorQB2000_qbstatus(nullptr)); }, "0"},
        {"VessorQB2000_setQbstatus",
         [] { return done([] { VessorQB2000_setQbstatus(nullptr, 2); }); }, "done"},
        {"VessorQB2000_fstdata", [] { return copiedText(VessorQB2000_fstdata); }, "0 \"\""},
        {"VessorQB2000_setFstdata",
         [] { return done([] { VessorQB2000_setFstdata(nullptr, "1"); }); }, "done"},
        {"VessorQB2000_snddata", [] { return copiedText(VessorQB2000_snddata); }, "0 \"\""},
        {"VessorQB2000_setSnddata",
         [] { return done([] { VessorQB2000_setSnddata(nullptr, "2"); }); }, "done"},
        {"VessorQB2000_trddata", [] { return copiedText(VessorQB2000_trddata); }, "0 \"\""},
        {"VessorQB2000_setTrddata",
         [] { return done([] { VessorQB2000_setTrddata(nullptr, "3"); }); }, "done"},
        {"VessorQB2000_er01", [] { return answer(VessorQB2000_er01(nullptr)); }, "0"},
        {"VessorQB2000_setEr01", [] { return done([] { VessorQB2000_setEr01(nullptr, 1); }); },
         "done"},
        {"VessorQB2000_detectInterval", [] { return answer(VessorQB2000_detectInterval(nullptr)); },
         "0"},
        {"VessorQB2000_setDetectInterval",
         [] { return done([] { VessorQB2000_setDetectInterval(nullptr, 0.5); }); }, "done"},
        {"VessorQB2000_preparingTimeout",
         [] { return answer(VessorQB2000_preparingTimeout(nullptr)); }, "0"},
        {"VessorQB2000_setPreparingTimeout",
         [] { return done([] { VessorQB2000_setPreparingTimeout(nullptr, 5); }); }, "done"},
        {"VessorQB2000_waitingTimeout", [] { return answer(VessorQB2000_waitingTimeout(nullptr)); },
         "0"},
        {"VessorQB2000_setWaitingTimeout",
         [] { return done([] { VessorQB2000_setWaitingTimeout(nullptr, 5); }); }, "done"},
        {"VessorQB2000_measurementTimeout",
         [] { return answer(VessorQB2000_measurementTimeout(nullptr)); }, "0"},
        {"VessorQB2000_setMeasurementTimeout",
         [] { return done([] { VessorQB2000_setMeasurementTimeout(nullptr, 5); }); }, "done"},
        {"VessorQB2000_formattedStartString_dataString",
         [] { return message(VessorQB2000_formattedStartString_dataString); }, "0 \"\""},
        {"VessorQB2000_formattedInitString_dataString",
         [] { return message(VessorQB2000_formattedInitString_dataString); }, "0 \"\""},
        {"VessorQB2000_formattedDataString_nowDate_dataString",
         [] { return stampedMessage(VessorQB2000_formattedDataString_nowDate_dataString); },
         "0 \"\""},
        {"VessorQB2000_formattedDataString_dataString",
         [] { return message(VessorQB2000_formattedDataString_dataString); }, "0 \"\""},
        {"VessorQB2000_setnotifyConnectingStatus",
         [] {
             // onBool fits the int-valued action type; the row expects the action is never called.
             return heardFrom([](Heard* heard) {
                 VessorQB2000_setnotifyConnectingStatus(nullptr, onBool, heard);
             });
         },
         ""},

        {"SensingDTMFDecoder_release",
         [] { return done([] { SensingDTMFDecoder_release(nullptr); }); }, "done"},
        {"DTMFDecoder_startRecording",
         [] { return done([] { DTMFDecoder_startRecording(nullptr); }); }, "done"},
        {"DTMFDecoder_stopRecording",
         [] { return done([] { DTMFDecoder_stopRecording(nullptr); }); }, "done"},
        {"DTMFDecoder_resetBuffer", [] { return done([] { DTMFDecoder_resetBuffer(nullptr); }); },
         "done"},
        {"DTMFDecoder_getDetectBuffer",
         [] { return "\"" + std::string(DTMFDecoder_getDetectBuffer(nullptr)) + "\""; }, "\"\""},
        {"DTMFDecoder_getBufferChanged",
         [] { return answer(DTMFDecoder_getBufferChanged(nullptr)); }, "0"},
        {"DTMFDecoder_setBufferChanged",
         [] { return done([] { DTMFDecoder_setBufferChanged(nullptr, 1); }); }, "done"},
        {"DTMFDecoder_loadSettings", [] { return done([] { DTMFDecoder_loadSettings(nullptr); }); },
         "done"},
        {"DTMFDecoder_setNoiseLevel",
         [] { return done([] { DTMFDecoder_setNoiseLevel(nullptr, 0.25f); }); }, "done"},
        {"DTMFDecoder_setPowerMethod",
         [] { return done([] { DTMFDecoder_setPowerMethod(nullptr, 2); }); }, "done"},
        {"DTMFDecoder_getNoiseLevel", [] { return answer(DTMFDecoder_getNoiseLevel(nullptr)); },
         "0"},
        {"DTMFDecoder_getPowerMethod", [] { return answer(DTMFDecoder_getPowerMethod(nullptr)); },
         "0"},
        {"DTMFDecoder_getLedBin", [] { return answer(DTMFDecoder_getLedBin(nullptr)); }, "0"},
        {"DTMFDecoder_setLedbin", [] { return done([] { DTMFDecoder_setLedbin(nullptr, 3); }); },
         "done"},
        {"DTMFDecoder_copyBuffer", [] { return done([] { DTMFDecoder_copyBuffer(nullptr); }); },
         "done"},
        {"DTMFDecoder_lastcount", [] { return answer(DTMFDecoder_lastcount(nullptr)); }, "0"},
        {"DTMFDecoder_setLastcount",
         [] { return done([] { DTMFDecoder_setLastcount(nullptr, 4); }); }, "done"},
        {"DTMFDecoder_currentFreqs", [] { return pointer(DTMFDecoder_currentFreqs(nullptr)); },
         "NULL"},
        {"DTMFDecoder_setCurrentFreqs",
         [&freqs] { return done([&freqs] { DTMFDecoder_setCurrentFreqs(nullptr, freqs); }); },
         "done"},
        {"DTMFDecoder_running", [] { return answer(DTMFDecoder_running(nullptr)); }, "0"},
        {"DTMFDecoder_setRunning", [] { return done([] { DTMFDecoder_setRunning(nullptr, 1); }); },
         "done"},
        {"DTMFDecoder_recordState", [] { return pointer(DTMFDecoder_recordState(nullptr)); },
         "NULL"},
        {"DTMFDecoder_AudioInputCallback",
         [] {
             // Zeroed samples; both size fields are given as the whole array, 360 bytes, and the
             // 180 passed below equals the number of samples.
             int16_t samples[180] = {};
             SensingAudioQueueBuffer buffer = {samples, sizeof samples, sizeof samples};
             return done([&] {
                 // The first argument is the decoder's user data, NULL here; this is the entry
                 // entriesTakingAHandle adds by name.
                 DTMFDecoder_AudioInputCallback(nullptr, nullptr, &buffer, nullptr, 180, nullptr);
             });
         },
         "done"},

        {"BLEDeviceBase_isBLEDevice", [] { return answer(BLEDeviceBase_isBLEDevice(nullptr)); },
         "0"},
        {"BLEDeviceBase_advertisingServiveUUIDBase",
         [] { return copiedText(BLEDeviceBase_advertisingServiveUUIDBase); }, "0 \"\""},
        {"BLEDeviceBase_serviveUUIDBase", [] { return copiedText(BLEDeviceBase_serviveUUIDBase); },
         "0 \"\""},
        {"BLEDeviceBase_characteristcUUIDBase",
         [] { return copiedText(BLEDeviceBase_characteristcUUIDBase); }, "0 \"\""},
        {"BLEDeviceBase_advertisingServiveUUID",
         [] { return copiedText(BLEDeviceBase_advertisingServiveUUID); }, "0 \"\""},
        {"BLEDeviceBase_serviceUUID", [] { return copiedText(BLEDeviceBase_serviceUUID); },
         "0 \"\""},
        {"BLEDeviceBase_charcteristicUUID",
         [] { return copiedText(BLEDeviceBase_charcteristicUUID); }, "0 \"\""},
        {"BLEDeviceBase_peripheralUUID", [] { return copiedText(BLEDeviceBase_peripheralUUID); },
         "0 \"\""},
        {"BLEDeviceBase_setPeripheralUUID",
         [] {
             // Unlike the other setters this one returns a value, so the row compares it instead
             // of "done".
             return answer(
                 BLEDeviceBase_setPeripheralUUID(nullptr, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
         },
         "0"},
        {"BLEDeviceBase_hasCentralManager",
         [] { return answer(BLEDeviceBase_hasCentralManager(nullptr)); }, "0"},
        {"BLEDeviceBase_peripheral", [] { return copiedText(BLEDeviceBase_peripheral); }, "0 \"\""},
        {"BLEDeviceBase_peripheralsCount",
         [] { return answer(BLEDeviceBase_peripheralsCount(nullptr)); }, "0"},
        {"BLEDeviceBase_peripheralsAtIndex",
         [] {
             // rssi starts at 1, and the expected "0 \"untouched\" rssi 1" shows that with NULL
             // neither the buffer nor the out-parameter is written.
             int64_t rssi = 1;
             const std::string text = copied([&rssi](char* buffer, size_t size) {
                 return BLEDeviceBase_peripheralsAtIndex(nullptr, 0, &rssi, buffer, size);
             });
             return text + " rssi " + answer(rssi);
         },
         "0 \"untouched\" rssi 1"},
        {"BLEDeviceBase_advertisingLocalName",
         [] { return copiedText(BLEDeviceBase_advertisingLocalName); }, "0 \"\""},
        {"BLEDeviceBase_setAdvertisingLocalName",
         [] { return done([] { BLEDeviceBase_setAdvertisingLocalName(nullptr, "QB-BLE"); }); },
         "done"},
        {"BLEDeviceBase_scanTimeout", [] { return answer(BLEDeviceBase_scanTimeout(nullptr)); },
         "0"},
        {"BLEDeviceBase_setScanTimeout",
         [] { return done([] { BLEDeviceBase_setScanTimeout(nullptr, 3); }); }, "done"},
        {"BLEDeviceBase_connectTimeout",
         [] { return answer(BLEDeviceBase_connectTimeout(nullptr)); }, "0"},
        {"BLEDeviceBase_setConnectTimeout",
         [] { return done([] { BLEDeviceBase_setConnectTimeout(nullptr, 3); }); }, "done"},
        {"BLEDeviceBase_managerSetup",
         [] { return done([] { BLEDeviceBase_managerSetup(nullptr); }); }, "done"},
        {"BLEDeviceBase_updateWithData",
         [] {
             // Two bytes with their size; with a NULL handle only returning matters.
             const unsigned char value[] = {1, 2};
             return done([&value] { BLEDeviceBase_updateWithData(nullptr, value, sizeof value); });
         },
         "done"},
        {"BLEDeviceBase_formattedDataString_dataString",
         [] { return message(BLEDeviceBase_formattedDataString_dataString); }, "0 \"\""},
        {"BLEDeviceBase_formattedDataString_nowDate_dataString",
         [] { return stampedMessage(BLEDeviceBase_formattedDataString_nowDate_dataString); },
         "0 \"\""},
        {"BLEDeviceBase_formattedStartString_dataString",
         [] { return message(BLEDeviceBase_formattedStartString_dataString); }, "0 \"\""},
        {"BLEDeviceBase_formattedInitString_dataString",
         [] { return message(BLEDeviceBase_formattedInitString_dataString); }, "0 \"\""},
    };

    // insert's second is false for a name already seen, which flags a duplicate row while the row
    // still runs and is compared.
    std::set<std::string> covered;
    for (const auto& row : cases) {
        // Every failure inside this iteration is labelled with the entry's name.
        SCOPED_TRACE(row.entry);
        EXPECT_TRUE(covered.insert(row.entry).second) << "a second row";
        EXPECT_EQ(row.call(), row.answer);
    }
    // The set comparison fails both ways: for a row with no declaration and for a declaration with
    // no row.
    const std::set<std::string> declared = entriesTakingAHandle();
    // An unread header gives an empty set; this check names the path, which a bare set mismatch
    // would not.
    ASSERT_GT(declared.size(), 50u) << "the header was not read: " << SENSING_C_HEADER;
    EXPECT_EQ(covered, declared);
}

}  // namespace
}  // namespace sensingtest
