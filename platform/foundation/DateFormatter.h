#pragma once
// Turns a moment into text with an ICU date pattern ("yyyy-MM-dd'T'HH:mm:ss.SSSZZZZ"), in a
// chosen or the device's own time zone, locale and calendar.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Date.h"
#include "platform/core/Export.h"

namespace platform {

class BW_EXPORT DateFormatter {
public:
    enum class Calendar {
        // The locale's own calendar, as a formatter left alone would use it.
        ofLocale,
        gregorian,
    };

    // An empty time zone id or locale id stands for the device's own. Time zone ids are the
    // tz database's ("UTC", "Asia/Tokyo") or offsets ("GMT+09:00"); locale ids are ICU's
    // ("en_US_POSIX", "en_US"). Gives no formatter for an unknown time zone; ICU accepts
    // every pattern.
    static std::optional<DateFormatter> create(std::string_view pattern,
                                               std::string_view timeZoneId = {},
                                               std::string_view localeId = {},
                                               Calendar calendar = Calendar::ofLocale);

    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    // Like a formatter on the phone, one formatter serves one thread at a time.
    std::string string(Date date) const;

    // The device's time zone is ICU's default zone, taken from the system at start. Tests
    // set it to a known zone; reset goes back to the system's zone. Returns false, changing
    // nothing, for an unknown id.
    static bool setDeviceTimeZone(std::string_view timeZoneId);
    static void resetDeviceTimeZone();
    static std::string deviceTimeZoneId();

private:
    struct Icu;
    explicit DateFormatter(std::unique_ptr<Icu>);
    std::unique_ptr<Icu> icu_;
};

}  // namespace platform
