// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/name_dialog.h"

#include <gtest/gtest.h>

#include "clips/labels.h"
#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeDialog;
using fakes::MAIN_WINDOW;

// Runs the name dialog with scripted user actions and checks what becomes of the first clip's name
// and the window title. openWith installs the script, issues IDM_SETNAME and hands back the
// entry's final text once the dialog has finished. A name is optional: without one, or with an
// empty one, the title shows a name derived from the clip's text.
class NameDialogTest : public ::testing::Test, public AppHarness {
protected:
    NameDialogTest() { setTexts({"Hello, world", "b", "c", "d", "e"}); }

    // The script runs inside command, so the dialog has already finished when that returns. The
    // result comes from the first finished dialog; a second call in one test must clear the
    // finished list beforehand, and at(0) throws if no dialog finished.
    std::string openWith(std::function<void(FakeDialog&)> actions) {
        dialogs.user = std::move(actions);
        command(IDM_SETNAME, CMDSRC_MENU);
        return dialogs.finished.at(0).texts[IDC_NAME_ENTRY];
    }
};

TEST_F(NameDialogTest, OpensOnTheLabelWithA49CharacterEntryAndATrimmedMenu) {
    state().clips[0].name = "notes";
    std::string shown;
    openWith([&](FakeDialog& d) {
        // The text is copied before escape, while the dialog is still open, to catch what the
        // entry held at the start.
        shown = d.texts[IDC_NAME_ENTRY];
        d.escape();
    });
    const FakeDialog& d = dialogs.finished.at(0);
    EXPECT_EQ(shown, "notes");
    EXPECT_EQ(d.templateId, IDD_NAME);
    EXPECT_EQ(d.limits.at(IDC_NAME_ENTRY), 49u);
    EXPECT_EQ(d.systemMenu, (std::vector<std::uint32_t>{SC_MOVE, SC_CLOSE, SC_TASKMANAGER}));
    EXPECT_EQ(dialogs.opened.at(0).first, MAIN_WINDOW);
}

TEST_F(NameDialogTest, OkFixesTheDerivedLabelAsTheName) {
    // Nothing is typed: OK stores the derived label that the entry opened with, and from then on a
    // change of text no longer changes the name.
    openWith([](FakeDialog& d) { d.press(IDC_NAME_OK); });
    EXPECT_EQ(state().clips[0].name, "Hello, world");
    state().clips[0].text = "Changed later";
    EXPECT_EQ(clipDisplayName(state().clips[0]), "Hello, world");
}

TEST_F(NameDialogTest, OkStoresTheTypedNameAndUpdatesTheTitle) {
    openWith([](FakeDialog& d) {
        d.type(IDC_NAME_ENTRY, "greeting");
        d.press(IDC_NAME_OK);
    });
    EXPECT_EQ(state().clips[0].name, "greeting");
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (1) greeting");
    // Renaming leaves the clipboard and the pane alone.
    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_EQ(pane.log.size(), 0u);
}

TEST_F(NameDialogTest, AnEmptyNameIsPresentAndShowsTheDerivedName) {
    state().clips[0].name = "old";
    openWith([](FakeDialog& d) {
        d.type(IDC_NAME_ENTRY, "");
        d.press(IDC_NAME_OK);
    });
    // This must stop the test if the name is missing, since the next line dereferences it.
    ASSERT_TRUE(state().clips[0].name);
    EXPECT_EQ(*state().clips[0].name, "");
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (1) Hello, world");
}

TEST_F(NameDialogTest, AClipWithoutTextOpensEmptyAndOkReplacesItsName) {
    // With no text the entry opens empty even though the clip has a name, so a plain OK overwrites
    // "kept" with an empty name.
    state().clips[0] = Clip{std::nullopt, "kept"};
    const std::string shown = openWith([](FakeDialog& d) { d.press(IDC_NAME_OK); });
    EXPECT_EQ(shown, "");
    EXPECT_EQ(state().clips[0].name, "");
}

TEST_F(NameDialogTest, DefaultRemovesTheName) {
    state().clips[0].name = "notes";
    openWith([](FakeDialog& d) { d.press(IDC_NAME_DEFAULT); });
    // Default leaves no name at all, unlike OK on an empty entry, which stores an empty one.
    EXPECT_FALSE(state().clips[0].name);
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], "Stashpad: (1) Hello, world");
}

TEST_F(NameDialogTest, EscapeCloseAndHelpChangeNothing) {
    state().clips[0].name = "notes";
    for (auto act : {&FakeDialog::escape, &FakeDialog::close}) {
        // openWith reads the first finished dialog, so the one from the previous round has to go.
        dialogs.finished.clear();
        openWith([&](FakeDialog& d) {
            d.type(IDC_NAME_ENTRY, "typed");
            // Help must neither dismiss the dialog nor lose the typed text; the way out is tried
            // only after that.
            d.help();
            EXPECT_FALSE(d.dismissed);
            EXPECT_EQ(d.texts[IDC_NAME_ENTRY], "typed");
            (d.*act)();
        });
        EXPECT_EQ(state().clips[0].name, "notes");
    }
    EXPECT_TRUE(windows.titleHistory.empty());
    EXPECT_EQ(dialogs.leftOpen, 0);
}

TEST_F(NameDialogTest, ALongNameFromAnEditedFileIsCutTo49Characters) {
    // The name is set directly in the state, past the entry's limit. Of 60 characters the entry
    // shows 49, and OK stores the shortened name.
    state().clips[0].name = std::string(60, 'n');
    const std::string shown = openWith([](FakeDialog& d) { d.press(IDC_NAME_OK); });
    EXPECT_EQ(shown, std::string(49, 'n'));
    EXPECT_EQ(state().clips[0].name, std::string(49, 'n'));
}

}  // namespace
}  // namespace stashpad
