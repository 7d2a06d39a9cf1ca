// SPDX-License-Identifier: GPL-3.0-or-later
// The declared options of [Options], [Shortcuts] and [History]: each key's
// default, the edges of its range and what a bad value gives.

#include "persist/options_table.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fakes.h"

namespace stashpad {
namespace {

// A stored value (or none) and what the key reads from it, as the profile
// would hold the value.
struct OptionCase {
    // Only the address is kept, so the option must outlive the case.
    const OptionKey* key;
    // No value leaves the key unwritten, whereas an empty string is written as an empty value. The
    // two can read differently: a missing NOT_A_PASTE gives its default list, an empty one gives
    // "".
    std::optional<std::string> stored;
    // Held as text so that one case type serves every kind of option: flags as "true" or "false",
    // numbers in decimal.
    std::string read;
};

// GoogleTest prints a failing case with this operator. A missing value is shown without quotes to
// set it apart from a stored text.
std::ostream& operator<<(std::ostream& out, const OptionCase& c) {
    return out << c.key->group << '/' << c.key->name << '='
               << (c.stored ? '"' + *c.stored + '"' : std::string("(missing)"));
}

class OptionReadTest : public ::testing::TestWithParam<OptionCase> {
protected:
    // GoogleTest builds a new fixture for each case, so no value written by one case is seen by
    // the next.
    fakes::FakeProfileStore profile{std::set<std::string>{}};
};

// Writes the stored value, if there is one, reads the key with the reader for its type, and
// compares the result as text.
TEST_P(OptionReadTest, TheKeyReadsItsValueOrItsDefault) {
    const OptionCase& c = GetParam();
    // Skipping the write is what makes a case test the default for a missing key.
    if (c.stored) {
        profile.writeString(USER_PROFILE, c.key->group, c.key->name, *c.stored);
    }
    switch (c.key->type) {
        case OptionType::Flag:
            EXPECT_EQ(readFlag(profile, *c.key) ? "true" : "false", c.read);
            break;
        case OptionType::Number:
            // Comparing decimal text keeps all digits of the largest 64-bit value and needs no
            // number type that suits every option.
            EXPECT_EQ(std::to_string(readNumber(profile, *c.key)), c.read);
            break;
        case OptionType::Text:
            EXPECT_EQ(readText(profile, *c.key), c.read);
            break;
    }
}

// Stores the address of key, so it must be given a declared option and not a temporary.
OptionCase missing(const OptionKey& key, std::string read) {
    return {&key, std::nullopt, std::move(read)};
}

// The number options differ in how they treat odd input. The transfer limits accept blanks, so "
// 7" reads as 7, but the history limits do not, so " 5" gives the default 1000. A value above the
// range gives the default, except for HISTORY_MAX_ENTRIES, where 100001 is lowered to 100000 and
// only 4294967296, one more than 32 bits hold, falls back to 1000. Flags match case exactly, and
// any other word gives the default.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionReadTest,
    ::testing::Values(
        // CloseToTray: on only for "true".
        missing(CLOSE_TO_TRAY, "false"), OptionCase{&CLOSE_TO_TRAY, "true", "true"},
        OptionCase{&CLOSE_TO_TRAY, "false", "false"}, OptionCase{&CLOSE_TO_TRAY, "True", "false"},
        OptionCase{&CLOSE_TO_TRAY, "1", "false"}, OptionCase{&CLOSE_TO_TRAY, "", "false"},
        missing(EXCLUDED_PROGRAMS, ""),
        OptionCase{&EXCLUDED_PROGRAMS, "keepassxc, x", "keepassxc, x"},
        missing(SECRET_WHEN_MARKED, "true"), OptionCase{&SECRET_WHEN_MARKED, "false", "false"},
        OptionCase{&SECRET_WHEN_MARKED, "no", "true"},
        // MaxTransferBytes: 1 to 2^50, blanks around allowed.
        missing(MAX_TRANSFER_BYTES, "268435456"), OptionCase{&MAX_TRANSFER_BYTES, "1", "1"},
        OptionCase{&MAX_TRANSFER_BYTES, "0", "268435456"},
        OptionCase{&MAX_TRANSFER_BYTES, "1125899906842624", "1125899906842624"},
        OptionCase{&MAX_TRANSFER_BYTES, "1125899906842625", "268435456"},
        OptionCase{&MAX_TRANSFER_BYTES, "99999999999999999999999", "268435456"},
        OptionCase{&MAX_TRANSFER_BYTES, " \t4096 \t", "4096"},
        OptionCase{&MAX_TRANSFER_BYTES, "-5", "268435456"},
        OptionCase{&MAX_TRANSFER_BYTES, "+5", "268435456"},
        OptionCase{&MAX_TRANSFER_BYTES, "64K", "268435456"},
        OptionCase{&MAX_TRANSFER_BYTES, "   ", "268435456"},
        OptionCase{&MAX_TRANSFER_BYTES, "", "268435456"},
        // MaxTransferSeconds: 1 to a year.
        missing(MAX_TRANSFER_SECONDS, "30"), OptionCase{&MAX_TRANSFER_SECONDS, "1", "1"},
        OptionCase{&MAX_TRANSFER_SECONDS, "0", "30"},
        OptionCase{&MAX_TRANSFER_SECONDS, "31536000", "31536000"},
        OptionCase{&MAX_TRANSFER_SECONDS, "31536001", "30"},
        OptionCase{&MAX_TRANSFER_SECONDS, " 7", "7"},
        OptionCase{&MAX_TRANSFER_SECONDS, "7.5", "30"},
        // RotateOnPaste: on only for "true"; NotAPaste: any text, an empty one too.
        missing(ROTATE_ON_PASTE, "false"), OptionCase{&ROTATE_ON_PASTE, "true", "true"},
        OptionCase{&ROTATE_ON_PASTE, "yes", "false"},
        missing(NOT_A_PASTE, "copyq,klipper,gpaste,parcellite,clipit,diodon"),
        OptionCase{&NOT_A_PASTE, "", ""}, OptionCase{&NOT_A_PASTE, "CopyQ, xsel", "CopyQ, xsel"},
        // Enabled: off only for "false".
        missing(HISTORY_ENABLED, "true"), OptionCase{&HISTORY_ENABLED, "false", "false"},
        OptionCase{&HISTORY_ENABLED, "true", "true"}, OptionCase{&HISTORY_ENABLED, "no", "true"},
        OptionCase{&HISTORY_ENABLED, "False", "true"},
        // MaxEntries: 1 to 100000; more, up to what 32 bits hold, is 100000.
        missing(HISTORY_MAX_ENTRIES, "1000"), OptionCase{&HISTORY_MAX_ENTRIES, "1", "1"},
        OptionCase{&HISTORY_MAX_ENTRIES, "0", "1000"},
        OptionCase{&HISTORY_MAX_ENTRIES, "100000", "100000"},
        OptionCase{&HISTORY_MAX_ENTRIES, "100001", "100000"},
        OptionCase{&HISTORY_MAX_ENTRIES, "4294967295", "100000"},
        OptionCase{&HISTORY_MAX_ENTRIES, "4294967296", "1000"},
        OptionCase{&HISTORY_MAX_ENTRIES, " 5", "1000"},
        OptionCase{&HISTORY_MAX_ENTRIES, "many", "1000"},
        // MaxBytes: 1 to what 64 bits hold.
        missing(HISTORY_MAX_BYTES, "268435456"), OptionCase{&HISTORY_MAX_BYTES, "1", "1"},
        OptionCase{&HISTORY_MAX_BYTES, "0", "268435456"},
        OptionCase{&HISTORY_MAX_BYTES, "18446744073709551615", "18446744073709551615"},
        OptionCase{&HISTORY_MAX_BYTES, "18446744073709551616", "268435456"},
        OptionCase{&HISTORY_MAX_BYTES, "5 ", "268435456"},
        // Shortcuts: any text; empty is off, which the binding judges.
        missing(SHORTCUT_KEYS[0], "Ctrl+Alt+1"), missing(SHORTCUT_KEYS[1], "Ctrl+Alt+2"),
        missing(SHORTCUT_KEYS[2], "Ctrl+Alt+3"), missing(SHORTCUT_KEYS[3], "Ctrl+Alt+4"),
        missing(SHORTCUT_KEYS[4], "Ctrl+Alt+5"), missing(SHORTCUT_KEYS[5], "Ctrl+Alt+P"),
        missing(SHORTCUT_KEYS[6], "Ctrl+Alt+N"), missing(SHORTCUT_KEYS[7], "Ctrl+Alt+V"),
        missing(SHORTCUT_KEYS[8], "Ctrl+Alt+S"), missing(SHORTCUT_KEYS[9], "Ctrl+Alt+M"),
        missing(SHORTCUT_KEYS[10], "Ctrl+Alt+Z"), missing(SHORTCUT_KEYS[11], "Ctrl+Alt+H"),
        OptionCase{&SHORTCUT_KEYS[0], "", ""},
        OptionCase{&SHORTCUT_KEYS[7], "Meta+Shift+V", "Meta+Shift+V"},
        OptionCase{&SHORTCUT_KEYS[11], "no key at all", "no key at all"}));

TEST(OptionTableTest, EveryKeyIsDeclaredOnceInItsGroup) {
    const std::vector<const OptionKey*> keys = allOptionKeys();
    // The sum is 12 shortcuts, 3 history keys and 8 others. Adding an option means raising this
    // number.
    EXPECT_EQ(keys.size(), 23u);
    // Group and name are compared together, so the same name may stand in two groups.
    std::set<std::pair<std::string_view, std::string_view>> names;
    for (const OptionKey* key : keys) {
        EXPECT_TRUE(key->group == OPTIONS_GROUP || key->group == SHORTCUTS_GROUP ||
                    key->group == HISTORY_GROUP)
            << key->name;
        // insert reports false in second when the pair is already there, which exposes a key
        // listed twice.
        EXPECT_TRUE(names.insert({key->group, key->name}).second) << key->name;
    }
    // The order matters as well as the names, because shortcuts are found by index elsewhere:
    // SHORTCUT_KEYS[3] is "SelectClip4". This list must have at least SHORTCUT_COUNT entries,
    // since the loop indexes it without a check.
    const std::vector<std::string_view> shortcuts{
        "SelectClip1", "SelectClip2", "SelectClip3",  "SelectClip4", "SelectClip5",  "PreviousClip",
        "NextClip",    "ClipList",    "ToggleWindow", "CycleMode",   "PauseCapture", "History"};
    for (std::size_t i = 0; i < SHORTCUT_COUNT; ++i) {
        EXPECT_EQ(SHORTCUT_KEYS[i].name, shortcuts[i]);
        EXPECT_EQ(SHORTCUT_KEYS[i].group, SHORTCUTS_GROUP);
    }
}

// The program's one read gives each key's value to its own field, and an
// empty profile the same options as the defaults.
TEST(OptionTableTest, TheProgramsReadFillsEachFieldFromItsKey) {
    fakes::FakeProfileStore profile{std::set<std::string>{}};
    // Read from an empty profile, so every value here is the default declared in the options
    // table.
    const ProgramOptions defaults = readProgramOptions(profile);
    // Holds the initial values of ProgramOptions itself. Defaults thus exist in two places, and
    // the comparisons below fail when only one of them is changed.
    const ProgramOptions made;
    EXPECT_EQ(defaults.closeToTray, made.closeToTray);
    EXPECT_EQ(defaults.maxTransferBytes, made.maxTransferBytes);
    EXPECT_EQ(defaults.maxTransferSeconds, made.maxTransferSeconds);
    EXPECT_EQ(defaults.shortcuts, made.shortcuts);
    EXPECT_EQ(defaults.historyEnabled, made.historyEnabled);
    EXPECT_EQ(defaults.historyMaxEntries, made.historyMaxEntries);
    EXPECT_EQ(defaults.historyMaxBytes, made.historyMaxBytes);
    EXPECT_EQ(defaults.clipboardManager, made.clipboardManager);
    // The literal is checked too, because the comparison before it would also pass if both
    // defaults had changed together.
    EXPECT_TRUE(made.clipboardManager);
    EXPECT_EQ(defaults.excludedPrograms, made.excludedPrograms);
    EXPECT_EQ(defaults.secretWhenMarked, made.secretWhenMarked);
    EXPECT_TRUE(made.secretWhenMarked);
    EXPECT_EQ(made.maxTransferBytes, 268435456);
    EXPECT_EQ(made.historyMaxEntries, 1000u);

    // Groups and keys are spelled out here instead of taken from the table, so renaming a key,
    // which would orphan values already stored, fails the test. Each flag gets the opposite of its
    // default, and the four numbers 1000, 2, 3 and 4 all differ, so a value that lands in the
    // wrong field shows up.
    profile.writeString(USER_PROFILE, "Options", "CloseToTray", "true");
    profile.writeString(USER_PROFILE, "Options", "MaxTransferBytes", "1000");
    profile.writeString(USER_PROFILE, "Options", "MaxTransferSeconds", "2");
    profile.writeString(USER_PROFILE, "Options", "ClipboardManager", "false");
    profile.writeString(USER_PROFILE, "Options", "ExcludedPrograms", "bitwarden");
    profile.writeString(USER_PROFILE, "Options", "SecretWhenMarked", "false");
    profile.writeString(USER_PROFILE, "History", "Enabled", "false");
    profile.writeString(USER_PROFILE, "History", "MaxEntries", "3");
    profile.writeString(USER_PROFILE, "History", "MaxBytes", "4");
    // Each shortcut gets its own text, from "Meta+F1" at index 0 to "Meta+F12" at index 11, so two
    // swapped entries would be noticed.
    for (std::size_t i = 0; i < SHORTCUT_COUNT; ++i) {
        profile.writeString(USER_PROFILE, "Shortcuts", SHORTCUT_KEYS[i].name,
                            "Meta+F" + std::to_string(i + 1));
    }
    // The profile is read again, as the options read earlier are a separate object holding the
    // defaults.
    const ProgramOptions read = readProgramOptions(profile);
    EXPECT_TRUE(read.closeToTray);
    EXPECT_EQ(read.maxTransferBytes, 1000);
    EXPECT_EQ(read.maxTransferSeconds, 2);
    EXPECT_FALSE(read.clipboardManager);
    EXPECT_EQ(read.excludedPrograms, "bitwarden");
    EXPECT_FALSE(read.secretWhenMarked);
    EXPECT_FALSE(read.historyEnabled);
    EXPECT_EQ(read.historyMaxEntries, 3u);
    EXPECT_EQ(read.historyMaxBytes, 4u);
    for (std::size_t i = 0; i < SHORTCUT_COUNT; ++i) {
        EXPECT_EQ(read.shortcuts[i], "Meta+F" + std::to_string(i + 1));
    }
}

TEST(OptionTableTest, WrittenOptionsReadBack) {
    fakes::FakeProfileStore profile{std::set<std::string>{}};
    writeFlag(profile, CLOSE_TO_TRAY, true);
    // An empty shortcut must come back empty and not as the default "Ctrl+Alt+4", or a shortcut
    // that was switched off would return.
    writeText(profile, SHORTCUT_KEYS[3], "");
    // Reading the raw string checks the stored form, not merely that writer and reader agree with
    // each other.
    EXPECT_EQ(profile.readString(USER_PROFILE, "Options", "CloseToTray"), "true");
    EXPECT_TRUE(readProgramOptions(profile).closeToTray);
    EXPECT_EQ(readProgramOptions(profile).shortcuts[3], "");
    writeFlag(profile, CLOSE_TO_TRAY, false);
    // Turning the flag off stores the word "false", although a missing key would read the same.
    EXPECT_EQ(profile.readString(USER_PROFILE, "Options", "CloseToTray"), "false");
}

}  // namespace
}  // namespace stashpad
