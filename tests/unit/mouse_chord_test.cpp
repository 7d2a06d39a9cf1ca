// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/mouse_chord.h"

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::MAIN_WINDOW;

// Feeds button messages to trackMouseChord and counts the list commands it posts to the main
// window. press plays the part of the window system, adding MSG_CHORD once both buttons are down,
// while releases are passed on directly. The command is expected at the last release, and the list
// dialog opens only when pump delivers it. The button and chord flags in the state carry over from
// call to call, so the order of the messages matters.
class MouseChordTest : public ::testing::Test, public AppHarness {
protected:
    int listCommandsPosted() const {
        int n = 0;
        for (const auto& m : windows.postedTo(MAIN_WINDOW)) {
            // The comparison adds 0 or 1. The source is part of it, so a list command posted with
            // another source is not counted.
            n += m.msg == MSG_COMMAND && m.p1 == IDM_LIST && m.p2 == CMDSRC_ACCELERATOR;
        }
        return n;
    }
    // The window system reports the chord itself when both go down.
    void press(std::uint32_t msg) {
        // The press is tracked first because the test below reads the button flags that this call
        // updates.
        trackMouseChord(window, msg);
        if (state().button1Down && state().button2Down && !windows.isMinimized(MAIN_WINDOW)) {
            trackMouseChord(window, MSG_CHORD);
        }
    }
};

TEST_F(MouseChordTest, TheListOpensOnceAfterTheSecondRelease) {
    press(MSG_BUTTON1_DOWN);
    press(MSG_BUTTON2_DOWN);
    trackMouseChord(window, MSG_BUTTON1_UP);
    EXPECT_EQ(listCommandsPosted(), 0);
    trackMouseChord(window, MSG_BUTTON2_UP);
    EXPECT_EQ(listCommandsPosted(), 1);
    EXPECT_FALSE(state().chordSeen);
}

TEST_F(MouseChordTest, ButtonsOneAfterTheOtherAreNoChord) {
    for (auto [down, up] : {std::pair{MSG_BUTTON1_DOWN, MSG_BUTTON1_UP},
                            std::pair{MSG_BUTTON2_DOWN, MSG_BUTTON2_UP}}) {
        // Each button is up again before the other goes down, so both flags are never set together
        // and press sends no MSG_CHORD.
        press(down);
        trackMouseChord(window, up);
    }
    EXPECT_EQ(listCommandsPosted(), 0);
}

TEST_F(MouseChordTest, OverTheMinimisedWindowTheProgramReportsTheChordItself) {
    windows.minimized.insert(MAIN_WINDOW);
    // These messages go through the main window's procedure and not through press, so no MSG_CHORD
    // comes from the test. The one command must come from the program's own handling.
    windows.sendMessage(MAIN_WINDOW, MSG_BUTTON2_DOWN, 0, 0);
    windows.sendMessage(MAIN_WINDOW, MSG_BUTTON1_DOWN, 0, 0);
    windows.sendMessage(MAIN_WINDOW, MSG_BUTTON2_UP, 0, 0);
    windows.sendMessage(MAIN_WINDOW, MSG_BUTTON1_UP, 0, 0);
    EXPECT_EQ(listCommandsPosted(), 1);
}

TEST_F(MouseChordTest, APostedListCommandOpensTheListWindow) {
    press(MSG_BUTTON1_DOWN);
    press(MSG_BUTTON2_DOWN);
    trackMouseChord(window, MSG_BUTTON2_UP);
    trackMouseChord(window, MSG_BUTTON1_UP);
    EXPECT_TRUE(dialogs.opened.empty()) << "posted, not sent";
    windows.pump();
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].second, IDD_LIST);
}

// Both buttons held together, pressed and released in every order: the list
// opens once, at the last release, and not before.
struct ChordOrder {
    std::uint32_t first, second;  // presses
    std::uint32_t release, lastRelease;
};

class MouseChordOrderTest : public MouseChordTest,
                            public ::testing::WithParamInterface<ChordOrder> {};

TEST_P(MouseChordOrderTest, TheListOpensOnceAtTheLastRelease) {
    const ChordOrder order = GetParam();
    press(order.first);
    press(order.second);
    trackMouseChord(window, order.release);
    // Pumping between the releases would open the list here if the first release had already
    // posted the command.
    windows.pump();
    EXPECT_EQ(listCommandsPosted(), 0);
    EXPECT_TRUE(dialogs.opened.empty());
    trackMouseChord(window, order.lastRelease);
    windows.pump();
    // A message still counts as posted after pump has delivered it, so the count is 1 and not 0.
    EXPECT_EQ(listCommandsPosted(), 1);
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].second, IDD_LIST);
    // All three flags must be clear again, or the next single press could pass for part of a
    // chord.
    EXPECT_FALSE(state().chordSeen || state().button1Down || state().button2Down);
}

// Two press orders times two release orders give the four cases.
INSTANTIATE_TEST_SUITE_P(
    Orders, MouseChordOrderTest,
    ::testing::Values(
        ChordOrder{MSG_BUTTON1_DOWN, MSG_BUTTON2_DOWN, MSG_BUTTON1_UP, MSG_BUTTON2_UP},
        ChordOrder{MSG_BUTTON1_DOWN, MSG_BUTTON2_DOWN, MSG_BUTTON2_UP, MSG_BUTTON1_UP},
        ChordOrder{MSG_BUTTON2_DOWN, MSG_BUTTON1_DOWN, MSG_BUTTON1_UP, MSG_BUTTON2_UP},
        ChordOrder{MSG_BUTTON2_DOWN, MSG_BUTTON1_DOWN, MSG_BUTTON2_UP, MSG_BUTTON1_UP}));

}  // namespace
}  // namespace stashpad
