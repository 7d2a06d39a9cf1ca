// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/settings.h"

#include <cstring>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::MAIN_WINDOW;

// Follows the settings record, the window position and the pane's font and colour into the user
// profile and back. The settings are stored as the raw bytes of their struct, so its layout is the
// stored format, and recordBytes gives those bytes both for planting a record and for comparing
// one. Loading tests plant a value and call loadSettings or restorePaneState; saving tests call
// savePaneState or send the save-state message and then read the profile.
std::string recordBytes(const Settings& settings) {
    return std::string(reinterpret_cast<const char*>(&settings), sizeof settings);
}

class SettingsTest : public ::testing::Test, public AppHarness {
protected:
    void storeUserData(std::string_view key, std::string bytes) {
        profile.writeData(USER_PROFILE, APP_NAME, key, bytes);
    }
    void expectDefaults() {
        const Settings& s = state().settings;
        EXPECT_EQ(s.size, 20u);
        EXPECT_EQ(s.mode, 0);
        EXPECT_EQ(s.printerPort, 1u);
        EXPECT_EQ(s.saveOnClose, 1u);
        EXPECT_EQ(s.saveNightly, 1u);
        // Joined with OR, the three reserved bytes give 0 just when each of them is 0.
        EXPECT_EQ(s.reserved[0] | s.reserved[1] | s.reserved[2], 0);
    }
};

TEST_F(SettingsTest, AFirstStartGetsTheDefaults) {
    state().settings = Settings{};
    loadSettings(window);
    expectDefaults();
}

TEST_F(SettingsTest, AStoredRecordIsLoadedWhole) {
    // The unusual values, reserved bytes 7, 8, 9 and a last field of 5, would show up any cleaning
    // or normalising of the record during loading.
    Settings stored{20, 3, {7, 8, 9}, 2, 0, 5};
    storeUserData(KEY_SETTINGS, recordBytes(stored));

    loadSettings(window);

    EXPECT_EQ(recordBytes(state().settings), recordBytes(stored));
}

TEST_F(SettingsTest, ABadRecordResetsAllFiveFields) {
    Settings wrongSize{24, 3, {7, 8, 9}, 2, 0, 0};
    Settings valid{20, 3, {7, 8, 9}, 2, 0, 0};
    // The four bad records are one of full length whose size field says 24, one cut to 16 bytes,
    // one four bytes too long and an empty one. A record counts only if both its length and its
    // size field fit.
    for (const std::string& bytes : {recordBytes(wrongSize), recordBytes(valid).substr(0, 16),
                                     recordBytes(valid) + "xxxx", std::string()}) {
        storeUserData(KEY_SETTINGS, bytes);
        // Cleared on each pass, so that defaults set by the pass before cannot hide a load that
        // did nothing.
        state().settings = Settings{};
        loadSettings(window);
        expectDefaults();
    }
}

TEST_F(SettingsTest, TheMainWindowStoresPositionAndSettingsOnTheSaveStateNotice) {
    // The explicit count of 11 (three bytes and the eight of "geometry") keeps the zero byte
    // inside; without it the string would end after its first byte.
    windows.geometry[MAIN_WINDOW] = std::string("\x01\x00\xFFgeometry", 11);
    state().settings = Settings{20, 2, {}, 3, 0, 1};

    windows.sendMessage(MAIN_WINDOW, MSG_SAVE_APPLICATION, 0, 0);

    ASSERT_NE(profile.user(KEY_POS_WINDOW), nullptr);
    EXPECT_EQ(profile.user(KEY_POS_WINDOW)->bytes, windows.geometry[MAIN_WINDOW]);
    ASSERT_NE(profile.user(KEY_SETTINGS), nullptr);
    EXPECT_EQ(profile.user(KEY_SETTINGS)->bytes, recordBytes(state().settings));
    EXPECT_FALSE(profile.user(KEY_SETTINGS)->isString);
}

TEST_F(SettingsTest, SettingsChangedByCommandsReachTheNextStartThroughTheSaveStateNotice) {
    // Each field starts at a value that its command must change: saveOnClose goes from 1 to 0, the
    // mode from 0 to 3 and the port from 1 to 3.
    state().settings = Settings{20, 0, {}, 1, 1, 1};
    command(IDM_SAVEONCLOSE, CMDSRC_MENU);
    command(IDM_ROTATE, CMDSRC_MENU);
    command(IDM_LPT3, CMDSRC_MENU);
    EXPECT_EQ(profile.user(KEY_SETTINGS), nullptr) << "commands store nothing";

    windows.sendMessage(MAIN_WINDOW, MSG_SAVE_APPLICATION, 0, 0);
    // Wiping the settings in memory makes sure that the values checked below come from the
    // profile.
    state().settings = Settings{};
    loadSettings(window);

    EXPECT_EQ(state().settings.saveOnClose, 0u);
    EXPECT_EQ(state().settings.mode, 3);
    EXPECT_EQ(state().settings.printerPort, 3u);
}

TEST_F(SettingsTest, PaneStateKeepsTheReadOnlyColourAlsoInEditMode) {
    pane.font = "DejaVu Sans Mono,11,-1,5,400,0,0,0,0,0,0,0,0,0,0,1";
    // The sum is -15720400, which is 0xFF102030 in 32 bits, so the colour is stored as negative
    // decimal text with a closing zero byte.
    pane.background = -16777216 + 0x102030;
    savePaneState(window);
    EXPECT_EQ(profile.user(KEY_FONT)->bytes, pane.font + '\0');
    EXPECT_EQ(profile.user(KEY_COLOR)->bytes, std::to_string(pane.background) + '\0');

    // In edit mode the pane's own background is the editing colour, so the value to store comes
    // from savedBackColor: 0x00ABCDEF is 11259375 in decimal.
    state().savedBackColor = 0x00ABCDEF;
    pane.setReadOnly(false);
    pane.background = 0x00FFFFFF;
    savePaneState(window);
    EXPECT_EQ(profile.user(KEY_COLOR)->bytes, std::string("11259375") + '\0');
}

TEST_F(SettingsTest, PaneStateRoundTripsANegativeColourAndTheFont) {
    pane.font = "Monospace,10";
    pane.background = -5;
    savePaneState(window);

    fakes::FakeTextPane fresh;
    // A new pane has neither value yet, so what it shows after the restore must come from the
    // profile.
    window.pane = &fresh;
    restorePaneState(window);

    EXPECT_EQ(fresh.font, "Monospace,10");
    EXPECT_EQ(fresh.background, -5);
}

TEST_F(SettingsTest, APaneWithoutAFontStoresOneZeroByteAndRestoresNothing) {
    pane.font = "";
    savePaneState(window);
    // An empty font is stored as its closing zero byte alone, and restoring takes that as no font
    // instead of clearing the pane's font.
    EXPECT_EQ(profile.user(KEY_FONT)->bytes, std::string(1, '\0'));

    pane.font = "Kept,9";
    restorePaneState(window);
    EXPECT_EQ(pane.font, "Kept,9");
}

// One stored colour text and the colour the pane should have afterwards; without a value the pane
// must keep the colour it had.
struct ColorCase {
    std::string stored;
    std::optional<Color> applied;
};

class ColorTextTest : public SettingsTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(ColorTextTest, ConvertsTheStoredTextAsDecimal) {
    storeUserData(KEY_COLOR, GetParam().stored);
    pane.background = 12345;
    restorePaneState(window);
    EXPECT_EQ(pane.background, GetParam().applied.value_or(12345));
}

// Leading blanks and a sign are accepted and reading stops at the first other character, so "
// +17xyz" gives 17, and "abc" without digits gives 0. An empty text, or one that begins with a
// zero byte, changes nothing. 4294967295 wraps to -1 in 32 bits, and 300 sevens, too large for an
// integer type, end as -1 as well.
INSTANTIATE_TEST_SUITE_P(Cases, ColorTextTest,
                         ::testing::Values(ColorCase{std::string("-42\0", 4), -42},
                                           ColorCase{"  +17xyz", 17}, ColorCase{"abc", 0},
                                           ColorCase{"", std::nullopt},
                                           ColorCase{std::string("\0"
                                                                 "99",
                                                                 3),
                                                     std::nullopt},
                                           ColorCase{"4294967295", -1},
                                           ColorCase{std::string(300, '7'), -1}));

TEST_F(SettingsTest, AFontValueIsCutAt259Bytes) {
    storeUserData(KEY_FONT, std::string(400, 'f'));
    restorePaneState(window);
    EXPECT_EQ(pane.font, std::string(259, 'f'));
}

}  // namespace
}  // namespace stashpad
