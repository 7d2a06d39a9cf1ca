// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/transfer_limits.h"

#include "clipboard/excluded_programs.h"

namespace stashpad::x11 {
namespace {

// "256 MB", "64 KB" or "1000 bytes": the largest unit that says it exactly.
std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t kb = 1024;
    constexpr std::int64_t mb = kb * kb;
    // The tests run from the largest unit down and never round: 1536 divides by neither unit and
    // reads "1536 bytes", not 1.5 KB. Zero divides evenly and reads "0 MB".
    if (bytes % mb == 0) {
        return std::to_string(bytes / mb) + " MB";
    }
    if (bytes % kb == 0) {
        return std::to_string(bytes / kb) + " KB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

// Overwrites every default of TransferLimits and copies the numbers unchecked, so their range must
// be settled before the call.
TransferLimits transferLimitsOf(const ProgramOptions& options) {
    TransferLimits limits;
    limits.maxBytes = options.maxTransferBytes;
    limits.maxTime = std::chrono::seconds(options.maxTransferSeconds);
    limits.excludedPrograms = parseExcludedPrograms(options.excludedPrograms);
    limits.secretWhenMarked = options.secretWhenMarked;
    return limits;
}

// Goes through ProgramOptions so that both sources share one conversion. A new limit has to be
// added here as well as in transferLimitsOf, or the profile's value is not read.
TransferLimits readTransferLimits(ProfileStore& profile) {
    ProgramOptions options;
    options.maxTransferBytes = static_cast<std::int64_t>(readNumber(profile, MAX_TRANSFER_BYTES));
    options.maxTransferSeconds =
        static_cast<std::int64_t>(readNumber(profile, MAX_TRANSFER_SECONDS));
    options.excludedPrograms = readText(profile, EXCLUDED_PROGRAMS);
    options.secretWhenMarked = readFlag(profile, SECRET_WHEN_MARKED);
    return transferLimitsOf(options);
}

// The text quotes the limits passed in, so these must be the ones the transfer ran under.
std::string tooLargeMessage(const TransferLimits& limits) {
    return "A copy of more than " + sizeText(limits.maxBytes) +
           " was not captured. MaxTransferBytes in the [Options] group of stashpad.conf sets "
           "the limit.";
}

std::string tooSlowMessage(const TransferLimits& limits) {
    // maxTime holds whole seconds, so the count needs no conversion.
    const std::int64_t seconds = limits.maxTime.count();
    return "A copy that took longer than " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds") +
           " to arrive was not captured. MaxTransferSeconds in the [Options] group of "
           "stashpad.conf sets the limit.";
}

}  // namespace stashpad::x11
