// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_store.h"

namespace stashpad {

// The user profile's groups of the options the desktop side reads, beside
// the "Stashpad V3" values of the settings record.
inline constexpr std::string_view OPTIONS_GROUP = "Options";
inline constexpr std::string_view SHORTCUTS_GROUP = "Shortcuts";
inline constexpr std::string_view HISTORY_GROUP = "History";

enum class OptionType : std::uint8_t {
    Flag,    // "true" or "false"
    Number,  // a whole decimal number in a range
    Text,    // any text, an empty one too
};

// One key of the user profile: where it is, what it holds, what a missing
// or bad value gives.
struct OptionKey {
    std::string_view group;
    std::string_view name;  // NUL-terminated: the declarations are literals
    OptionType type;
    std::string_view fallback;  // the default, as the profile would hold it
    // Number: the range. A value from `most` up to `clampedUpTo` (when that
    // is above `most`) counts as `most`; anything else outside is bad.
    std::uint64_t least = 0;
    std::uint64_t most = 0;
    std::uint64_t clampedUpTo = 0;
    // Number: blanks and tabs around the digits are allowed.
    bool blanksAround = false;
};

// [Options]
inline constexpr OptionKey CLOSE_TO_TRAY{OPTIONS_GROUP, "CloseToTray", OptionType::Flag, "false"};
// Beyond these the transfer limits would overflow the clipboard reader's
// arithmetic; nobody means them anyway.
inline constexpr OptionKey MAX_TRANSFER_BYTES{.group = OPTIONS_GROUP,
                                              .name = "MaxTransferBytes",
                                              .type = OptionType::Number,
                                              .fallback = "268435456",
                                              .least = 1,
                                              .most = std::uint64_t{1} << 50,
                                              .blanksAround = true};
inline constexpr OptionKey MAX_TRANSFER_SECONDS{.group = OPTIONS_GROUP,
                                                .name = "MaxTransferSeconds",
                                                .type = OptionType::Number,
                                                .fallback = "30",
                                                .least = 1,
                                                .most = 365 * 24 * 3600,
                                                .blanksAround = true};
// Rotate steps on each paste of the active clip by another program instead
// of on each copy; the programs of these classes (comma-separated, any case)
// read the clipboard without pasting it.
inline constexpr OptionKey ROTATE_ON_PASTE{OPTIONS_GROUP, "RotateOnPaste", OptionType::Flag,
                                           "false"};
inline constexpr OptionKey NOT_A_PASTE{OPTIONS_GROUP, "NotAPaste", OptionType::Text,
                                       "copyq,klipper,gpaste,parcellite,clipit,diodon"};
// Keeping the clipboard of a program that exits, where the desktop has no
// clipboard manager of its own.
inline constexpr OptionKey CLIPBOARD_MANAGER{OPTIONS_GROUP, "ClipboardManager", OptionType::Flag,
                                             "true"};
// Program classes (either WM_CLASS string) whose copies count as secrets.
inline constexpr OptionKey EXCLUDED_PROGRAMS{OPTIONS_GROUP, "ExcludedPrograms", OptionType::Text,
                                             ""};
// A copy that lists the password hint is a secret whatever the hint's value.
inline constexpr OptionKey SECRET_WHEN_MARKED{OPTIONS_GROUP, "SecretWhenMarked", OptionType::Flag,
                                              "true"};

// [History]
inline constexpr OptionKey HISTORY_ENABLED{HISTORY_GROUP, "Enabled", OptionType::Flag, "true"};
// More entries than the most, up to what 32 bits hold, are the most.
inline constexpr OptionKey HISTORY_MAX_ENTRIES{
    .group = HISTORY_GROUP,
    .name = "MaxEntries",
    .type = OptionType::Number,
    .fallback = "1000",
    .least = 1,
    .most = 100000,
    .clampedUpTo = std::numeric_limits<std::uint32_t>::max()};
inline constexpr OptionKey HISTORY_MAX_BYTES{.group = HISTORY_GROUP,
                                             .name = "MaxBytes",
                                             .type = OptionType::Number,
                                             .fallback = "268435456",
                                             .least = 1,
                                             .most = std::numeric_limits<std::uint64_t>::max()};

// [Shortcuts]: the desktop-wide shortcuts in Qt's portable key-sequence
// text, an empty one off; in the order the settings dialog lists them.
inline constexpr std::size_t SHORTCUT_COUNT = 12;
inline constexpr std::array<OptionKey, SHORTCUT_COUNT> SHORTCUT_KEYS{{
    {SHORTCUTS_GROUP, "SelectClip1", OptionType::Text, "Ctrl+Alt+1"},
    {SHORTCUTS_GROUP, "SelectClip2", OptionType::Text, "Ctrl+Alt+2"},
    {SHORTCUTS_GROUP, "SelectClip3", OptionType::Text, "Ctrl+Alt+3"},
    {SHORTCUTS_GROUP, "SelectClip4", OptionType::Text, "Ctrl+Alt+4"},
    {SHORTCUTS_GROUP, "SelectClip5", OptionType::Text, "Ctrl+Alt+5"},
    {SHORTCUTS_GROUP, "PreviousClip", OptionType::Text, "Ctrl+Alt+P"},
    {SHORTCUTS_GROUP, "NextClip", OptionType::Text, "Ctrl+Alt+N"},
    {SHORTCUTS_GROUP, "ClipList", OptionType::Text, "Ctrl+Alt+V"},
    {SHORTCUTS_GROUP, "ToggleWindow", OptionType::Text, "Ctrl+Alt+S"},
    {SHORTCUTS_GROUP, "CycleMode", OptionType::Text, "Ctrl+Alt+M"},
    {SHORTCUTS_GROUP, "PauseCapture", OptionType::Text, "Ctrl+Alt+Z"},
    {SHORTCUTS_GROUP, "History", OptionType::Text, "Ctrl+Alt+H"},
}};

// Every key, for those that go over them all.
std::vector<const OptionKey*> allOptionKeys();

// A stored value as its key reads it: nothing when it is bad, which then
// takes the default.
constexpr std::optional<bool> parseFlag(std::string_view text) {
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    return std::nullopt;
}
constexpr std::optional<std::uint64_t> parseNumber(const OptionKey& key, std::string_view text) {
    if (key.blanksAround) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.remove_suffix(1);
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (c < '0' || c > '9' ||
            value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (value < key.least) {
        return std::nullopt;
    }
    if (value <= key.most) {
        return value;
    }
    if (value <= key.clampedUpTo) {
        return key.most;
    }
    return std::nullopt;
}
constexpr bool defaultFlag(const OptionKey& key) {
    return parseFlag(key.fallback).value_or(false);
}
constexpr std::uint64_t defaultNumber(const OptionKey& key) {
    return parseNumber(key, key.fallback).value_or(0);
}

// The key's value in the user profile, its default when missing or bad.
bool readFlag(ProfileStore& profile, const OptionKey& key);
std::uint64_t readNumber(ProfileStore& profile, const OptionKey& key);
std::string readText(ProfileStore& profile, const OptionKey& key);
bool writeFlag(ProfileStore& profile, const OptionKey& key, bool value);
bool writeText(ProfileStore& profile, const OptionKey& key, std::string_view text);

// The shortcuts' defaults, as SHORTCUT_KEYS.
std::array<std::string, SHORTCUT_COUNT> defaultShortcutTexts();

// Every option of the three groups, as read once and handed to the parts
// that use them; default-made, each holds its default.
struct ProgramOptions {
    // [Options]
    bool closeToTray = defaultFlag(CLOSE_TO_TRAY);
    std::int64_t maxTransferBytes = static_cast<std::int64_t>(defaultNumber(MAX_TRANSFER_BYTES));
    std::int64_t maxTransferSeconds =
        static_cast<std::int64_t>(defaultNumber(MAX_TRANSFER_SECONDS));
    bool rotateOnPaste = defaultFlag(ROTATE_ON_PASTE);
    std::string notAPaste = std::string(NOT_A_PASTE.fallback);
    bool clipboardManager = defaultFlag(CLIPBOARD_MANAGER);
    std::string excludedPrograms{EXCLUDED_PROGRAMS.fallback};
    bool secretWhenMarked = defaultFlag(SECRET_WHEN_MARKED);
    // [Shortcuts], as SHORTCUT_KEYS
    std::array<std::string, SHORTCUT_COUNT> shortcuts = defaultShortcutTexts();
    // [History]
    bool historyEnabled = defaultFlag(HISTORY_ENABLED);
    std::uint32_t historyMaxEntries =
        static_cast<std::uint32_t>(defaultNumber(HISTORY_MAX_ENTRIES));
    std::uint64_t historyMaxBytes = defaultNumber(HISTORY_MAX_BYTES);
};
ProgramOptions readProgramOptions(ProfileStore& profile);

}  // namespace stashpad
