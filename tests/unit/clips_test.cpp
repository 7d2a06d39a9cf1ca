// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips/clips.h"

#include <gtest/gtest.h>

namespace stashpad {
namespace {

// Checks the list operations on a bare MainState, without windows or a clipboard. The texts are
// numbered from t0 by their starting position, so after a deletion a text tells which clip moved
// where. Deletion must keep the active index inside the shortened list, and the undo text must
// outlive changes to the clip it came from.
MainState stateWithTexts(int count) {
    MainState state;
    for (int i = 0; i < count; ++i) {
        state.clips.push_back(Clip{"t" + std::to_string(i), std::nullopt});
    }
    return state;
}

TEST(ClipListTest, AppendEmptyClipAddsAtTheEndAndKeepsTheActiveIndex) {
    MainState state = stateWithTexts(5);
    state.activeIndex = 2;

    Clip& added = appendEmptyClip(state);

    EXPECT_EQ(clipCount(state), 6u);
    EXPECT_EQ(&added, &state.clips[5]);
    EXPECT_FALSE(state.clips[5].text);
    EXPECT_FALSE(state.clips[5].name);
    EXPECT_EQ(state.activeIndex, 2u);
}

// Deleting index 7 of 9 moves t8 down into the gap, while the active index goes back to 6, which
// still holds t6.
TEST(ClipListTest, DeleteActiveClipClosesTheGapAndActivatesThePreviousClip) {
    MainState state = stateWithTexts(9);
    state.activeIndex = 7;

    deleteActiveClip(state);

    EXPECT_EQ(clipCount(state), 8u);
    EXPECT_EQ(state.clips[7].text, "t8");
    EXPECT_EQ(state.clips[6].text, "t6");
    EXPECT_EQ(state.activeIndex, 6u);
}

TEST(ClipListTest, DeleteOfTheLastClipActivatesTheNewLastClip) {
    MainState state = stateWithTexts(7);
    state.activeIndex = 6;

    deleteActiveClip(state);

    EXPECT_EQ(clipCount(state), 6u);
    EXPECT_EQ(state.activeIndex, 5u);
    EXPECT_EQ(activeClip(state).text, "t5");
}

// Index 0 has no previous clip, so the index stays and now means t1. Subtracting 1 from the
// unsigned index would wrap around.
TEST(ClipListTest, DeleteAtIndexZeroActivatesTheClipThatMovedIn) {
    MainState state = stateWithTexts(6);
    state.activeIndex = 0;

    deleteActiveClip(state);

    EXPECT_EQ(state.activeIndex, 0u);
    EXPECT_EQ(activeClip(state).text, "t1");
}

TEST(ClipListTest, KeepUndoTextIgnoresEmptyClips) {
    MainState state;
    state.undoText = "earlier";

    keepUndoText(state, Clip{std::nullopt, "named"});
    EXPECT_EQ(state.undoText, "earlier");

    keepUndoText(state, Clip{std::string(), std::nullopt});
    EXPECT_EQ(state.undoText, "earlier");
}

TEST(ClipListTest, KeepUndoTextSharesTheTextAndKeepsItThroughLaterChanges) {
    MainState state;
    Clip clip{"abc", std::nullopt};

    keepUndoText(state, clip);
    EXPECT_TRUE(state.undoText.sharesBufferWith(clip.text)) << "kept without a copy";
    // Assigns a new string to the clip instead of changing the shared one, so the undo text still
    // reads "abc".
    clip.text = *clip.text + "def";

    EXPECT_EQ(state.undoText, "abc");
    EXPECT_EQ(clip.text, "abcdef");
}

}  // namespace
}  // namespace stashpad
