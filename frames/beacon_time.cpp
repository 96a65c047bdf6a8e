/*
 * Converts between text and UTC instants in milliseconds since 1970. QUO2 stamps, which name no
 * year, are read by ReadBeaconStamp and placed in a year by ResolveBeaconStamp against a reference
 * time; ParseUtcTime and LeadingTimeStamp read ISO-style texts; FormatUtcTime writes the reverse.
 * The text readers share one TimeText cursor that ReadTime drives through ReadDate, the time of
 * day, the fraction and ReadZone in that order. Each caller then judges where the cursor stopped.
 */
#include "beacon_time.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "beacon_decoder.h"
#include "telemetry_layout.h"

namespace quorix {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

using UtcTime = std::chrono::sys_time<milliseconds>;

constexpr int kLastHour = 23;
constexpr int kLastMinute = 59;
// A second of 60 is refused, so a leap second is never accepted.
constexpr int kLastSecond = 59;

// Reads `count` decimal digits at `at`; empty unless all are there.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    // Example: Digits("0312", 1, 2) is 31; a non-digit in the span, or a span past the end, gives
    // nothing. Counts here are at most four, so the int cannot overflow.
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

std::optional<UtcTime> TimeOfDay(const year_month_day& date, int hour, int minute, int second) {
    // date.ok() refuses days the month lacks, such as 31 April, or 29 February outside a leap
    // year.
    if (!date.ok() || hour < 0 || hour > kLastHour || minute < 0 || minute > kLastMinute ||
        second < 0 || second > kLastSecond) {
        return std::nullopt;
    }
    return UtcTime(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second);
}

// Reads text piece by piece, each step consuming what it reads.
class TimeText {
  public:
    explicit TimeText(std::string_view text) : text_(text) {}

    std::size_t at() const { return at_; }
    bool AtEnd() const { return at_ == text_.size(); }

    // Every reader advances the cursor only on success, so a failed optional part leaves the text
    // where it was for the next reader to try.
    std::optional<int> Number(std::size_t count) {
        const std::optional<int> value = Digits(text_, at_, count);
        at_ += value ? count : 0;
        return value;
    }
    bool Take(char c) {
        const bool there = at_ < text_.size() && text_[at_] == c;
        at_ += there ? 1 : 0;
        return there;
    }
    bool Take(std::string_view word) {
        const bool there = text_.substr(at_).starts_with(word);
        at_ += there ? word.size() : 0;
        return there;
    }
    // A decimal fraction after "." or ",", as milliseconds (digits past the third dropped).
    milliseconds Fraction() {
        // Nothing is consumed unless the separator is followed by a digit, so a lone "." stays for
        // whatever reads next.
        if (!(at_ + 1 < text_.size() && (text_[at_] == '.' || text_[at_] == ',') &&
              Digits(text_, at_ + 1, 1))) {
            return milliseconds(0);
        }
        ++at_;
        int value = 0;
        // Each digit weighs a tenth of the one before: ".25" gives 2*100 + 5*10 = 250 ms. From the
        // fourth digit on the scale is 0, so those digits are consumed but add nothing.
        int scale = 100;
        for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_) {
            value += scale * (text_[at_] - '0');
            scale /= 10;
        }
        return milliseconds(value);
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

std::optional<year_month_day> ReadDate(TimeText& text) {
    const auto year = text.Number(4);
    if (!year || !text.Take('-')) {
        return std::nullopt;
    }
    const auto month = text.Number(2);
    if (!month || !text.Take('-')) {
        return std::nullopt;
    }
    const auto day = text.Number(2);
    if (!day) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year(*year),
                              std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // Month 13 or 30 February read as digits but fail here.
    return date.ok() ? std::optional<year_month_day>(date) : std::nullopt;
}

// "Z", " UTC", "+02:00", "+0200" or "+02": the offset from UTC; zero where none is named.
std::optional<minutes> ReadZone(TimeText& text) {
    if (text.Take('Z') || text.Take(" UTC")) {
        return minutes(0);
    }
    // With no sign there is no zone text at all; the cursor is left untouched and the time is
    // taken as UTC.
    const int sign = text.Take('+') ? 1 : text.Take('-') ? -1 : 0;
    if (sign == 0) {
        return minutes(0);
    }
    const auto hour = text.Number(2);
    if (!hour || *hour > kLastHour) {
        return std::nullopt;
    }
    // The colon and the minutes are both optional: "+0530" and "+05:30" give 330 minutes, and
    // "-05" gives -300.
    text.Take(':');
    const int minute = text.Number(2).value_or(0);
    if (minute > kLastMinute) {
        return std::nullopt;
    }
    return minutes(sign * (*hour * 60 + minute));
}

// A date, then a time of day after "T" or a blank if `needsTime` or one follows.
std::optional<UtcTime> ReadTime(TimeText& text, bool needsTime) {
    const std::optional<year_month_day> date = ReadDate(text);
    if (!date) {
        return std::nullopt;
    }
    const std::size_t afterDate = text.at();
    // A failed Take leaves the cursor in place, so comparing with afterDate tells a date standing
    // alone from one followed by a broken time such as "2026-12-01T9".
    const bool joined = text.Take('T') || text.Take(' ');
    const std::optional<int> hour = joined ? text.Number(2) : std::nullopt;
    if (!hour || !text.Take(':')) {
        if (needsTime) {
            return std::nullopt;
        }
        return text.at() == afterDate ? std::optional<UtcTime>(sys_days(*date)) : std::nullopt;
    }
    const std::optional<int> minute = text.Number(2);
    if (!minute) {
        return std::nullopt;
    }
    // Seconds are optional, but a colon promises two digits; without them -1 is passed on so that
    // TimeOfDay refuses the time.
    const int second = text.Take(':') ? text.Number(2).value_or(-1) : 0;
    const milliseconds fraction = text.Fraction();
    const std::optional<UtcTime> local = TimeOfDay(*date, *hour, *minute, second);
    // The zone follows the fraction in the text, so it is read last, and the time is judged only
    // once both are read.
    const std::optional<minutes> zone = ReadZone(text);
    if (!local || !zone) {
        return std::nullopt;
    }
    // Subtracting the offset turns local time into UTC: 10:00 at +02:00 is 08:00Z.
    return *local + fraction - *zone;
}

std::int64_t Milliseconds(UtcTime time) {
    return time.time_since_epoch().count();
}

}  // namespace

std::optional<BeaconStamp> ReadBeaconStamp(std::string_view quo2) {
    // Each field is read at its Quo2Layout offset; a missing or non-decimal one empties the
    // result.
    const std::optional<int> month = MonthNumber(quo2.substr(Quo2Layout::month, 1));
    const auto two = [&](std::size_t at) { return Digits(quo2, at, 2); };
    const std::optional<int> day = two(Quo2Layout::day);
    const std::optional<int> hour = two(Quo2Layout::hour);
    const std::optional<int> minute = two(Quo2Layout::minute);
    const std::optional<int> second = two(Quo2Layout::second);
    if (!month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    return BeaconStamp{*month, *day, *hour, *minute, *second};
}

std::optional<std::int64_t> ResolveBeaconStamp(const BeaconStamp& stamp,
                                               std::int64_t referenceUtcMs) {
    const UtcTime reference{milliseconds(referenceUtcMs)};
    // The reference's year on the beacon's clock, and the years either side of it.
    const year_month_day referenceDate{std::chrono::floor<days>(reference + kBeaconClockOffset)};
    std::optional<UtcTime> nearest;
    // Only these three years are tried, and the strict comparison keeps the earlier year on a tie.
    // A stamp of 29 February with a reference in mid-2027 fails for 2026 and 2027 and resolves to
    // 2028-02-29, the only candidate.
    for (const int step : {-1, 0, 1}) {
        const year_month_day date{referenceDate.year() + std::chrono::years(step),
                                  std::chrono::month(static_cast<unsigned>(stamp.month)),
                                  std::chrono::day(static_cast<unsigned>(stamp.day))};
        const std::optional<UtcTime> local =
            TimeOfDay(date, stamp.hour, stamp.minute, stamp.second);
        if (!local) {
            continue;
        }
        // The stamp is beacon-clock time, so the offset is taken off to compare in UTC.
        const UtcTime utc = *local - kBeaconClockOffset;
        if (!nearest ||
            std::chrono::abs(utc - reference) < std::chrono::abs(*nearest - reference)) {
            nearest = utc;
        }
    }
    return nearest ? std::optional<std::int64_t>(Milliseconds(*nearest)) : std::nullopt;
}

std::optional<std::int64_t> BeaconTimeUtcMs(std::string_view quo2, std::int64_t referenceUtcMs) {
    const std::optional<BeaconStamp> stamp = ReadBeaconStamp(quo2);
    return stamp ? ResolveBeaconStamp(*stamp, referenceUtcMs) : std::nullopt;
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
    TimeText reader(text);
    const std::optional<UtcTime> time = ReadTime(reader, false);
    // Only a read that consumes the whole text counts, so trailing words make the text no time.
    return time && reader.AtEnd() ? std::optional<std::int64_t>(Milliseconds(*time)) : std::nullopt;
}

std::optional<std::int64_t> LeadingTimeStamp(std::string_view text, std::size_t* length) {
    TimeText reader(text);
    // Requiring a time of day keeps a bare date at the start of a line from passing as a stamp.
    const std::optional<UtcTime> time = ReadTime(reader, true);
    // The time stamp is a word of its own: "2026-12-01 03:14:07QUO2" is none.
    const bool endsThere = reader.AtEnd() || text[reader.at()] == ' ' ||
                           text[reader.at()] == '\t' || text[reader.at()] == ']' ||
                           text[reader.at()] == '\r' || text[reader.at()] == '\n';
    if (!time || !endsThere) {
        return std::nullopt;
    }
    // Example: in "2026-12-01 03:14:07 QUO2 ..." the read stops at the blank after the seconds and
    // length becomes 19; a following " UTC" would be read as the zone and counted too.
    if (length) {
        *length = reader.at();
    }
    return Milliseconds(*time);
}

std::string FormatUtcTime(std::int64_t utcMs) {
    const UtcTime time{milliseconds(utcMs)};
    // Flooring to whole days keeps the time of day non-negative for instants before 1970, so
    // hh_mm_ss sees 0 up to 24 hours.
    const sys_days day = std::chrono::floor<days>(time);
    const year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    // The subseconds here are milliseconds, matching the %03d field; with a four-digit year the
    // text is 24 characters, well inside the buffer.
    std::array<char, 40> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()),
                  static_cast<int>(clock.subseconds().count()));
    return text.data();
}

}  // namespace quorix
