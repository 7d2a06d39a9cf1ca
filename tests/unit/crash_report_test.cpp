// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash/crash_report.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks the text of the crash report piece by piece: lines composed in a buffer of fixed size,
// and a time stamp worked out from seconds and a zone offset. Lines are read by data and size, so
// the CR LF and any excess are compared too. The time stamps are held against the C library's
// calendar, which serves as the reference.
std::string lineText(const stashpad::CrashReportLine& line) {
    return std::string(line.data(), line.size());
}

TEST(CrashReportLine, ComposesEachLineEndedByCrLf) {
    struct Case {
        stashpad::CrashReportLine line;
        std::string text;
    };
    const std::vector<Case> cases = {
        {stashpad::crashHeadingLine("3.3", "01/04/27 16:53:50"),
         "Stashpad 3.3: Access violation (01/04/27 16:53:50)\r\n"},
        {stashpad::crashStackHeadingLine(), "The call stack is:\r\n"},
        {stashpad::crashStackUnavailableLine(), "(complete stack not available)\r\n"},
        {stashpad::crashAddressLine(0x1a2b, "stashpad"), "0001:00001a2b    stashpad\r\n"},
        {stashpad::crashAddressLine(0xfedcba98u, nullptr), "0001:fedcba98    <Unknown>\r\n"},
        {stashpad::crashTerminatingLine(), "Stashpad: Terminating\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineText(c.line), c.text);
    }
}

// CAPACITY counts the text without its line end, so a full line is CAPACITY + 2 bytes long. The
// address part takes 5 + 8 + 4 = 17 characters, and the module name gets the rest.
TEST(CrashReportLine, CutsATextBeyondItsRoomAndStillEndsTheLine) {
    const std::string longName(2 * stashpad::CrashReportLine::CAPACITY, 'm');
    const std::string text = lineText(stashpad::crashAddressLine(0, longName.c_str()));
    ASSERT_EQ(text.size(), stashpad::CrashReportLine::CAPACITY + 2);
    EXPECT_EQ(text.substr(0, 17), "0001:00000000    ");
    EXPECT_EQ(text.substr(17, stashpad::CrashReportLine::CAPACITY - 17),
              longName.substr(0, stashpad::CrashReportLine::CAPACITY - 17));
    EXPECT_EQ(text.substr(stashpad::CrashReportLine::CAPACITY), "\r\n");
}

std::string reference(std::int64_t utc, long offset) {
    // Adding the offset first lets gmtime_r give local time without depending on the time zone of
    // the machine that runs the test.
    const std::time_t local = static_cast<std::time_t>(utc + offset);
    std::tm calendar{};
    ::gmtime_r(&local, &calendar);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &calendar);
    return text;
}

std::string formatted(std::int64_t utc, long offset) {
    // The extra byte is for the terminating NUL, which the conversion to a string on return needs.
    char out[stashpad::CRASH_TIMESTAMP_LENGTH + 1];
    stashpad::formatCrashTimestamp(utc, offset, out);
    return out;
}

TEST(CrashReportTimestamp, AgreesWithTheCalendarAcrossDayMonthYearAndCenturyEnds) {
    const std::vector<long> offsets = {-12 * 3600, -3 * 3600 - 30 * 60, 0, 5 * 3600 + 45 * 60,
                                       14 * 3600};
    // Instants at or next to the end of a day where the calendar is irregular:
    // the epoch, leap days of 2000 and 2024, year and century ends, 2100 (no leap day).
    const std::vector<std::int64_t> edges = {0,          68169600,   951782400,  951868800,
                                             946684800,  978307200,  1709164800, 1709251200,
                                             2147483648, 4107456000, 4107542400, 4133980800};
    for (const std::int64_t edge : edges) {
        for (const long offset : offsets) {
            for (const std::int64_t nudge : {-1, 0, 1}) {
                // Subtracting the offset puts the local time, not UTC, on the edge. For edge 0,
                // offset 20700 and nudge -1 the instant is -20701, which must read 12/31/69
                // 23:59:59.
                const std::int64_t instant = edge - offset + nudge;
                EXPECT_EQ(formatted(instant, offset), reference(instant, offset))
                    << instant << " " << offset;
            }
        }
    }
    // And a sweep at an odd step through 1969 to 2107.
    for (std::int64_t instant = -40'000'000; instant < 4'400'000'000; instant += 2'654'435) {
        // The step is 30 days, 17 hours, 20 minutes and 35 seconds, so the time of day shifts
        // along with the date. ASSERT stops at the first mismatch instead of reporting thousands.
        for (const long offset : offsets) {
            ASSERT_EQ(formatted(instant, offset), reference(instant, offset))
                << instant << " " << offset;
        }
    }
}

}  // namespace
