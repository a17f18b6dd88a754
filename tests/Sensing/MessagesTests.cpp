/*
 * Checks the message vocabulary. Raw values convert to statuses and return codes only inside their
 * ranges. The message builders produce exact text layouts by inserting values without escaping.
 * Timestamps carry milliseconds and an offset that follows the default time zone. The timestamp
 * tests use the SensingTest fixture, whose pinned wall clock and default zone set the stamps the
 * builders must produce.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sensing/DeviceController.h"
#include "Sensing/DeviceTypes.h"
#include "Sensing/Messages.h"
#include "Sensing/devices/VessorQB2000.h"
#include "platform/core/Date.h"
#include "tests/Sensing/SensingTestSupport.h"

namespace sensingtest {
namespace {

using namespace sensing;

TEST(SensingVocabulary, RawValuesOutsideTheirRangeConvertToNoValue) {
    // Every raw value from 0 to 7 must convert to a status and back to the same number; return
    // codes do the same for 0 to 27.
    for (int64_t raw = 0; raw <= 7; ++raw) {
        ASSERT_TRUE(deviceStatusFromRawValue(raw)) << raw;
        EXPECT_EQ(rawValue(*deviceStatusFromRawValue(raw)), raw);
    }
    for (int64_t raw = 0; raw <= 27; ++raw) {
        ASSERT_TRUE(deviceReturnCodeFromRawValue(raw)) << raw;
        EXPECT_EQ(rawValue(*deviceReturnCodeFromRawValue(raw)), raw);
    }
    // Just past each range, and at -1, conversion gives no value. For QB2000Status the last valid
    // raw value is 11.
    EXPECT_FALSE(deviceStatusFromRawValue(8));
    EXPECT_FALSE(deviceStatusFromRawValue(-1));
    EXPECT_FALSE(deviceReturnCodeFromRawValue(28));
    EXPECT_FALSE(deviceReturnCodeFromRawValue(-1));
    EXPECT_TRUE(qb2000StatusFromRawValue(11));
    EXPECT_FALSE(qb2000StatusFromRawValue(12));
    EXPECT_FALSE(qb2000StatusFromRawValue(-1));
}

TEST(SensingVocabulary, LayoutsAreExact) {
    // The message layouts put " : " between key and value. dataMessage fixes the action as "data"
    // and appends "type" last.
    EXPECT_EQ(
        flatMessage("NOW", "Start", "StatusCheck", "notReady"),
        R"({ "timeDate" : "NOW", "action" : "Start", "label" : "StatusCheck", "value" : "notReady" })");
    EXPECT_EQ(
        dataMessage("NOW", "BrAC", "0.15", "VessorQB2000"),
        R"({ "timeDate" : "NOW", "action" : "data", "label" : "BrAC", "value" : "0.15", "type" : "VessorQB2000" })");
    EXPECT_EQ(
        bodyMessage("NOW", "Start", "noDeviceTypeAndName", "discoveryFailed"),
        R"({ "timeDate" : "NOW", "action" : "Start", "label" : "noDeviceTypeAndName", "body" : "{ \"value\" : \"discoveryFailed\" }" })");
    // These short texts use ": " with no space before the colon, unlike the message layouts.
    EXPECT_EQ(deviceText("VessorQB2000", ""), R"({ "type": "VessorQB2000", "name": "" })");
    EXPECT_EQ(reinitializeText("dev"), R"({ "uuid": "dev" })");
    EXPECT_EQ(peripheralText("", "1234-AB"), R"({ "name": "", "uuid": "1234-AB" })");
}

TEST(SensingVocabulary, BodyLayoutHidesItsValueInsideTheBodyText) {
    auto parsed = nlohmann::json::parse(
        bodyMessage("NOW", "Start", "noDeviceTypeAndName", "discoveryFailed"));
    EXPECT_FALSE(parsed.contains("value"));
    auto body = nlohmann::json::parse(parsed["body"].get<std::string>());
    EXPECT_EQ(body["value"], "discoveryFailed");
}

TEST(SensingVocabulary, ValuesAreInsertedWithoutEscaping) {
    // The quote and the backslash go in verbatim, so the result is not valid JSON. parse with
    // exceptions off then returns a discarded value.
    std::string text = flatMessage("N", "A", "L", "say \"hi\"\\");
    EXPECT_NE(text.find(R"("value" : "say "hi"\" })"), std::string::npos) << text;
    EXPECT_TRUE(nlohmann::json::parse(text, nullptr, false).is_discarded());
}

class TimestampTest : public SensingTest {};

TEST_F(TimestampTest, OffsetFollowsTheDefaultZoneWithoutGMT) {
    struct Case {
        const char* zone;
        const char* expected;
    };
    // UTC carries no offset suffix, while the other zones add ±hh:mm, including a half-hour
    // offset.
    const Case cases[] = {
        {"Asia/Tokyo", "2019-04-10T12:34:56.789+09:00"},
        {"UTC", "2019-04-10T03:34:56.789"},
        {"America/Bogota", "2019-04-09T22:34:56.789-05:00"},
        {"Asia/Kolkata", "2019-04-10T09:04:56.789+05:30"},
    };
    for (const auto& c : cases) {
        setTimeZone(c.zone);
        EXPECT_EQ(nowDate(), c.expected) << c.zone;
        // The free nowDate and DeviceController::nowDate must agree in every zone.
        EXPECT_EQ(DeviceController::nowDate(), c.expected) << c.zone;
    }
}

TEST_F(TimestampTest, MillisecondsAreCutNotRounded) {
    setTimeZone("UTC");
    // Adding 0.9 ms to the pinned instant still prints .789, which shows that milliseconds are
    // truncated.
    platform::WallClock::pin(platform::dateFromSecondsSince1970(kPinnedSeconds + 0.0009));
    EXPECT_EQ(nowDate(), "2019-04-10T03:34:56.789");
}

TEST_F(TimestampTest, TheTimestampMovesWithTheClock) {
    setTimeZone("UTC");
    // runFor advances the pinned wall clock: .789 plus 1.25 s gives 58.039 in the seconds field.
    runFor(1.25);
    EXPECT_EQ(nowDate(), "2019-04-10T03:34:58.039");
}

TEST_F(TimestampTest, BuildersStampTheirMessages) {
    auto tester = VessorQB2000::create("VessorQB2000", "");
    EXPECT_EQ(
        tester->formattedStartString("StatusCheck", "notReady"),
        R"({ "timeDate" : "2019-04-10T12:34:56.789+09:00", "action" : "Start", "label" : "StatusCheck", "value" : "notReady" })");
    EXPECT_EQ(
        tester->formattedInitString("Measurement", "measurement canceled(in waiting)"),
        R"x({ "timeDate" : "2019-04-10T12:34:56.789+09:00", "action" : "Initialize", "label" : "Measurement", "value" : "measurement canceled(in waiting)" })x");
    // formattedDataString takes its timestamp as an argument ("T") instead of reading the clock.
    EXPECT_EQ(
        tester->formattedDataString("BrAC", "T", "0.15"),
        R"({ "timeDate" : "T", "action" : "data", "label" : "BrAC", "value" : "0.15", "type" : "VessorQB2000" })");
    // The error string uses the body layout, with "Start" as its action.
    EXPECT_EQ(
        DeviceController::formattedErrorString("noDeviceTypeAndName", "discoveryFailed"),
        R"({ "timeDate" : "2019-04-10T12:34:56.789+09:00", "action" : "Start", "label" : "noDeviceTypeAndName", "body" : "{ \"value\" : \"discoveryFailed\" }" })");
}

}  // namespace
}  // namespace sensingtest
