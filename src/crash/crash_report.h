// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace stashpad {

// The fatal exception report's file name, its box's text and its lines.
// Nothing here allocates, takes a lock or calls the system, so the signal
// handler that writes the report composes its lines with it.

// The report, in the directory the program was started from.
inline constexpr const char* CRASH_REPORT_FILE = "STASHPAD.DBG";
// The box's text, followed by the report's full path.
inline constexpr const char* CRASH_BOX_TEXT =
    "Fatal error.  Exception information will be written to ";

// One line of the report, ended by CR LF; a text beyond its room is cut.
class CrashReportLine {
public:
    static constexpr std::size_t CAPACITY = 512;

    CrashReportLine() { end(); }
    CrashReportLine& text(const char* value);
    CrashReportLine& text(const char* value, std::size_t count);
    // Eight lower-case hex digits.
    CrashReportLine& hex8(std::uint32_t value);

    // The line with its CR LF.
    const char* data() const { return buffer_; }
    std::size_t size() const { return length_ + 2; }

private:
    void end() {
        buffer_[length_] = '\r';
        buffer_[length_ + 1] = '\n';
    }

    char buffer_[CAPACITY + 2];
    std::size_t length_ = 0;
};

// "Stashpad <version>: Access violation (<timestamp>)"
CrashReportLine crashHeadingLine(const char* version, const char* timestamp);
// "The call stack is:"
CrashReportLine crashStackHeadingLine();
// "(complete stack not available)"
CrashReportLine crashStackUnavailableLine();
// "0001:<offset, eight hex digits>    <module>", "<Unknown>" for a null module.
CrashReportLine crashAddressLine(std::uint32_t offset, const char* module);
// "Stashpad: Terminating"
CrashReportLine crashTerminatingLine();

// "MM/DD/YY HH:MM:SS" for utcSeconds shifted by offsetSeconds (east of UTC
// positive), without any time zone database.
inline constexpr std::size_t CRASH_TIMESTAMP_LENGTH = 17;
void formatCrashTimestamp(std::int64_t utcSeconds, long offsetSeconds,
                          char (&out)[CRASH_TIMESTAMP_LENGTH + 1]);

}  // namespace stashpad
