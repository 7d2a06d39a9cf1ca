// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips/services.h"

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::MAIN_WINDOW;

// Runs the clip services on a list of five clips, "a" to "e", and checks their effects together:
// the clips and active index in the state, the texts written to the clipboard, the pane and the
// title of the main window. Tests set up the state, call switchActiveClip or runClipService or
// send a command, and then read the fakes of the harness. Indexes count from 0 and the title from
// 1, so index 3 shows as "(4)".
class ServicesTest : public ::testing::Test, public AppHarness {
protected:
    ServicesTest() { setTexts({"a", "b", "c", "d", "e"}); }
};

TEST_F(ServicesTest, SwitchCommitsPublishesAndShows) {
    pane.readOnly = false;  // edit mode on clip 1
    pane.text = "edited";

    switchActiveClip(window, 3);

    EXPECT_EQ(state().clips[0].text, "edited");
    EXPECT_EQ(state().activeIndex, 3u);
    // The order matters here: the pending edit is published first as the text of clip 0, then the
    // text of the clip switched to.
    EXPECT_EQ(clipboard.writes, (std::vector<std::string>{"edited", "d"}));
    EXPECT_EQ(pane.text, "d");
    EXPECT_TRUE(pane.readOnly);
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (4) d");
}

TEST_F(ServicesTest, SwitchingToTheActiveClipPublishesAndReloadsAgain) {
    switchActiveClip(window, 0);
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"a"});
    // Even without a change of clip the pane is hidden before its text is replaced and shown again
    // afterwards.
    EXPECT_EQ(pane.log, (std::vector<std::string>{"hide", "show text", "show"}));
}

TEST_F(ServicesTest, SwitchOutsideTheListIsIgnored) {
    // Five clips have the indexes 0 to 4, so 5 is the first one out of range.
    switchActiveClip(window, 5);
    EXPECT_EQ(state().activeIndex, 0u);
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(ServicesTest, SetNameOpensTheNameDialogOwnedByTheMainWindow) {
    runClipService(window, IDM_SETNAME);
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0], std::make_pair(MAIN_WINDOW, IDD_NAME));
    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_TRUE(pane.log.empty());
}

TEST_F(ServicesTest, CreateCopiesTheActiveClipAndNamesItInsideTheCommand) {
    state().clips[2] = Clip{"abc", "notes"};
    state().activeIndex = 2;
    std::uint32_t activeWhileNaming = 0;
    // The callback runs while the command is still being handled. Finding index 5 there shows that
    // the copy was appended and made active before the naming dialog opened; escaping the dialog
    // leaves the copied name "notes".
    dialogs.user = [&](fakes::FakeDialog& dialog) {
        activeWhileNaming = state().activeIndex;
        dialog.escape();
    };

    command(IDM_CREATE);

    ASSERT_EQ(clipCount(state()), 6u);
    EXPECT_EQ(state().clips[5].text, "abc");
    EXPECT_EQ(state().clips[5].name, "notes");
    EXPECT_EQ(state().clips[2].text, "abc");
    EXPECT_EQ(state().activeIndex, 5u);
    EXPECT_EQ(activeWhileNaming, 5u);
    EXPECT_EQ(dialogs.opened.size(), 1u);
    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (6) notes");
}

TEST_F(ServicesTest, CreateFromAnAbsentClipGivesAnAbsentCopy) {
    state().clips[0] = Clip{};
    runClipService(window, IDM_CREATE);
    // The copy of an absent text must be absent too, not an empty string, which would count as
    // present.
    EXPECT_FALSE(state().clips[5].text);
    EXPECT_FALSE(state().clips[5].name);
}

TEST_F(ServicesTest, DestroyRemovesTheClipAndPublishesThePreviousOne) {
    state().clips.push_back(Clip{"f", "six"});
    state().activeIndex = 5;

    runClipService(window, IDM_DESTROY);

    EXPECT_EQ(clipCount(state()), 5u);
    // Removing the clip at index 5 moves the active index to 4, so "e" is published while the
    // removed "f" becomes the undo text.
    EXPECT_EQ(state().activeIndex, 4u);
    EXPECT_EQ(clipboard.text, "e");
    EXPECT_EQ(state().undoText, "f");
    EXPECT_EQ(pane.text, "e");
}

TEST_F(ServicesTest, DestroyNeverRemovesAPermanentClip) {
    for (std::uint32_t i = 0; i < PERMANENT_CLIP_COUNT; ++i) {
        state().activeIndex = i;
        runClipService(window, IDM_DESTROY);
        EXPECT_EQ(clipCount(state()), 5u);
    }
    // A refused destroy must not store an undo text either, or a later undo would add a clip that
    // was never lost.
    EXPECT_FALSE(state().undoText);
}

TEST_F(ServicesTest, EraseKeepsTheNameAndUndoBringsTheTextBackAsANewClip) {
    state().clips[1] = Clip{"secret plan", "plan"};
    state().activeIndex = 1;

    runClipService(window, IDM_ERASE);

    // Erasing leaves the text absent, while the clipboard gets an empty string. The title then
    // shows "(empty)" although the clip still has its name.
    EXPECT_FALSE(state().clips[1].text);
    EXPECT_EQ(state().clips[1].name, "plan");
    EXPECT_EQ(clipboard.text, "");
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (2) (empty)");

    runClipService(window, IDM_UNDO);

    ASSERT_EQ(clipCount(state()), 6u);
    EXPECT_EQ(state().clips[5].text, "secret plan");
    EXPECT_EQ(state().clips[5].name, "Undone");
    EXPECT_EQ(state().activeIndex, 5u);
    EXPECT_EQ(clipboard.text, "secret plan");
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (6) Undone");
}

TEST_F(ServicesTest, DestroyOrEraseOfAnEmptyClipKeepsTheUndoText) {
    state().undoText = "kept";
    // The two calls cover both kinds of empty clip: erase meets a present text of length zero,
    // destroy a clip whose text is absent.
    state().clips[0].text = "";
    runClipService(window, IDM_ERASE);
    state().clips.push_back(Clip{});
    state().activeIndex = 5;
    runClipService(window, IDM_DESTROY);
    EXPECT_EQ(state().undoText, "kept");
}

TEST_F(ServicesTest, UndoTwiceAddsTwoUndoneClips) {
    state().undoText = "again";
    runClipService(window, IDM_UNDO);
    runClipService(window, IDM_UNDO);
    ASSERT_EQ(clipCount(state()), 7u);
    for (std::uint32_t i : {5u, 6u}) {
        EXPECT_EQ(state().clips[i].text, "again");
        EXPECT_EQ(state().clips[i].name, "Undone");
    }
    // Undo does not use up the stored text, which is why the second call could add the same clip
    // again.
    EXPECT_EQ(state().undoText, "again");
}

TEST_F(ServicesTest, UndoWithoutAnUndoTextDoesNothing) {
    runClipService(window, IDM_UNDO);
    EXPECT_EQ(clipCount(state()), 5u);
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(ServicesTest, ServicesWorkOnTheStoredTextNotOnPendingEdits) {
    pane.readOnly = false;
    pane.text = "pending";
    runClipService(window, IDM_ERASE);
    // The undo text is the stored "a", not "pending": called directly, the service does not commit
    // the pane's edit first.
    EXPECT_EQ(state().undoText, "a");
}

}  // namespace
}  // namespace stashpad
