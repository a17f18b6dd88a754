/*
 * Wraps an ICU SimpleDateFormat that create() builds from a pattern, a checked time zone, a locale
 * and, when asked, a Gregorian calendar; string() formats a moment with it. The static functions
 * read and replace ICU's default time zone, which create() copies when no zone id is given.
 * Formatters made before a change therefore keep the zone they were made with.
 */
#include "platform/foundation/DateFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace platform {

namespace {

icu::UnicodeString unicodeFrom(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// ICU answers an unknown id with its "unknown" zone instead of failing, so that is checked.
std::unique_ptr<icu::TimeZone> knownTimeZone(std::string_view id) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicodeFrom(id)));
    // Anything equal to ICU's unknown zone, such as a misspelt id, becomes null, which create()
    // and setDeviceTimeZone() treat as a refusal.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

}  // namespace

struct DateFormatter::Icu {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(std::unique_ptr<Icu> icu) : icu_(std::move(icu)) {}
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::optional<DateFormatter> DateFormatter::create(std::string_view pattern,
                                                   std::string_view timeZoneId,
                                                   std::string_view localeId, Calendar calendar) {
    std::unique_ptr<icu::TimeZone> zone(timeZoneId.empty() ? icu::TimeZone::createDefault()
                                                           : knownTimeZone(timeZoneId).release());
    if (!zone) return std::nullopt;

    icu::Locale locale = localeId.empty()
                             ? icu::Locale::getDefault()
                             : icu::Locale::createFromName(std::string(localeId).c_str());
    // A locale name that ICU cannot make into a locale comes back bogus, and no formatter is made.
    if (locale.isBogus()) return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicodeFrom(pattern), locale, status);
    if (U_FAILURE(status)) return std::nullopt;

    if (calendar == Calendar::gregorian) {
        // The calendar is built from *zone, so the zone can be released to the formatter only
        // afterwards; adoptCalendar then takes ownership of the calendar.
        auto gregorian = std::make_unique<icu::GregorianCalendar>(*zone, locale, status);
        if (U_FAILURE(status)) return std::nullopt;
        format->adoptCalendar(gregorian.release());
    }
    // adoptTimeZone gives the formatter ownership and sets the zone on whichever calendar the
    // formatter now holds.
    format->adoptTimeZone(zone.release());
    return DateFormatter(std::make_unique<Icu>(Icu{std::move(format)}));
}

std::string DateFormatter::string(Date date) const {
    // ICU takes whole milliseconds; flooring keeps moments before 1970 in the right second.
    auto milliseconds =
        UDate(std::chrono::floor<std::chrono::milliseconds>(date).time_since_epoch().count());
    icu::UnicodeString text;
    icu_->format->format(milliseconds, text);
    std::string utf8;
    return text.toUTF8String(utf8);
}

bool DateFormatter::setDeviceTimeZone(std::string_view timeZoneId) {
    auto zone = knownTimeZone(timeZoneId);
    if (!zone) return false;
    // ICU takes ownership; only formatters made afterwards with an empty zone id, and
    // deviceTimeZoneId(), see the new zone.
    icu::TimeZone::adoptDefault(zone.release());
    return true;
}

void DateFormatter::resetDeviceTimeZone() {
    // detectHostTimeZone reads the zone from the host's settings afresh, whatever was set before.
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
}

std::string DateFormatter::deviceTimeZoneId() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string utf8;
    return id.toUTF8String(utf8);
}

}  // namespace platform
