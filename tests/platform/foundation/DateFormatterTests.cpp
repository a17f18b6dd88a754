/*
 * Checks DateFormatter output for fixed UTC moments across zones, locales and calendar options,
 * through a table of cases driven by one parameterized test, plus the process-wide device zone
 * that an empty zone id falls back to. utc() builds each Date as a span since the epoch, so
 * results never depend on the machine's own zone. The fixture resets the device zone after every
 * test because setDeviceTimeZone changes state seen by every formatter created afterwards.
 */
#include <gtest/gtest.h>

#include "platform/foundation/DateFormatter.h"

namespace platform {
namespace {

using namespace std::chrono;

// sys_days gives whole days since 1970-01-01 and the time parts are added as durations, so earlier
// moments are negative: utc(1969, 12, 31, 23, 59, 59, 500'400) is one second before the epoch plus
// 500'400 microseconds, i.e. 499'600 microseconds before it.
Date utc(int year, unsigned month, unsigned day, int hour, int minute, int second,
         int microsecond = 0) {
    return Date(sys_days(std::chrono::year(year) / month / day).time_since_epoch() + hours(hour) +
                minutes(minute) + seconds(second) + microseconds(microsecond));
}

// The device's zone is process-wide, so every test leaves it as it found it.
class DateFormatterTest : public testing::Test {
protected:
    // Runs even when an assertion ends the test early, so a failed test cannot leak its device
    // zone into the next one.
    void TearDown() override { DateFormatter::resetDeviceTimeZone(); }
};

// One row of the table: the zone and locale ids go to create() unchanged, and expected is compared
// with the formatted text as a whole.
struct FormatCase {
    const char* name;
    const char* pattern;
    const char* timeZone;
    const char* locale;
    DateFormatter::Calendar calendar;
    Date date;
    const char* expected;
};

// Names the case in test listings and failure messages.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class DateFormatterCaseTest : public DateFormatterTest,
                              public testing::WithParamInterface<FormatCase> {};

TEST_P(DateFormatterCaseTest, formatsTheMoment) {
    const auto& c = GetParam();
    // A formatter is created per case, so no zone, locale or calendar carries over between rows.
    auto formatter = DateFormatter::create(c.pattern, c.timeZone, c.locale, c.calendar);
    ASSERT_TRUE(formatter);
    EXPECT_EQ(formatter->string(c.date), c.expected);
}

constexpr auto ofLocale = DateFormatter::Calendar::ofLocale;
constexpr auto gregorian = DateFormatter::Calendar::gregorian;
// With this pattern the offset shows as plain "GMT" at zero and as "GMT+hh:mm" or "GMT-hh:mm"
// otherwise, as the rows below expect.
constexpr const char* isoPattern = "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZ";
constexpr const char* japanesePattern = "yyyy年MM月dd日 HH時mm分ss秒 Z";
// 03:34:56.789 UTC: Tokyo (+9) shows 12:34, Bogota (-5) shows 22:34 on the previous day, and
// Kolkata (+5:30) shows 09:04.
const Date messageMoment = utc(2019, 4, 10, 3, 34, 56, 789'000);
// 05:30:07 UTC, shown as 14:30:07 in Tokyo; the vendor row's 18:30 UTC plus nine hours crosses
// midnight into 6 March.
const Date uploadMoment = utc(2026, 12, 14, 5, 30, 7);

// The last argument names each generated test after the row's name field, so names must stay
// unique and usable as identifiers. In the Thai rows the locale's year 2569 is the Gregorian 2026
// plus 543. The truncation row shows 999'600 microseconds as .999, not rolling over into the next
// day.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DateFormatterCaseTest,
    testing::Values(
        FormatCase{"isoAtPlusNine", isoPattern, "Asia/Tokyo", "en_US_POSIX", ofLocale,
                   messageMoment, "2019-04-10T12:34:56.789GMT+09:00"},
        FormatCase{"isoAtUtcHasPlainGmt", isoPattern, "UTC", "en_US_POSIX", ofLocale, messageMoment,
                   "2019-04-10T03:34:56.789GMT"},
        FormatCase{"isoAtMinusFive", isoPattern, "America/Bogota", "en_US_POSIX", ofLocale,
                   messageMoment, "2019-04-09T22:34:56.789GMT-05:00"},
        FormatCase{"isoAtPlusFiveThirty", isoPattern, "Asia/Kolkata", "en_US_POSIX", ofLocale,
                   messageMoment, "2019-04-10T09:04:56.789GMT+05:30"},
        FormatCase{"isoWithOffsetId", isoPattern, "GMT+09:00", "en_US_POSIX", ofLocale,
                   messageMoment, "2019-04-10T12:34:56.789GMT+09:00"},
        FormatCase{"uploadPartition", "'year'=yyyy/'month'=MM/'day'=dd", "UTC", "en_US", ofLocale,
                   uploadMoment, "year=2026/month=12/day=14"},
        FormatCase{"uploadStamp", "yyyyMMdd_HHmmss", "UTC", "en_US", ofLocale, uploadMoment,
                   "20261214_053007"},
        FormatCase{"japaneseLiterals", japanesePattern, "Asia/Tokyo", "en_US", gregorian,
                   uploadMoment, "2026年12月14日 14時30分07秒 +0900"},
        FormatCase{"japaneseLiteralsAtUtc", japanesePattern, "UTC", "en_US", gregorian,
                   uploadMoment, "2026年12月14日 05時30分07秒 +0000"},
        FormatCase{"vendorStampNextDayAtPlusNine", "yyyyMMddHHmmss", "Asia/Tokyo", "en_US",
                   ofLocale, utc(2021, 3, 5, 18, 30, 0), "20210306033000"},
        FormatCase{"vendorStampAtUtc", "yyyyMMddHHmmss", "UTC", "en_US", ofLocale,
                   utc(2021, 3, 5, 18, 30, 0), "20210305183000"},
        // The locale's own calendar counts Buddhist years; the option forces Gregorian ones.
        FormatCase{"localeCalendar", "yyyy", "UTC", "th_TH", ofLocale, uploadMoment, "2569"},
        FormatCase{"gregorianOption", "yyyy", "UTC", "th_TH", gregorian, uploadMoment, "2026"},
        // Microseconds are cut, never rounded up into the next second or day.
        FormatCase{"fractionIsTruncated", "yyyy-MM-dd HH:mm:ss.SSS", "UTC", "en_US_POSIX", ofLocale,
                   utc(2026, 12, 14, 23, 59, 59, 999'600), "2026-12-14 23:59:59.999"},
        FormatCase{"beforeNineteenSeventy", "yyyy-MM-dd HH:mm:ss.SSS", "UTC", "en_US_POSIX",
                   ofLocale, utc(1969, 12, 31, 23, 59, 59, 500'400), "1969-12-31 23:59:59.500"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty zone id makes create() take whatever the device zone is at that moment.
TEST_F(DateFormatterTest, emptyZoneFollowsTheDeviceZone) {
    ASSERT_TRUE(DateFormatter::setDeviceTimeZone("Asia/Tokyo"));
    EXPECT_EQ(DateFormatter::deviceTimeZoneId(), "Asia/Tokyo");
    auto tokyo = DateFormatter::create(isoPattern, "", "en_US_POSIX");
    ASSERT_TRUE(tokyo);
    EXPECT_EQ(tokyo->string(messageMoment), "2019-04-10T12:34:56.789GMT+09:00");

    // Switching the device zone affects only formatters created afterwards, as the last check on
    // tokyo shows.
    ASSERT_TRUE(DateFormatter::setDeviceTimeZone("UTC"));
    auto atUtc = DateFormatter::create(isoPattern, "", "en_US_POSIX");
    ASSERT_TRUE(atUtc);
    EXPECT_EQ(atUtc->string(messageMoment), "2019-04-10T03:34:56.789GMT");
    // A formatter keeps the zone it was made with.
    EXPECT_EQ(tokyo->string(messageMoment), "2019-04-10T12:34:56.789GMT+09:00");
}

// An unknown id makes create() give no formatter, and a failed setDeviceTimeZone leaves the
// earlier device zone in place rather than clearing it.
TEST_F(DateFormatterTest, unknownZoneGivesNoFormatter) {
    EXPECT_FALSE(DateFormatter::create("yyyy", "Mars/Olympus_Mons"));
    ASSERT_TRUE(DateFormatter::setDeviceTimeZone("Asia/Kolkata"));
    EXPECT_FALSE(DateFormatter::setDeviceTimeZone("Mars/Olympus_Mons"));
    EXPECT_EQ(DateFormatter::deviceTimeZoneId(), "Asia/Kolkata");
}

}  // namespace
}  // namespace platform
