// SPDX-License-Identifier: GPL-3.0-or-later
#include <vector>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"
#include "pane/pane.h"
#include "pane/pane_proc.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;
using fakes::FakeWindowSystem;
using fakes::MAIN_WINDOW;

// Sends messages to the pane's procedure and checks editing, the local clipboard, the popup menu,
// double clicks and chords. toPane calls paneProc directly, and its result holds a value when the
// pane has consumed the message. Edits change the pane's text first and reach the clip and the
// system clipboard at a later commit, such as leaving edit mode or losing the focus. Delayed work
// needs a push from the test: timers.advance for the popup delay, windows.pump for posted
// commands.
constexpr WindowHandle PANE = 0x101;
constexpr WindowHandle MENU = FakeWindowSystem::PANE_MENU;
// The pane's colour before edit mode; it must be saved on entry and put back on leaving.
constexpr Color GREY = 0x00C0C0C0;

class PaneEditingTest : public ::testing::Test, public AppHarness {
protected:
    // Connects the fake pane to paneProc and shows the first clip. The texts must be set before
    // showActiveClip, which is what puts "hello world" into the pane.
    PaneEditingTest() {
        window.paneHandle = PANE;
        // Messages that arrive through the fake window system take this route. value_or(0) hides
        // whether the message was consumed, which is why toPane does not use it.
        windows.procs[PANE] = [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return paneProc(window, msg, p1, p2).value_or(0);
        };
        state().paneMenu = MENU;
        // Six clips make 5 the last index, which the double-click cases rely on for wrapping.
        setTexts({"hello world", "b", "c", "d", "e", "f"});
        showActiveClip(window);
    }
    ProcResult toPane(std::uint32_t msg, MsgParam p1 = 0, MsgParam p2 = 0) {
        return paneProc(window, msg, p1, p2);
    }
    // last is exclusive: select(5, 11) on "hello world" covers " world".
    void select(std::size_t first, std::size_t last) {
        pane.selectionStart = first;
        pane.selectionEnd = last;
    }
    // The source has to be CMDSRC_MENU, because the pane ignores this command from a push button.
    void choose(std::uint32_t item) { toPane(MSG_COMMAND, item, CMDSRC_MENU); }
    // Adds KC_VIRTUALKEY to the flags; a case that must lack it calls handlePaneKey itself.
    bool key(std::uint32_t flags, std::uint32_t vk) {
        return toPane(MSG_KEY, flags | KC_VIRTUALKEY, vk).has_value();
    }
};

TEST_F(PaneEditingTest, EditEntersEditModeInWhiteAndLeavesItWithTheOldColour) {
    choose(IDM_EDIT);
    EXPECT_FALSE(pane.readOnly);
    EXPECT_EQ(pane.background, EDIT_MODE_COLOR);
    // The old colour is kept in the state, as the pane itself now holds the edit colour.
    EXPECT_EQ(state().savedBackColor, GREY);

    choose(IDM_EDIT);
    EXPECT_TRUE(pane.readOnly);
    EXPECT_EQ(pane.background, GREY);
    // Exactly one write is expected, so entering edit mode wrote nothing and leaving it committed
    // the text.
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"hello world"});
}

TEST_F(PaneEditingTest, CommandsFromOtherSourcesAreIgnored) {
    toPane(MSG_COMMAND, IDM_EDIT, CMDSRC_PUSHBUTTON);
    EXPECT_TRUE(pane.readOnly);
}

TEST_F(PaneEditingTest, TheMenuStatesFollowModeSelectionAndLocalBuffer) {
    toPane(MSG_INIT_MENU, IDR_PANEMENU, MENU);
    // Comparing the optional with false also demands that a mark was made; an item left unmarked
    // would fail.
    EXPECT_EQ(windows.isChecked(MENU, IDM_EDIT), false);
    EXPECT_EQ(windows.isEnabled(MENU, IDM_LOCALCOPY), false);
    EXPECT_EQ(windows.isEnabled(MENU, IDM_LOCALCUT), false);
    EXPECT_EQ(windows.isEnabled(MENU, IDM_LOCALPASTE), false);

    // The copy fills the local buffer, which enables paste, and leaves the selection standing,
    // which keeps copy and cut enabled.
    select(0, 5);
    choose(IDM_LOCALCOPY);
    choose(IDM_EDIT);
    toPane(MSG_INIT_MENU, IDR_PANEMENU, MENU);
    EXPECT_EQ(windows.isChecked(MENU, IDM_EDIT), true);
    EXPECT_EQ(windows.isEnabled(MENU, IDM_LOCALCOPY), true);
    EXPECT_EQ(windows.isEnabled(MENU, IDM_LOCALCUT), true);
    EXPECT_EQ(windows.isEnabled(MENU, IDM_LOCALPASTE), true);
}

TEST_F(PaneEditingTest, LocalCutInReadOnlyModeReachesTheClipAtTheNextCommit) {
    select(5, 11);
    choose(IDM_LOCALCUT);
    EXPECT_EQ(pane.text, "hello");
    EXPECT_EQ(state().localBuffer, " world");
    EXPECT_TRUE(pane.readOnly);
    EXPECT_TRUE(state().paneChanged);
    // The cut has changed only the pane. paneChanged records that the clip is out of date until
    // the next commit.
    EXPECT_EQ(state().clips[0].text, "hello world");
    EXPECT_TRUE(clipboard.writes.empty()) << "the system clipboard is not touched";

    // Losing the focus to another program commits the pane, even though it was never in edit mode.
    windows.sendMessage(MAIN_WINDOW, MSG_FOCUS_CHANGE, fakes::OTHER_PROGRAM, 0);
    EXPECT_EQ(state().clips[0].text, "hello");
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"hello"});
    EXPECT_TRUE(pane.readOnly);
}

TEST_F(PaneEditingTest, LocalPasteReplacesTheSelectionAndNeedsALocalText) {
    // No local text exists yet. The key is still consumed, but it gives an error sound and leaves
    // the text alone.
    EXPECT_TRUE(key(KC_SHIFT, VK_INSERT));
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 1);
    EXPECT_EQ(pane.text, "hello world");

    select(0, 0);
    EXPECT_TRUE(key(KC_CTRL, VK_INSERT)) << "an empty selection gives an empty local text";
    EXPECT_EQ(state().localBuffer, "");
    // An empty local text counts as present, so pasting it over the first six characters simply
    // removes "hello ".
    select(0, 6);
    EXPECT_TRUE(key(KC_SHIFT, VK_INSERT));
    EXPECT_EQ(pane.text, "world");
    EXPECT_TRUE(state().paneChanged);
}

struct KeyCase {
    std::uint32_t flags;
    std::uint32_t key;
    bool handled;
};

class PaneKeyTest : public PaneEditingTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PaneKeyTest, OnlyTheLocalClipboardKeysAreTaken) {
    // A local text and a selection are both provided, so the result depends on the key alone.
    state().localBuffer = "x";
    select(0, 5);
    EXPECT_EQ(handlePaneKey(window, GetParam().flags, GetParam().key), GetParam().handled);
}

// Insert needs Ctrl or Shift and Delete needs Shift; further modifiers do no harm. Plain keys,
// Ctrl+Delete, key releases and events without KC_VIRTUALKEY are left to the control.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaneKeyTest,
    ::testing::Values(KeyCase{KC_VIRTUALKEY | KC_CTRL, VK_INSERT, true},
                      KeyCase{KC_VIRTUALKEY | KC_CTRL | KC_SHIFT, VK_INSERT, true},
                      KeyCase{KC_VIRTUALKEY | KC_SHIFT, VK_INSERT, true},
                      KeyCase{KC_VIRTUALKEY | KC_SHIFT, VK_DELETE, true},
                      KeyCase{KC_VIRTUALKEY | KC_CTRL | KC_SHIFT | KC_ALT, VK_DELETE, true},
                      KeyCase{KC_VIRTUALKEY, VK_INSERT, false},
                      KeyCase{KC_VIRTUALKEY, VK_DELETE, false},
                      KeyCase{KC_VIRTUALKEY | KC_CTRL, VK_DELETE, false},
                      KeyCase{KC_VIRTUALKEY | KC_SHIFT | KC_KEYUP, VK_INSERT, false},
                      KeyCase{KC_SHIFT, VK_INSERT, false}));

TEST_F(PaneEditingTest, TheMenuOpensOneDoubleClickTimeAfterTheRequest) {
    windows.rects[PANE] = Rect{0, 20, 300, 200};
    windows.pointer = Point{40, 60};
    EXPECT_TRUE(toPane(MSG_CONTEXT_MENU).has_value());
    EXPECT_TRUE(windows.popups.empty());

    // The double-click time is 400 here, so nothing may open at 399 and the menu must open one
    // step later.
    timers.advance(399);
    EXPECT_TRUE(windows.popups.empty());
    timers.advance(1);
    ASSERT_EQ(windows.popups.size(), 1u);
    EXPECT_EQ(windows.popups[0].menu, MENU);
    EXPECT_EQ(windows.popups[0].at.x, 40);
    EXPECT_EQ(windows.popups[0].at.y, 60);
    EXPECT_EQ(windows.focused, PANE);
    // The timer must be stopped when it fires, or the menu would open again after another
    // interval.
    EXPECT_FALSE(timers.isRunning(PANE, TID_POPUP_DELAY));
}

TEST_F(PaneEditingTest, WithThePointerOutsideTheMenuOpensAThirdInFromTheLowerLeft) {
    windows.rects[PANE] = Rect{0, 20, 300, 200};
    windows.pointer = Point{500, 10};
    toPane(MSG_CONTEXT_MENU);
    timers.advance(400);
    ASSERT_EQ(windows.popups.size(), 1u);
    // A third of the width 300 gives x = 100. A third of the height 200, rounded down, is 66, so y
    // = 20 + 200 - 66 = 154.
    EXPECT_EQ(windows.popups[0].at.x, 100);
    EXPECT_EQ(windows.popups[0].at.y, 20 + 200 - 66);
}

// Shift+F10 and the Menu key: the menu opens at once, at the text cursor,
// which is kept within the pane.
struct KeyboardMenuCase {
    // Relative to the pane, whereas expected includes the pane's own offset.
    Point cursor;
    Point expected;
};

class KeyboardMenuTest : public PaneEditingTest,
                         public ::testing::WithParamInterface<KeyboardMenuCase> {};

TEST_P(KeyboardMenuTest, OpensAtOnceAtTheTextCursor) {
    windows.rects[PANE] = Rect{0, 20, 300, 200};
    windows.pointer = Point{500, 10};  // outside the pane: no say in where
    pane.cursor = GetParam().cursor;
    EXPECT_TRUE(toPane(MSG_CONTEXT_MENU, CONTEXT_MENU_KEYBOARD).has_value());
    ASSERT_EQ(windows.popups.size(), 1u) << "no double-click delay";
    EXPECT_EQ(windows.popups[0].menu, MENU);
    EXPECT_EQ(windows.popups[0].parent, fakes::MAIN_WINDOW);
    EXPECT_EQ(windows.popups[0].at.x, GetParam().expected.x);
    EXPECT_EQ(windows.popups[0].at.y, GetParam().expected.y);
    EXPECT_EQ(windows.focused, PANE);
    EXPECT_FALSE(state().popupPending);
}

// The pane starts at (0, 20) and measures 300 by 200. A cursor at (40, 16) gives (40, 36). One at
// (-5, 500) is held to (0, 199) and gives (0, 219); one at (900, -3) is held to (299, 0) and gives
// (299, 20).
INSTANTIATE_TEST_SUITE_P(Cases, KeyboardMenuTest,
                         ::testing::Values(KeyboardMenuCase{{40, 16}, {40, 36}},
                                           KeyboardMenuCase{{0, 0}, {0, 20}},
                                           KeyboardMenuCase{{-5, 500}, {0, 219}},
                                           KeyboardMenuCase{{900, -3}, {299, 20}}));

TEST_F(PaneEditingTest, AKeyRequestTakesThePlaceOfAPendingPointerRequest) {
    windows.rects[PANE] = Rect{0, 20, 300, 200};
    windows.pointer = Point{40, 60};
    pane.cursor = Point{10, 12};
    toPane(MSG_CONTEXT_MENU, CONTEXT_MENU_POINTER);
    toPane(MSG_CONTEXT_MENU, CONTEXT_MENU_KEYBOARD);
    // Well past the delay of 400, so a pointer request that was still pending would have opened a
    // second menu.
    timers.advance(1000);
    ASSERT_EQ(windows.popups.size(), 1u) << "the menu opens once";
    EXPECT_EQ(windows.popups[0].at.x, 10);
    // The pane's top 20 plus the cursor's 12; the pointer request would have given 60.
    EXPECT_EQ(windows.popups[0].at.y, 32);
    EXPECT_FALSE(timers.isRunning(PANE, TID_POPUP_DELAY));
}

struct DoubleClickCase {
    std::uint32_t msg;
    std::uint32_t from;
    std::uint32_t to;
};

class DoubleClickTest : public PaneEditingTest,
                        public ::testing::WithParamInterface<DoubleClickCase> {};

TEST_P(DoubleClickTest, CancelsAPendingMenuAndStepsToTheNeighbour) {
    state().activeIndex = GetParam().from;
    // Leaves a menu pending, which the double click has to cancel before its delay runs out.
    toPane(MSG_CONTEXT_MENU);
    EXPECT_TRUE(toPane(GetParam().msg).has_value()) << "never reaches the control";
    timers.advance(1000);
    EXPECT_TRUE(windows.popups.empty());
    EXPECT_EQ(state().activeIndex, GetParam().to);
    // Stepping to a clip also puts its text on the system clipboard.
    EXPECT_EQ(clipboard.text, *state().clips[GetParam().to].text);
}

// Button 1 steps forward and button 2 back, both wrapping round the six clips: 5 goes to 0, and 0
// goes to 5.
INSTANTIATE_TEST_SUITE_P(Cases, DoubleClickTest,
                         ::testing::Values(DoubleClickCase{MSG_BUTTON1_DBLCLK, 0, 1},
                                           DoubleClickCase{MSG_BUTTON1_DBLCLK, 5, 0},
                                           DoubleClickCase{MSG_BUTTON2_DBLCLK, 0, 5},
                                           DoubleClickCase{MSG_BUTTON2_DBLCLK, 3, 2}));

// Both buttons over the pane, pressed and released in either order, as the
// control reports them: the right press also asks for the popup menu.
class ChordOverThePaneTest : public PaneEditingTest,
                             public ::testing::WithParamInterface<std::vector<std::uint32_t>> {};

TEST_P(ChordOverThePaneTest, OpensTheListAndNoPopupMenu) {
    for (const std::uint32_t msg : GetParam()) {
        toPane(msg);
    }
    // The time runs out before the posted list command is delivered, so a menu request that
    // survived the chord would show up as a popup.
    timers.advance(1000);
    windows.pump();

    EXPECT_TRUE(windows.popups.empty());
    EXPECT_FALSE(timers.isRunning(PANE, TID_POPUP_DELAY));
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].second, IDD_LIST);
}

// The menu request comes after the chord in two of the orders and must then be ignored. In the
// other two it comes before the second press, so the chord must cancel a request already pending.
INSTANTIATE_TEST_SUITE_P(
    PressOrders, ChordOverThePaneTest,
    ::testing::Values(std::vector<std::uint32_t>{MSG_BUTTON1_DOWN, MSG_BUTTON2_DOWN, MSG_CHORD,
                                                 MSG_CONTEXT_MENU, MSG_BUTTON1_UP, MSG_BUTTON2_UP},
                      std::vector<std::uint32_t>{MSG_BUTTON2_DOWN, MSG_CONTEXT_MENU,
                                                 MSG_BUTTON1_DOWN, MSG_CHORD, MSG_BUTTON1_UP,
                                                 MSG_BUTTON2_UP},
                      std::vector<std::uint32_t>{MSG_BUTTON1_DOWN, MSG_BUTTON2_DOWN, MSG_CHORD,
                                                 MSG_CONTEXT_MENU, MSG_BUTTON2_UP, MSG_BUTTON1_UP},
                      std::vector<std::uint32_t>{MSG_BUTTON2_DOWN, MSG_CONTEXT_MENU,
                                                 MSG_BUTTON1_DOWN, MSG_CHORD, MSG_BUTTON2_UP,
                                                 MSG_BUTTON1_UP}));

TEST_F(PaneEditingTest, HelpInThePaneIsConsumed) {
    // A result with a value keeps the help message from being passed on.
    EXPECT_TRUE(toPane(MSG_HELP).has_value());
}

}  // namespace
}  // namespace stashpad
