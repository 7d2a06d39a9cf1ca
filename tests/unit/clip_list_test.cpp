// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/clip_list.h"

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"
#include "persist/settings.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeDialog;
using fakes::MAIN_WINDOW;
using fakes::OTHER_PROGRAM;

// The seven clips include an absent text at index 3 and an empty one at index 5, both with names,
// because the list shows these two differently. The third clip is active, so a test can tell
// whether a switch took place.
class ClipListWindowTest : public ::testing::Test, public AppHarness {
protected:
    ClipListWindowTest() {
        setTexts({"one", "two", "three", std::nullopt, "five", "", "seven"});
        state().clips[3].name = "hidden";
        state().clips[5].name = "notes";
        state().activeIndex = 2;
    }
    // Opens the window by its command and returns the dialog that this created.
    FakeDialog& open() {
        command(IDM_LIST, CMDSRC_ACCELERATOR);
        return *dialogs.lastModeless();
    }
    // Null until a closing window has stored its position.
    const fakes::FakeProfileStore::Value* position() { return profile.user(KEY_POS_LIST); }
};

TEST_F(ClipListWindowTest, ShowsOneLinePerClipWithTheActiveOneSelected) {
    FakeDialog& list = open();
    // An absent text hides its clip's name, giving "(4) (empty)", while an empty text shows it,
    // giving "(6) notes(empty)".
    EXPECT_EQ(list.lists[IDC_LIST_BOX],
              (std::vector<std::string>{"(1) one", "(2) two", "(3) three", "(4) (empty)",
                                        "(5) five", "(6) notes(empty)", "(7) seven"}));
    EXPECT_EQ(list.listSelection[IDC_LIST_BOX], 2u);
    EXPECT_EQ(dialogs.opened.at(0).first, MAIN_WINDOW);
    EXPECT_FALSE(list.dismissed) << "modeless: the command returns at once";
}

TEST_F(ClipListWindowTest, ChoosingALineSwitchesStoresThePositionAndCloses) {
    FakeDialog& list = open();
    // Set before the choice, because closing the window is what stores its position.
    windows.geometry[list.handle] = "where it was";
    list.choose(IDC_LIST_BOX, 4);

    EXPECT_EQ(state().activeIndex, 4u);
    EXPECT_EQ(clipboard.text, "five");
    EXPECT_EQ(pane.text, "five");
    EXPECT_TRUE(list.dismissed);
    ASSERT_NE(position(), nullptr);
    EXPECT_EQ(position()->bytes, "where it was");

    FakeDialog& again = open();
    EXPECT_EQ(windows.geometry[again.handle], "where it was") << "reopens where it was";
}

TEST_F(ClipListWindowTest, EscapeAndCloseStoreThePositionWithoutSwitching) {
    for (auto leave : {&FakeDialog::escape, &FakeDialog::close}) {
        // Otherwise the position stored by Escape would satisfy the check for close.
        profile.userProfile.clear();
        FakeDialog& list = open();
        (list.*leave)();
        EXPECT_TRUE(list.dismissed);
        EXPECT_NE(position(), nullptr);
    }
    EXPECT_EQ(state().activeIndex, 2u);
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(ClipListWindowTest, LosingTheFocusClosesItAndTakesTheViewerRoleBack) {
    FakeDialog& list = open();
    // Another program takes the viewer role while the list is open; losing the focus must bring it
    // back to the main window.
    clipboard.takeViewerRole(OTHER_PROGRAM);
    list.loseFocusTo(MAIN_WINDOW);
    EXPECT_TRUE(list.dismissed);
    EXPECT_NE(position(), nullptr);
    EXPECT_EQ(clipboard.viewer, MAIN_WINDOW);
    EXPECT_EQ(state().activeIndex, 2u);
}

TEST_F(ClipListWindowTest, AFocusMoveInsideTheWindowKeepsItOpen) {
    FakeDialog& list = open();
    constexpr WindowHandle LIST_BOX = 0x777;
    // The new focus must be known as a child of the dialog, or the move would count as leaving it.
    windows.addDescendant(LIST_BOX, list.handle);
    list.loseFocusTo(LIST_BOX);
    EXPECT_FALSE(list.dismissed);
}

TEST_F(ClipListWindowTest, HelpClosesWithoutStoringAndShowsThePanelAfterwards) {
    fakes::FakeHelp help;
    platform.help = &help;
    FakeDialog& list = open();
    list.help();
    EXPECT_TRUE(list.dismissed);
    EXPECT_EQ(position(), nullptr);
    EXPECT_TRUE(help.panels.empty()) << "posted";
    // The help request is only posted when the list closes, so the panel appears once messages are
    // handled.
    windows.pump();
    EXPECT_EQ(help.panels, std::vector<std::uint32_t>{32776});
}

TEST_F(ClipListWindowTest, LinesAreNotRefreshedWhileItIsOpen) {
    FakeDialog& list = open();
    setMode(CaptureMode::Fixed);
    copy("changed");
    EXPECT_EQ(state().clips[2].text, "changed");
    EXPECT_EQ(list.lists[IDC_LIST_BOX][2], "(3) three");
}

}  // namespace
}  // namespace stashpad
