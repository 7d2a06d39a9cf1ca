/*
 * Reads two optional settings from the user profile and words the messages that quote them. Each
 * setting is parsed on its own, so a bad value leaves the other one in force. The messages take
 * their number from the limits passed in, so a default is quoted like a stored value.
 */
#include "x11/transfer_limits.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace stashpad::x11 {
namespace {

constexpr std::string_view OPTIONS_GROUP = "Options";
// Beyond these the limits would overflow the reader's arithmetic; nobody
// means them anyway.
constexpr std::int64_t LARGEST_MAX_BYTES = std::int64_t{1} << 50;
constexpr std::int64_t LARGEST_MAX_SECONDS = 365 * 24 * 3600;

// Missing, blank, malformed and out-of-range values all come back as nothing, so the caller must
// hold a default; `largest` itself is accepted.
std::optional<std::int64_t> readPositive(ProfileStore& profile, std::string_view key,
                                         std::int64_t largest) {
    const std::optional<std::string> stored = profile.readString(USER_PROFILE, OPTIONS_GROUP, key);
    if (!stored) {
        return std::nullopt;
    }
    std::string_view text = *stored;
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // from_chars skips no leading blanks. For " 64 " the first digit is at 1 and the last at 2,
    // which leaves "64".
    text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Without the end check "64 MB" would count as 64; a number too big for 64 bits arrives as an
    // error.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > largest) {
        return std::nullopt;
    }
    return value;
}

// "256 MB", "64 KB" or "1000 bytes": the largest unit that says it exactly.
std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t kb = 1024;
    constexpr std::int64_t mb = kb * kb;
    // The remainder test keeps the text exact: 1572864 is one and a half MB and becomes "1536 KB",
    // not "1 MB".
    if (bytes % mb == 0) {
        return std::to_string(bytes / mb) + " MB";
    }
    if (bytes % kb == 0) {
        return std::to_string(bytes / kb) + " KB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

TransferLimits readTransferLimits(ProfileStore& profile) {
    TransferLimits limits;
    if (const auto bytes = readPositive(profile, "MaxTransferBytes", LARGEST_MAX_BYTES)) {
        limits.maxBytes = *bytes;
    }
    if (const auto seconds = readPositive(profile, "MaxTransferSeconds", LARGEST_MAX_SECONDS)) {
        limits.maxTime = std::chrono::seconds(*seconds);
    }
    return limits;
}

std::string tooLargeMessage(const TransferLimits& limits) {
    return "A copy of more than " + sizeText(limits.maxBytes) +
           " was not captured. MaxTransferBytes in the [Options] group of stashpad.conf sets "
           "the limit.";
}

std::string tooSlowMessage(const TransferLimits& limits) {
    // Already whole seconds, the unit of the setting, so nothing is rounded.
    const std::int64_t seconds = limits.maxTime.count();
    return "A copy that took longer than " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds") +
           " to arrive was not captured. MaxTransferSeconds in the [Options] group of "
           "stashpad.conf sets the limit.";
}

}  // namespace stashpad::x11
