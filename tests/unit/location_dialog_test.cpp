// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/location_dialog.h"

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeDialog;

// Plays a user's session with the location dialog on fakes and checks the path that comes out.
// run() hands the fake dialogs a script, opens the dialog and returns the string, which changes
// when OK is accepted and stays as it was on the other ways out. On OK the entry loses one
// trailing slash and is looked up in the fake file system; depending on what is found, the dialog
// closes, asks or refuses. Answers to questions must be queued before run(), and each script must
// end by leaving the dialog.
class LocationDialogTest : public ::testing::Test, public AppHarness {
protected:
    // Both spellings of the directory are listed because "/data/clips//" loses just one slash and
    // must still be found as "/data/clips/".
    LocationDialogTest() { files.directories.insert({"/data/clips", "/data/clips/", "/"}); }

    // Opens the dialog on `start`; the user does `actions`; returns the result.
    std::string run(std::string start, std::function<void(FakeDialog&)> actions) {
        // The script must be in place first, since it is played while runLocationDialog() runs.
        // That call writes an accepted path into `start`, which is run()'s own copy.
        dialogs.user = std::move(actions);
        runLocationDialog(window, start);
        return start;
    }
};

TEST_F(LocationDialogTest, OpensOnTheCallersTextWithAnEntryOf259CharactersAndATrimmedMenu) {
    run("/data/clips", [](FakeDialog& d) { d.escape(); });

    const FakeDialog& d = dialogs.finished.at(0);
    EXPECT_EQ(d.templateId, IDD_LOCATION);
    EXPECT_EQ(d.texts.at(IDC_LOCATION_ENTRY), "/data/clips");
    EXPECT_EQ(d.limits.at(IDC_LOCATION_ENTRY), 259u);
    EXPECT_EQ(d.systemMenu, (std::vector<std::uint32_t>{SC_MOVE, SC_CLOSE, SC_TASKMANAGER}));
    EXPECT_EQ(dialogs.opened.at(0).first, fakes::MAIN_WINDOW);
}

struct OkCase {
    std::string typed;
    bool asks;  // the text is no directory: the question names it
    std::string result;
};

class LocationOkTest : public LocationDialogTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(LocationOkTest, StripsOneSlashChecksTheDirectoryAndAsks) {
    // The answer is queued for all cases, but those that expect no question leave it unused.
    dialogs.answers = {MessageBoxAnswer::Yes};
    const std::string result = run("/start", [](FakeDialog& d) {
        d.type(IDC_LOCATION_ENTRY, GetParam().typed);
        d.press(IDC_LOCATION_OK);
    });

    EXPECT_EQ(result, GetParam().result);
    if (!GetParam().asks) {
        EXPECT_TRUE(dialogs.boxes.empty());
    } else {
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        // The question names the path after the slash is stripped, the same text that is then
        // returned.
        EXPECT_EQ(dialogs.boxes[0].text,
                  GetParam().result + " is not a valid directory.  Save anyway?");
        EXPECT_EQ(dialogs.boxes[0].kind, MessageBoxKind::Warning);
        EXPECT_EQ(dialogs.boxes[0].buttons, MessageBoxButtons::YesNo);
        // The dialog owns the box, not the main window behind it.
        EXPECT_EQ(dialogs.boxes[0].owner, dialogs.finished.at(0).handle);
    }
}

// Just one slash goes, and "/" keeps its own, as nothing would be left of it. "%s%n%x" must appear
// in the question and come back letter for letter, so a path must not be used as a format string.
INSTANTIATE_TEST_SUITE_P(Cases, LocationOkTest,
                         ::testing::Values(OkCase{"/data/clips/", false, "/data/clips"},
                                           OkCase{"/data/clips", false, "/data/clips"},
                                           OkCase{"/data/clips//", false, "/data/clips/"},
                                           OkCase{"/", false, "/"},
                                           OkCase{"/no/such/dir/", true, "/no/such/dir"},
                                           OkCase{"", true, ""}, OkCase{"%s%n%x", true, "%s%n%x"}));

TEST_F(LocationDialogTest, AnEmptyEntryAsksWithAnEmptyName) {
    dialogs.answers = {MessageBoxAnswer::Yes};
    run("/start", [](FakeDialog& d) {
        d.type(IDC_LOCATION_ENTRY, "");
        d.press(IDC_LOCATION_OK);
    });
    EXPECT_EQ(dialogs.boxes.at(0).text, " is not a valid directory.  Save anyway?");
}

TEST_F(LocationDialogTest, NoKeepsTheDialogOpenAndCancelThenKeepsTheOpeningText) {
    dialogs.answers = {MessageBoxAnswer::No};
    bool openAfterNo = false;
    const std::string result = run("/data/clips", [&](FakeDialog& d) {
        d.type(IDC_LOCATION_ENTRY, "/typo");
        d.press(IDC_LOCATION_OK);
        // Read inside the script, because the dialog has been left by the time run() returns.
        openAfterNo = !d.dismissed;
        d.press(IDC_LOCATION_DEFAULT);
        EXPECT_EQ(d.texts[IDC_LOCATION_ENTRY], "/data/clips");
        d.escape();
    });
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(result, "/data/clips");
}

TEST_F(LocationDialogTest, DefaultRestoresTheOpeningTextAndStaysOpen) {
    bool open = false;
    run("/data/clips", [&](FakeDialog& d) {
        d.type(IDC_LOCATION_ENTRY, "/elsewhere");
        d.press(IDC_LOCATION_DEFAULT);
        open = !d.dismissed;
        d.close();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(dialogs.finished.at(0).texts.at(IDC_LOCATION_ENTRY), "/data/clips");
}

TEST_F(LocationDialogTest, EscapeAndCloseKeepTheOpeningText) {
    for (auto leave : {&FakeDialog::escape, &FakeDialog::close}) {
        const std::string result = run("/data/clips", [&](FakeDialog& d) {
            d.type(IDC_LOCATION_ENTRY, "/typed");
            (d.*leave)();
        });
        EXPECT_EQ(result, "/data/clips");
    }
    EXPECT_EQ(dialogs.leftOpen, 0);
}

TEST_F(LocationDialogTest, TypingStopsAt259Characters) {
    dialogs.answers = {MessageBoxAnswer::Yes};
    const std::string result = run("", [](FakeDialog& d) {
        // 301 characters are typed; the entry takes 259, the slash and 258 letters.
        d.type(IDC_LOCATION_ENTRY, "/" + std::string(300, 'x'));
        d.press(IDC_LOCATION_OK);
    });
    EXPECT_EQ(result, "/" + std::string(258, 'x'));
}

TEST_F(LocationDialogTest, AHelpRequestLeavesTheDialogOpen) {
    bool open = false;
    run("/data/clips", [&](FakeDialog& d) {
        d.help();
        open = !d.dismissed;
        d.escape();
    });
    EXPECT_TRUE(open);
}

// A directory others can change is refused: they could plant files there that
// block or redirect the saves. The dialog stays open for a folder of the
// user's own, which is then taken without another word.
TEST_F(LocationDialogTest, ADirectoryOthersCanChangeIsRefused) {
    files.directories.insert("/shared");
    // Listed without a slash, while "/shared/" is typed: the slash must be gone before the
    // directory is looked up.
    files.openToOthers.insert("/shared");
    bool openAfterRefusal = false;
    const std::string result = run("/data/clips", [&](FakeDialog& d) {
        d.type(IDC_LOCATION_ENTRY, "/shared/");
        d.press(IDC_LOCATION_OK);
        openAfterRefusal = !d.dismissed;
        d.type(IDC_LOCATION_ENTRY, "/data/clips/");
        d.press(IDC_LOCATION_OK);
    });

    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(result, "/data/clips");
    // One box for two presses of OK: the second folder is accepted without a question. No answer
    // is queued, as this box has just an OK button.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
              "/shared can be changed by other users.  Choose a folder of your own.");
    EXPECT_EQ(dialogs.boxes[0].kind, MessageBoxKind::Warning);
    EXPECT_EQ(dialogs.boxes[0].buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(dialogs.boxes[0].owner, dialogs.finished.at(0).handle);
}

}  // namespace
}  // namespace stashpad
