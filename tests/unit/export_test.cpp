// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/export.h"

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;

// Exports the active clip through the menu command, with a fake dialog giving the path and a fake
// file system taking the text. A success is told by a beep, a failure by an error beep and a
// notice with the reason, and a cancelled dialog by nothing at all. The conversion of line ends is
// tested by itself on plain strings.
const std::string PATH = "/home/user/out.txt";

class ExportTest : public ::testing::Test, public AppHarness {
protected:
    ExportTest() { setTexts({"abc", "b", "c", "d", "e"}); }
    // The answer must be in place before the command, which opens the dialog and exports in one
    // go. No path stands for a cancelled dialog.
    void exportAs(std::optional<std::string> path) {
        dialogs.saveFileAnswer = std::move(path);
        command(IDM_SAVEASFILE, CMDSRC_MENU);
    }
};

TEST_F(ExportTest, WritesExactlyTheTextAndBeeps) {
    exportAs(PATH);
    EXPECT_EQ(files.written.at(PATH), "abc");
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Note), 1);
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs[0].first, "Stashpad: Save current clipboard");
    EXPECT_EQ(dialogs.fileDialogs[0].second, "Save");
}

TEST_F(ExportTest, CancellingWritesNothingAndIsSilent) {
    exportAs(std::nullopt);
    EXPECT_TRUE(files.written.empty());
    EXPECT_TRUE(sounds.events.empty());
}

// An absent text and an empty one are treated alike. The check comes before the file is opened for
// writing, since opening it would already have cut "old" to nothing. Each of the two tries gives
// its own error beep.
TEST_F(ExportTest, AnEmptyClipLeavesAnExistingFileAlone) {
    files.written[PATH] = "old";
    for (const ClipText& empty : {ClipText(), ClipText("")}) {
        state().clips[0].text = empty;
        exportAs(PATH);
    }
    EXPECT_EQ(files.written.at(PATH), "old");
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 2);
}

// Two different causes, a folder that does not exist and a file that refuses writing, end in the
// same beep and leave nothing written.
TEST_F(ExportTest, AnUnwritablePathBeepsTheError) {
    exportAs("/no/such/dir/out.txt");
    files.unwritable.insert(PATH);
    exportAs(PATH);
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 2);
    EXPECT_TRUE(files.written.empty());
}

struct FailedExportCase {
    const char* what;
    std::optional<std::string> text;  // of the active clip
    std::string path;
    std::string notice;
};

class FailedExportTest : public ExportTest,
                         public ::testing::WithParamInterface<FailedExportCase> {};

// Beside the error beep, the failure in words: the file and the reason.
TEST_P(FailedExportTest, TellsWhatFailedAndWhy) {
    fakes::FakeNotifier notifier;
    platform.notifier = &notifier;
    files.unwritable.insert("/home/user/read-only.txt");
    // Set for each case because the empty clip is itself one of the failures; its notice gives a
    // reason in place of a system error.
    state().clips[0].text = GetParam().text;

    exportAs(GetParam().path);

    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 1);
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].text, GetParam().notice);
    EXPECT_EQ(notifier.shown[0].owner, fakes::MAIN_WINDOW);
    EXPECT_EQ(notifier.shown[0].urgency, NoticeUrgency::Normal) << "no clip is at risk";
}

// The tests are named by index because the descriptions contain blanks and hyphens, which
// GoogleTest does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedExportTest,
    ::testing::Values(
        FailedExportCase{"missing folder", "abc", "/no/such/dir/out.txt",
                         "Could not save the active clip to /no/such/dir/out.txt: No such file "
                         "or directory"},
        FailedExportCase{"read-only file", "abc", "/home/user/read-only.txt",
                         "Could not save the active clip to /home/user/read-only.txt: "
                         "Permission denied"},
        FailedExportCase{"empty clip", "", PATH,
                         "Nothing was saved to /home/user/out.txt: the active clip is empty."}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ExportTest, ASuccessOrACancelTellsNothing) {
    fakes::FakeNotifier notifier;
    platform.notifier = &notifier;
    exportAs(PATH);
    exportAs(std::nullopt);
    EXPECT_TRUE(notifier.shown.empty());
}

TEST(LineEndsTest, EachCrLfBecomesLfAndNothingElseChanges) {
    EXPECT_EQ(toUnixLineEnds("first\r\nsecond"), "first\nsecond");
    EXPECT_EQ(toUnixLineEnds("a\r\n\r\nb\r\n"), "a\n\nb\n");
    EXPECT_EQ(toUnixLineEnds("lone\rcr\nlf\r"), "lone\rcr\nlf\r");
    // Only the CR directly before the LF goes. The result is again a CR LF pair and must stay, so
    // the text is gone through once and not until no pair is left.
    EXPECT_EQ(toUnixLineEnds("\r\r\n"), "\r\n");
}

}  // namespace
}  // namespace stashpad
