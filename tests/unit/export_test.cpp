#include "persist/export.h"

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;

const std::string PATH = "/home/user/out.txt";

class ExportTest : public ::testing::Test, public AppHarness {
protected:
    ExportTest() { setTexts({"abc", "b", "c", "d", "e"}); }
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

TEST_F(ExportTest, AnEmptyClipLeavesAnExistingFileAlone) {
    files.written[PATH] = "old";
    for (const ClipText& empty : {ClipText(), ClipText("")}) {
        state().clips[0].text = empty;
        exportAs(PATH);
    }
    EXPECT_EQ(files.written.at(PATH), "old");
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 2);
}

TEST_F(ExportTest, AnUnwritablePathBeepsTheError) {
    exportAs("/no/such/dir/out.txt");
    files.unwritable.insert(PATH);
    exportAs(PATH);
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 2);
    EXPECT_TRUE(files.written.empty());
}

TEST(LineEndsTest, EachCrLfBecomesLfAndNothingElseChanges) {
    EXPECT_EQ(toUnixLineEnds("first\r\nsecond"), "first\nsecond");
    EXPECT_EQ(toUnixLineEnds("a\r\n\r\nb\r\n"), "a\n\nb\n");
    EXPECT_EQ(toUnixLineEnds("lone\rcr\nlf\r"), "lone\rcr\nlf\r");
    EXPECT_EQ(toUnixLineEnds("\r\r\n"), "\r\n");
}

}  // namespace
}  // namespace stashpad
