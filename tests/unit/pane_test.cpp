// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/pane.h"

#include <gtest/gtest.h>

#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::MAIN_WINDOW;
using fakes::OTHER_PROGRAM;

// Runs showActiveClip and commitPaneEdits against the harness's fakes, called directly or reached
// through a focus message to the main window. A show carries the text from the active clip to the
// pane, and a commit carries it back to the clip and on to the clipboard. A commit writes when the
// pane is in edit mode, that is not read-only, or when paneChanged is set. The tests set the
// pane's text, mode and flag by hand, then read the clip, the recorded clipboard writes and the
// window titles.
constexpr Color WHITE = 0x00FFFFFF;
constexpr Color GREY = 0x00C0C0C0;
constexpr WindowHandle PANE_WINDOW = 0x101;
constexpr WindowHandle PANE_MENU = 0x102;

class PaneTest : public ::testing::Test, public AppHarness {
protected:
    PaneTest() {
        setTexts({"abc", "b", "c", "d", "e"});
        // The focus rule finds the pane inside the main window through this link; the menu gets no
        // such link and has to be known by its handle.
        windows.addDescendant(PANE_WINDOW, MAIN_WINDOW);
        state().paneMenu = PANE_MENU;
    }
    // What the popup menu's Edit item does on entry.
    void enterEditMode() {
        pane.setReadOnly(false);
        // Keeps what setBackColor returns, from which a commit that ends edit mode can bring GREY
        // back.
        state().savedBackColor = pane.setBackColor(WHITE);
    }
    // A last argument of 0 means the focus is lost to `other`; AGainOfFocusCommitsNothing sends 1.
    void loseFocusTo(WindowHandle other) {
        windows.sendMessage(MAIN_WINDOW, MSG_FOCUS_CHANGE, other, 0);
    }
};

// `text` without a value is a clip that holds nothing, unlike a present empty string, though both
// show as an empty pane.
struct ShowCase {
    std::optional<std::string> text;
    std::string shown;
};

class ShowActiveClipTest : public PaneTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowActiveClipTest, ShowsTheTextWithoutOneFinalLineBreak) {
    state().clips[0].text = GetParam().text;
    pane.text = "old text";

    showActiveClip(window);

    EXPECT_EQ(pane.text, GetParam().shown);
    EXPECT_EQ(state().clips[0].text, GetParam().text) << "the clip itself is not changed";
    if (GetParam().text) {
        // This holds for trimmed texts too: "abc\r\n" appears as "abc" but still in the clip's
        // buffer, so the trimming may not copy.
        EXPECT_TRUE(pane.shownBuffer.sharesBufferWith(state().clips[0].text))
            << "the pane shows the clip's own bytes";
    }
}

// One CR LF goes at most, so "abc\r\n\r\n" keeps its first. A text that is nothing but CR LF stays
// whole, and a lone LF is not touched.
INSTANTIATE_TEST_SUITE_P(Cases, ShowActiveClipTest,
                         ::testing::Values(ShowCase{"abc\r\n", "abc"},
                                           ShowCase{"abc\r\n\r\n", "abc\r\n"},
                                           ShowCase{"\r\n", "\r\n"}, ShowCase{"a\r\n", "a"},
                                           ShowCase{"abc\n", "abc\n"}, ShowCase{"", ""},
                                           ShowCase{std::nullopt, ""}));

TEST_F(PaneTest, ShowActiveClipReplacesTheTextWhileThePaneIsHidden) {
    showActiveClip(window);

    EXPECT_EQ(pane.log, (std::vector<std::string>{"hide", "show text", "show"}));
    EXPECT_TRUE(pane.visible);
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (1) abc");
}

TEST_F(PaneTest, ShowActiveClipKeepsEditModeAndItsColour) {
    enterEditMode();
    state().paneChanged = true;

    showActiveClip(window);

    EXPECT_FALSE(pane.readOnly);
    EXPECT_EQ(pane.background, WHITE);
    EXPECT_TRUE(state().paneChanged);
}

TEST_F(PaneTest, EmptyClipShowsAnEmptyPaneAndTheEmptyMark) {
    state().clips[0].text.reset();
    showActiveClip(window);
    EXPECT_EQ(pane.text, "");
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (1) (empty)");
}

// The pane's text differs from the clip's, yet with neither edit mode nor paneChanged that
// difference alone must not cause a write.
TEST_F(PaneTest, CommitOfAnUnchangedReadOnlyPaneDoesNothing) {
    pane.text = "different";

    commitPaneEdits(window, true);

    EXPECT_EQ(state().clips[0].text, "abc");
    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_TRUE(windows.titleHistory.empty());
    EXPECT_TRUE(pane.readOnly);
    EXPECT_EQ(pane.background, GREY);
}

// Edit mode alone is enough for a commit, as paneChanged is not set. The pane got "abc" for
// "abc\r\n", so the write back shortens the clip.
TEST_F(PaneTest, LeavingEditModeWithoutTypingWritesTheShownTextBack) {
    state().clips[0].text = "abc\r\n";
    showActiveClip(window);
    enterEditMode();

    commitPaneEdits(window, true);

    EXPECT_EQ(state().clips[0].text, "abc") << "the final CR LF is gone";
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"abc"});
    EXPECT_TRUE(pane.readOnly);
    EXPECT_EQ(pane.background, GREY);
}

TEST_F(PaneTest, CommittingAnEmptyPaneLeavesAPresentEmptyText) {
    state().clips[0].text.reset();
    showActiveClip(window);
    enterEditMode();

    commitPaneEdits(window, true);

    ASSERT_TRUE(state().clips[0].text);
    EXPECT_EQ(*state().clips[0].text, "");
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{""});
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (1) (empty)");
}

TEST_F(PaneTest, CommitWithoutLeavingKeepsEditMode) {
    enterEditMode();
    pane.text = "edited\r\ntext";

    commitPaneEdits(window, false);

    EXPECT_EQ(state().clips[0].text, "edited\r\ntext");
    EXPECT_FALSE(pane.readOnly);
    EXPECT_EQ(pane.background, WHITE);
}

TEST_F(PaneTest, ALocalChangeInReadOnlyModeIsWrittenButStaysReadOnly) {
    pane.text = "ab";
    state().paneChanged = true;
    // Edit mode was never entered, so no colour was saved and the commit must leave the background
    // as it is.
    const Color before = pane.background;

    loseFocusTo(OTHER_PROGRAM);

    EXPECT_EQ(state().clips[0].text, "ab");
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"ab"});
    EXPECT_FALSE(state().paneChanged);
    EXPECT_TRUE(pane.readOnly);
    EXPECT_EQ(pane.background, before);
}

struct FocusCase {
    const char* what;
    WindowHandle receiver;
    bool editModeAfter;
};

class FocusRuleTest : public PaneTest, public ::testing::WithParamInterface<FocusCase> {};

// The text is committed whoever gets the focus; the receiver only settles whether edit mode goes
// on.
TEST_P(FocusRuleTest, ALossOfFocusCommitsAndEndsEditModeOnlyOutsideTheWindow) {
    enterEditMode();
    pane.text = "typed";

    loseFocusTo(GetParam().receiver);

    EXPECT_EQ(state().clips[0].text, "typed");
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"typed"});
    EXPECT_EQ(!pane.readOnly, GetParam().editModeAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusRuleTest,
                         ::testing::Values(FocusCase{"pane", PANE_WINDOW, true},
                                           FocusCase{"popup menu", PANE_MENU, true},
                                           FocusCase{"other program", OTHER_PROGRAM, false},
                                           FocusCase{"nowhere", NO_WINDOW, false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(PaneTest, AGainOfFocusCommitsNothing) {
    enterEditMode();
    pane.text = "typed";

    windows.sendMessage(MAIN_WINDOW, MSG_FOCUS_CHANGE, OTHER_PROGRAM, 1);

    EXPECT_EQ(state().clips[0].text, "abc");
    EXPECT_FALSE(pane.readOnly);
}

TEST_F(PaneTest, FocusChangesBeforeTheClipsExistDoNothing) {
    state().clips.clear();
    // Another program as viewer makes it visible if the focus handler changes the viewer role in
    // spite of the missing clips.
    clipboard.takeViewerRole(OTHER_PROGRAM);
    loseFocusTo(OTHER_PROGRAM);
    EXPECT_EQ(clipboard.viewer, OTHER_PROGRAM);

    window.state.reset();
    loseFocusTo(OTHER_PROGRAM);
    EXPECT_EQ(clipboard.viewer, OTHER_PROGRAM);
}

TEST_F(PaneTest, ACaptureDuringEditModeReplacesTheEditsAndKeepsEditMode) {
    setMode(CaptureMode::Fixed);
    enterEditMode();
    pane.text = "unsaved edit";

    copy("captured");

    EXPECT_EQ(pane.text, "captured");
    EXPECT_FALSE(pane.readOnly);
    EXPECT_EQ(pane.background, WHITE);
}

}  // namespace
}  // namespace stashpad
