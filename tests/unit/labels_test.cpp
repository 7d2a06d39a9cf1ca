// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips/labels.h"

#include <gtest/gtest.h>

#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::MAIN_WINDOW;

// Checks how a clip's text and name become the labels shown in lists, in the title bar and in the
// task list. Bytes are classed by value, a name is derived from the start of a text, and a clip's
// own name goes before the derived one. The list line and the titles put a number in front of that
// label, and the task list title is also cut to a byte limit. The tests of updateClipTitles() use
// an AppHarness, whose fake windows record what was set; the rest call plain functions.
TEST(CharClassTest, ClassesDependOnTheByteValueAlone) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        // None is left for 0 to 8, 14 to 31, 127 and everything from 128 up, so no byte of a
        // multibyte UTF-8 character counts as a letter.
        CharClass expected = CharClass::None;
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            expected = CharClass::Letter;
        } else if (b >= '0' && b <= '9') {
            expected = CharClass::Digit;
        } else if ((b >= 33 && b <= 47) || (b >= 58 && b <= 64) || (b >= 91 && b <= 96) ||
                   (b >= 123 && b <= 126)) {
            expected = CharClass::Punctuation;
        } else if (b == 32 || (b >= 9 && b <= 13)) {
            expected = CharClass::WhiteSpace;
        }
        EXPECT_EQ(classifyByte(byte), expected) << "byte " << b;
    }
}

struct DeriveCase {
    std::string text;
    std::optional<std::string> name;
};

class DeriveClipNameTest : public ::testing::TestWithParam<DeriveCase> {};

TEST_P(DeriveClipNameTest, TakesTheFirstWords) {
    EXPECT_EQ(deriveClipName(GetParam().text), GetParam().name);
}

// Leading white space and bytes of class None are passed over; later, such a byte ends the name,
// as in "caf\xE9s". Otherwise the name runs to the first white space at offset 13 or beyond, but
// to 21 bytes at most: "Good morning all of you" keeps the space at 12 and ends at the one at 16,
// and "Good morning everybody" is cut after 21 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeriveClipNameTest,
    ::testing::Values(DeriveCase{"  Hello, world", "Hello, world"},
                      DeriveCase{"Dear Sir or Madam, thank you", "Dear Sir or Madam,"},
                      DeriveCase{"Supercalifragilisticexpialidocious", "Supercalifragilistice"},
                      DeriveCase{"Good morning all of you", "Good morning all"},
                      DeriveCase{"Good morning everybody, welcome", "Good morning everybod"},
                      DeriveCase{"Hello\r\nWorld and more text here", "Hello \nWorld and"},
                      DeriveCase{"\r\n \t\r\n  ", std::nullopt}, DeriveCase{"", std::nullopt},
                      DeriveCase{"abc\x01"
                                 "def",
                                 "abc"},
                      DeriveCase{"caf\xE9s and more", "caf"}, DeriveCase{"\x01\x02\xFF  x", "x"},
                      DeriveCase{"\xC3\xA9", std::nullopt}, DeriveCase{"a\rb\nc", "a\rb\nc"},
                      DeriveCase{"twelve chars\r\nnext", "twelve chars\r"},
                      DeriveCase{"ends in space ", "ends in space"}, DeriveCase{"ab ", "ab "}));

TEST(DeriveClipNameTest, ReadsOnlyTheStartOfAHugeText) {
    // The text has 50 MiB. Two blanks are skipped, and "ab" with 19 more letters makes the 21
    // bytes a name can have.
    std::string huge(50u << 20, 'x');
    huge.replace(0, 4, "  ab");
    EXPECT_EQ(deriveClipName(huge), "ab" + std::string(19, 'x'));
}

struct DisplayCase {
    Clip clip;
    std::string label;
};

class DisplayNameTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayNameTest, ShowsTheNameElseTheDerivedName) {
    EXPECT_EQ(clipDisplayName(GetParam().clip), GetParam().label);
}

// A clip without text and one with empty text differ: the first shows no label even if it has a
// name, the second shows the name. An empty name counts as none, so the label is derived from the
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayNameTest,
    ::testing::Values(DisplayCase{{std::nullopt, "notes"}, ""}, DisplayCase{{"", "notes"}, "notes"},
                      DisplayCase{{"Hello, world", "notes"}, "notes"},
                      DisplayCase{{"Hello, world", ""}, "Hello, world"},
                      DisplayCase{{"Hello, world", std::nullopt}, "Hello, world"},
                      DisplayCase{{"\r\n", std::nullopt}, ""}));

TEST(ClipListLineTest, NumbersTheLabelAndMarksEmptyClips) {
    // The index counts from 0 and the shown number from 1, so 3 gives (4).
    EXPECT_EQ(clipListLine(Clip{"", "notes"}, 3), "(4) notes(empty)");
    EXPECT_EQ(clipListLine(Clip{"Hello", std::nullopt}, 11), "(12) Hello");
    EXPECT_EQ(clipListLine(Clip{std::nullopt, "notes"}, 0), "(1) (empty)");
}

struct TitleCase {
    Clip clip;
    std::uint32_t index;
    std::string titleBar;
    std::string taskList;
};

class TitleTest : public ::testing::TestWithParam<TitleCase>, public AppHarness {};

TEST_P(TitleTest, SetsTitleBarAndTaskListTitle) {
    const TitleCase& c = GetParam();
    updateClipTitles(window, c.clip, c.index);
    EXPECT_EQ(windows.windowTitles[MAIN_WINDOW], c.titleBar);
    EXPECT_EQ(windows.taskListTitles[MAIN_WINDOW], c.taskList);
}

// Of the two, the title bar alone carries "(empty)"; the task list title stops after the label,
// and without a label it keeps the space after the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, TitleTest,
    ::testing::Values(
        TitleCase{{"Hello, world", std::nullopt},
                  2,
                  "Stashpad: (3) Hello, world",
                  "Stashpad: (3) Hello, world"},
        TitleCase{{std::nullopt, std::nullopt}, 0, "Stashpad: (1) (empty)", "Stashpad: (1) "},
        TitleCase{{std::nullopt, "kept"}, 3, "Stashpad: (4) (empty)", "Stashpad: (4) "},
        TitleCase{{"", "notes"}, 3, "Stashpad: (4) notes(empty)", "Stashpad: (4) notes"},
        TitleCase{{"text", "named"}, 9999, "Stashpad: (10000) named", "Stashpad: (10000) named"}));

TEST(TaskListTitleTest, ShortensToSixtyThreeBytes) {
    // The prefix has 15 bytes, so with 49 letters the title is a single byte over the limit of 63.
    const std::string title = "Stashpad: (12) " + std::string(49, 'n');
    ASSERT_EQ(title.size(), 64u);
    EXPECT_EQ(shortenTaskListTitle(title), title.substr(0, 63));
    EXPECT_EQ(shortenTaskListTitle("short"), "short");
}

TEST(TaskListTitleTest, NeverSplitsAUtf8Sequence) {
    // Byte 62 starts a sequence of two (é), three (€) or four bytes: the cut
    // falls inside it, so the whole sequence goes.
    for (const std::string seq : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        const std::string title = std::string(62, 'a') + seq + "tail";
        EXPECT_EQ(shortenTaskListTitle(title), std::string(62, 'a')) << seq.size();
    }
    // A sequence that ends exactly at byte 63 stays.
    const std::string fits = std::string(61, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(shortenTaskListTitle(fits), fits.substr(0, 63));
}

TEST(TaskListTitleTest, LongNamesFromAnEditedFileAreShortenedInTheTaskListOnly) {
    AppHarness app;
    // The whole title has 14 bytes of prefix and 300 letters, 314 in all; the title bar takes them
    // all, the task list title no more than its limit.
    const Clip clip{"text", std::string(300, 'n')};
    updateClipTitles(app.window, clip, 0);
    EXPECT_EQ(app.windows.taskListTitles[MAIN_WINDOW].size(), TASK_LIST_TITLE_MAX);
    EXPECT_EQ(app.windows.windowTitles[MAIN_WINDOW], "Stashpad: (1) " + std::string(300, 'n'));
}

}  // namespace
}  // namespace stashpad
