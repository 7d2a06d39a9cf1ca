// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/menu_state.h"

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::MAIN_WINDOW;

// Opens the main window's pull-downs through the fake window system and checks which items the
// program ticks or enables. Each test puts the program into a state, calls open to send
// MSG_INIT_MENU, and then reads the marks back. The pull-downs share one handle, so a test has to
// open the submenu again after changing state before it reads the marks.
constexpr WindowHandle PULLDOWN = 0x300;

class MenuStateTest : public ::testing::Test, public AppHarness {
protected:
    MenuStateTest() { setTexts({"a", "b", "c", "d", "e", "f", "g", "h"}); }
    void open(std::uint32_t submenu) {
        windows.sendMessage(MAIN_WINDOW, MSG_INIT_MENU, submenu, PULLDOWN);
    }
    // value() throws when nothing was recorded for the item, so an item the program never marked
    // fails the test instead of passing as unchecked.
    bool checked(std::uint32_t item) { return windows.isChecked(PULLDOWN, item).value(); }
    bool enabled(std::uint32_t item) { return windows.isEnabled(PULLDOWN, item).value(); }
};

TEST_F(MenuStateTest, TheClipboardsPullDownChecksTheActivePermanentClip) {
    state().activeIndex = 2;
    open(IDM_CLIPBOARDS);
    for (std::uint32_t id = IDM_CLIP1; id <= IDM_CLIP5; ++id) {
        EXPECT_EQ(checked(id), id == IDM_CLIP3) << id;
    }
    // Index 7 lies past the five permanent clips, so reopening must also take away the tick that
    // index 2 gave IDM_CLIP3.
    state().activeIndex = 7;
    open(IDM_CLIPBOARDS);
    for (std::uint32_t id = IDM_CLIP1; id <= IDM_CLIP5; ++id) {
        EXPECT_FALSE(checked(id)) << id;
    }
}

TEST_F(MenuStateTest, TheModePullDownChecksTheMode) {
    command(IDM_SLIDING, CMDSRC_ACCELERATOR);
    open(IDM_MODE);
    EXPECT_TRUE(checked(IDM_SLIDING));
    EXPECT_FALSE(checked(IDM_FIXED));
    command(IDM_ROTATE, CMDSRC_MENU);
    open(IDM_MODE);
    EXPECT_FALSE(checked(IDM_SLIDING));
    EXPECT_TRUE(checked(IDM_ROTATE));
}

struct ServicesCase {
    std::uint32_t active;
    std::optional<std::string> activeText;
    bool undo;
    bool destroyEnabled;
    bool eraseEnabled;
};

class ServicesMenuTest : public MenuStateTest,
                         public ::testing::WithParamInterface<ServicesCase> {};

TEST_P(ServicesMenuTest, DisablesWhatCannotBeDone) {
    const ServicesCase& c = GetParam();
    state().activeIndex = c.active;
    // activeClip finds the clip through activeIndex, so the index has to be set first.
    activeClip(state()).text = c.activeText;
    if (c.undo) {
        state().undoText = "kept";
    }
    open(IDM_SERVICES);
    EXPECT_EQ(enabled(IDM_DESTROY), c.destroyEnabled);
    EXPECT_EQ(enabled(IDM_ERASE), c.eraseEnabled);
    EXPECT_EQ(enabled(IDM_UNDO), c.undo);

    open(IDM_SAVE);
    // Saving as a file needs the same thing as erasing, a text that is not empty, so eraseEnabled
    // serves for both.
    EXPECT_EQ(enabled(IDM_SAVEASFILE), c.eraseEnabled);
}

// Destroy depends on the index: 0 and 4 refuse it, 5 and 7 allow it even without text. Erase
// depends on the text: an empty one and a missing one both disable it.
INSTANTIATE_TEST_SUITE_P(Cases, ServicesMenuTest,
                         ::testing::Values(ServicesCase{0, "a", false, false, true},
                                           ServicesCase{4, "", true, false, false},
                                           ServicesCase{5, std::nullopt, false, true, false},
                                           ServicesCase{7, std::string(100000, 'x'), true, true,
                                                        true}));

TEST_F(MenuStateTest, PortAndSaveOptionsAreChecked) {
    state().settings.printerPort = 2;
    // Any value other than zero counts as on, hence 7 rather than 1.
    state().settings.saveOnClose = 7;
    state().settings.saveNightly = 0;
    open(IDM_PRINT);
    EXPECT_FALSE(checked(IDM_LPT1));
    EXPECT_TRUE(checked(IDM_LPT2));
    EXPECT_FALSE(checked(IDM_LPT3));
    open(IDM_SAVE);
    EXPECT_TRUE(checked(IDM_SAVEONCLOSE));
    EXPECT_FALSE(checked(IDM_SAVENIGHTLY));
}

TEST_F(MenuStateTest, TheHelpPullDownChangesNothing) {
    open(IDM_HELP);
    // The result is an optional, so this asserts that no mark was made at all; a recorded false
    // would fail it.
    EXPECT_FALSE(windows.isChecked(PULLDOWN, IDM_ABOUT));
    EXPECT_FALSE(windows.isEnabled(PULLDOWN, IDM_ABOUT));
}

}  // namespace
}  // namespace stashpad
