// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/options_table.h"

namespace stashpad {
namespace {

// Each default is a good value of its own key.
constexpr bool numberDefaultIsGood(const OptionKey& key) {
    // Evaluated while compiling, so a range changed to exclude its own default stops the build.
    // Without this, defaultNumber would quietly fall back to 0.
    return parseNumber(key, key.fallback).has_value();
}
static_assert(numberDefaultIsGood(MAX_TRANSFER_BYTES));
static_assert(numberDefaultIsGood(MAX_TRANSFER_SECONDS));
static_assert(numberDefaultIsGood(HISTORY_MAX_ENTRIES));
static_assert(numberDefaultIsGood(HISTORY_MAX_BYTES));
// Likewise for the flags: a misspelt default would make defaultFlag give false.
static_assert(parseFlag(CLOSE_TO_TRAY.fallback).has_value());
static_assert(parseFlag(HISTORY_ENABLED.fallback).has_value());
static_assert(parseFlag(ROTATE_ON_PASTE.fallback).has_value());
static_assert(parseFlag(CLIPBOARD_MANAGER.fallback).has_value());
static_assert(parseFlag(SECRET_WHEN_MARKED.fallback).has_value());
// The transfer limits are counted in signed 64 bits, the entries in 32.
static_assert(MAX_TRANSFER_BYTES.most <= std::uint64_t{1} << 62);
static_assert(MAX_TRANSFER_SECONDS.most <= std::uint64_t{1} << 62);
// Checking `most` is enough even though clampedUpTo is larger, because parseNumber returns `most`
// for a clamped value.
static_assert(HISTORY_MAX_ENTRIES.most <= std::numeric_limits<std::uint32_t>::max());

}  // namespace

// The pointers stay valid for the whole run, as the keys are namespace-scope constants. A new key
// outside SHORTCUT_KEYS must be added to this list by hand; with the 12 shortcuts it now gives 23
// entries.
std::vector<const OptionKey*> allOptionKeys() {
    std::vector<const OptionKey*> keys{
        &CLOSE_TO_TRAY,       &MAX_TRANSFER_BYTES, &MAX_TRANSFER_SECONDS, &HISTORY_ENABLED,
        &HISTORY_MAX_ENTRIES, &HISTORY_MAX_BYTES,  &ROTATE_ON_PASTE,      &NOT_A_PASTE,
        &CLIPBOARD_MANAGER,   &EXCLUDED_PROGRAMS,  &SECRET_WHEN_MARKED};
    for (const OptionKey& key : SHORTCUT_KEYS) {
        keys.push_back(&key);
    }
    return keys;
}

std::array<std::string, SHORTCUT_COUNT> defaultShortcutTexts() {
    std::array<std::string, SHORTCUT_COUNT> texts;
    for (std::size_t i = 0; i < SHORTCUT_COUNT; ++i) {
        texts[i] = SHORTCUT_KEYS[i].fallback;
    }
    return texts;
}

// A missing value and a bad one both end as nullopt and take the default. Only the exact words
// count: "True" or "1" is bad.
bool readFlag(ProfileStore& profile, const OptionKey& key) {
    const std::optional<std::string> stored = profile.readString(USER_PROFILE, key.group, key.name);
    return (stored ? parseFlag(*stored) : std::nullopt).value_or(defaultFlag(key));
}

// For HISTORY_MAX_ENTRIES, a stored "250000" is clamped to 100000, while "0" and "5000000000" are
// bad and give the default 1000.
std::uint64_t readNumber(ProfileStore& profile, const OptionKey& key) {
    const std::optional<std::string> stored = profile.readString(USER_PROFILE, key.group, key.name);
    return (stored ? parseNumber(key, *stored) : std::nullopt).value_or(defaultNumber(key));
}

// Only a missing value takes the default. A stored empty text is kept, which is how a shortcut
// stays switched off.
std::string readText(ProfileStore& profile, const OptionKey& key) {
    std::optional<std::string> stored = profile.readString(USER_PROFILE, key.group, key.name);
    return stored ? std::move(*stored) : std::string(key.fallback);
}

// Writes exactly the two words parseFlag accepts, so the value reads back unchanged.
bool writeFlag(ProfileStore& profile, const OptionKey& key, bool value) {
    return profile.writeString(USER_PROFILE, key.group, key.name, value ? "true" : "false");
}

bool writeText(ProfileStore& profile, const OptionKey& key, std::string_view text) {
    return profile.writeString(USER_PROFILE, key.group, key.name, text);
}

// Each key is read by itself, so a bad value costs only its own option.
ProgramOptions readProgramOptions(ProfileStore& profile) {
    ProgramOptions options;
    options.closeToTray = readFlag(profile, CLOSE_TO_TRAY);
    // The cast to signed keeps the value, as parseNumber gives at most 2^50 here and 31536000 for
    // the seconds.
    options.maxTransferBytes = static_cast<std::int64_t>(readNumber(profile, MAX_TRANSFER_BYTES));
    options.maxTransferSeconds =
        static_cast<std::int64_t>(readNumber(profile, MAX_TRANSFER_SECONDS));
    options.rotateOnPaste = readFlag(profile, ROTATE_ON_PASTE);
    options.notAPaste = readText(profile, NOT_A_PASTE);
    options.clipboardManager = readFlag(profile, CLIPBOARD_MANAGER);
    options.excludedPrograms = readText(profile, EXCLUDED_PROGRAMS);
    options.secretWhenMarked = readFlag(profile, SECRET_WHEN_MARKED);
    for (std::size_t i = 0; i < SHORTCUT_COUNT; ++i) {
        // Matched by position: shortcuts[i] belongs to SHORTCUT_KEYS[i], so reordering that table
        // reorders this array as well.
        options.shortcuts[i] = readText(profile, SHORTCUT_KEYS[i]);
    }
    options.historyEnabled = readFlag(profile, HISTORY_ENABLED);
    options.historyMaxEntries =
        static_cast<std::uint32_t>(readNumber(profile, HISTORY_MAX_ENTRIES));
    // Needs no cast: this limit may use the full unsigned 64-bit range.
    options.historyMaxBytes = readNumber(profile, HISTORY_MAX_BYTES);
    return options;
}

}  // namespace stashpad
