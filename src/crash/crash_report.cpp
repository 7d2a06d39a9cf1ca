// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash/crash_report.h"

namespace stashpad {
namespace {

// Composes the lines of the crash report and the timestamp for its heading, with plain arithmetic
// and fixed buffers. Each line function starts from an empty line and chains `text` and `hex8`,
// which append and then put the CR LF back at the end, so a line is complete after every step. The
// timestamp is formatted beforehand and passed to the heading as text. Its two-digit fields hold
// values from 0 to 99 only.
void putTwoDigits(char* out, long value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

CrashReportLine& CrashReportLine::text(const char* value) {
    // CAPACITY leaves out the two bytes for CR LF, so even a full line has room for its ending.
    while (*value != '\0' && length_ < CAPACITY) {
        buffer_[length_++] = *value++;
    }
    end();
    return *this;
}

CrashReportLine& CrashReportLine::text(const char* value, std::size_t count) {
    for (std::size_t i = 0; i < count && length_ < CAPACITY; ++i) {
        buffer_[length_++] = value[i];
    }
    end();
    return *this;
}

CrashReportLine& CrashReportLine::hex8(std::uint32_t value) {
    char digits[8];
    // Filled from the right, lowest four bits first, which keeps the leading zeros: 0x1a2b gives
    // "00001a2b".
    for (int i = 7; i >= 0; --i) {
        digits[i] = "0123456789abcdef"[value & 0xfu];
        value >>= 4;
    }
    // `digits` has no closing NUL, so the overload with a count is needed.
    return text(digits, sizeof digits);
}

CrashReportLine crashHeadingLine(const char* version, const char* timestamp) {
    CrashReportLine line;
    line.text("Stashpad ").text(version).text(": Access violation (").text(timestamp).text(")");
    return line;
}

CrashReportLine crashStackHeadingLine() {
    CrashReportLine line;
    line.text("The call stack is:");
    return line;
}

CrashReportLine crashStackUnavailableLine() {
    CrashReportLine line;
    line.text("(complete stack not available)");
    return line;
}

CrashReportLine crashAddressLine(std::uint32_t offset, const char* module) {
    CrashReportLine line;
    line.text("0001:").hex8(offset).text("    ").text(module != nullptr ? module : "<Unknown>");
    return line;
}

CrashReportLine crashTerminatingLine() {
    CrashReportLine line;
    line.text("Stashpad: Terminating");
    return line;
}

void formatCrashTimestamp(std::int64_t utcSeconds, long offsetSeconds,
                          char (&out)[CRASH_TIMESTAMP_LENGTH + 1]) {
    constexpr std::int64_t DAY = 86400;
    const std::int64_t local = utcSeconds + offsetSeconds;
    std::int64_t days = local / DAY;
    std::int64_t second = local % DAY;
    // Division rounds toward zero, so a time before 1970 is moved to the day before: -1 becomes
    // day -1, second 86399.
    if (second < 0) {
        second += DAY;
        --days;
    }
    // Days since 1970-01-01 to a civil date, in 400-year eras starting in March.
    const std::int64_t shifted = days + 719468;
    // An era has 146097 days. Taking off 146096 first makes the division round down for negative
    // day counts too.
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    // Takes out the leap days passed so far, which leaves a year of the era from 0 to 399.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March, so a leap day comes last in the year. For 1970-01-01 `dayOfYear` is
    // 306, which gives month index 10 and day 1, and so January.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February still belong to the year that began the March before, hence the 1.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    putTwoDigits(out + 0, static_cast<long>(month));
    out[2] = '/';
    putTwoDigits(out + 3, static_cast<long>(day));
    out[5] = '/';
    // The remainder of a negative year is negative; adding 100 brings it back into two digits.
    putTwoDigits(out + 6, static_cast<long>((year % 100 + 100) % 100));
    out[8] = ' ';
    putTwoDigits(out + 9, static_cast<long>(second / 3600));
    out[11] = ':';
    putTwoDigits(out + 12, static_cast<long>(second / 60 % 60));
    out[14] = ':';
    putTwoDigits(out + 15, static_cast<long>(second % 60));
    out[CRASH_TIMESTAMP_LENGTH] = '\0';
}

}  // namespace stashpad
