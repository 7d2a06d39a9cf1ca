// SPDX-License-Identifier: GPL-3.0-or-later
// The pane viewer as a screen reader reads it, on Qt's offscreen platform:
// character offsets over tricky bytes, both ways, and lines and words. (Its
// events need a running accessibility bridge: the end-to-end tests see them.)

#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAccessibleTextInterface>

#include <gtest/gtest.h>

#include "offscreen_application.h"
#include "pane/pane_text_map.h"
#include "qt/pane/clip_viewer.h"

namespace stashpad::testing {
namespace {

using qt::ClipViewer;

// Holds the viewer's character offsets to the bytes it shows, in both directions. A test loads
// bytes through show(), sets the caret on one side and reads it on the other: the viewer counts in
// bytes, its text interface in UTF-16 units of the readable text. WithApplication is a base, so it
// is constructed before the viewer member.
class ViewerAccessibleTest : public ::testing::Test, private WithApplication {
protected:
    ViewerAccessibleTest() {
        viewer.resize(400, 300);
        viewer.show();
    }

    // Replaces the text of the one viewer and queries its interface again. Qt owns the interface,
    // so the tests never delete it.
    QAccessibleTextInterface& show(const std::string& bytes) {
        viewer.setText(std::make_shared<const std::string>(bytes), bytes.size(), 0, false);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&viewer);
        EXPECT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::EditableText);
        QAccessibleTextInterface* text = accessible->textInterface();
        EXPECT_NE(text, nullptr);
        return *text;
    }

    ClipViewer viewer;
};

// The two tables are not mirrors of each other: with a CR LF after "a", bytes 1 and 2 both give
// offset 1, while offset 2 gives byte 3.
struct OffsetCase {
    const char* what;
    std::string bytes;
    std::u16string readable;
    std::vector<std::pair<std::size_t, int>> byteToOffset;  // a byte at a step's start
    std::vector<std::pair<int, std::size_t>> offsetToByte;  // rounded down to a step
};

TEST_F(ViewerAccessibleTest, CharacterOffsetsOverTrickyBytes) {
    // Literals are split where a hex escape would swallow the next letter, as \xff before b. The
    // row with a NUL passes its length, or the string would end there.
    const std::vector<OffsetCase> cases = {
        {"ascii", "abc", u"abc", {{0, 0}, {3, 3}}, {{2, 2}, {9, 3}}},
        {"an invalid byte is one character",
         "a\xff"
         "b",
         u"a\uFFFDb",
         {{2, 2}},
         {{1, 1}, {2, 2}}},
        {"two bytes of UTF-8", "\xc3\xa9x", u"\u00e9x", {{2, 1}}, {{1, 2}}},
        {"CR LF is one break", "a\r\nb", u"a\nb", {{1, 1}, {2, 1}, {3, 2}}, {{2, 3}}},
        {"a lone CR and a lone LF", "a\rb\nc", u"a\nb\nc", {{2, 2}, {4, 4}}, {{3, 3}}},
        {"a character past U+FFFF is two",
         "\xf0\x9f\x98\x80x",
         u"\U0001F600x",
         {{4, 2}, {5, 3}},
         {{1, 0}, {2, 4}}},
        {"a cut sequence is invalid bytes",
         "\xe2\x82x",
         u"\uFFFD\uFFFDx",
         {{1, 1}, {2, 2}},
         {{2, 2}}},
        {"an overlong form is invalid bytes", "\xc0\xaf", u"\uFFFD\uFFFD", {{1, 1}}, {{1, 1}}},
        {"control characters show as their pictures, a tab as a tab",
         std::string("\x01\t\x7f\0", 4),
         u"\u2401\t\u2421\u2400",
         {{3, 3}},
         {{2, 2}}},
        {"the line and paragraph separators are breaks",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         u"a\nb\n",
         {{4, 2}, {8, 4}},
         {{3, 5}}},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        QAccessibleTextInterface& text = show(c.bytes);
        const QString expected = QString::fromStdU16String(c.readable);
        EXPECT_EQ(text.characterCount(), expected.size());
        EXPECT_EQ(text.text(0, -1), expected);
        // An empty selection places the caret. After a four-byte character past U+FFFF, byte 4 is
        // offset 2, as the character takes a surrogate pair.
        for (const auto& [byte, offset] : c.byteToOffset) {
            viewer.setSelection(byte, byte);
            EXPECT_EQ(text.cursorPosition(), offset) << "byte " << byte;
        }
        // Offset 1 inside a surrogate pair goes down to byte 0, and offset 9 in "abc" stops at the
        // end, byte 3.
        for (const auto& [offset, byte] : c.offsetToByte) {
            text.setCursorPosition(offset);
            EXPECT_EQ(viewer.cursorPosition(), byte) << "offset " << offset;
        }
    }
}

// Over a text of many blocks, with steps that straddle their ends, every
// byte maps to the offset a walk of the steps from the start gives.
TEST_F(ViewerAccessibleTest, OffsetsOfALongTextMatchAWalkFromItsStart) {
    std::string bytes;
    const char* pieces[] = {
        "plain ascii text ", "\r\n", "\xc3\xa9",    "\xf0\x9f\x98\x80", "\xff", "\r", "\n",
        "\xe2\x82\xac",      "\t",   "\xe2\x80\xa8"};
    // The i / 3 term shifts the order on every third step, so neighbours vary: the first pieces
    // are 0, 7, 4, 2, 9.
    for (std::size_t i = 0; bytes.size() < 40000; ++i) {
        bytes += pieces[(i * 7 + i / 3) % std::size(pieces)];
    }
    QAccessibleTextInterface& text = show(bytes);
    std::size_t units = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        // Samples the walk: every fifth byte, and the first four from each multiple of 4096, where
        // a step may have straddled the boundary.
        if (at % 5 == 0 || at % 4096 < 4) {
            viewer.setSelection(at, at);
            ASSERT_EQ(text.cursorPosition(), static_cast<int>(units)) << "byte " << at;
            text.setCursorPosition(static_cast<int>(units));
            ASSERT_EQ(viewer.cursorPosition(), at) << "offset " << units;
        }
        const TextGroup group = readGroup(bytes, at);
        // Only a character from U+10000 up counts two units; a CR LF or an invalid byte counts
        // one.
        units += group.kind == TextGroup::Kind::Char && group.codePoint >= 0x10000 ? 2 : 1;
        at = group.end;
    }
    EXPECT_EQ(text.characterCount(), static_cast<int>(units));
}

TEST_F(ViewerAccessibleTest, LinesAndWordsAroundAnOffset) {
    QAccessibleTextInterface& text = show("one two\r\nthree");
    int start = -1;
    int end = -1;
    // A line includes its break and the end is exclusive, so the first line is 0 to 8.
    EXPECT_EQ(text.textAtOffset(2, QAccessible::LineBoundary, &start, &end), u"one two\n");
    EXPECT_EQ(std::pair(start, end), std::pair(0, 8));
    // Offset 13 is past the last character and still belongs to the last line.
    EXPECT_EQ(text.textAtOffset(13, QAccessible::LineBoundary, &start, &end), u"three");
    EXPECT_EQ(std::pair(start, end), std::pair(8, 13));
    EXPECT_EQ(text.textAfterOffset(2, QAccessible::LineBoundary, &start, &end), u"three");
    EXPECT_EQ(text.textBeforeOffset(9, QAccessible::LineBoundary, &start, &end), u"one two\n");
    // A word leaves out the space before it and the break after it.
    EXPECT_EQ(text.textAtOffset(5, QAccessible::WordBoundary, &start, &end), u"two");
    EXPECT_EQ(std::pair(start, end), std::pair(4, 7));
    EXPECT_EQ(text.textAtOffset(1, QAccessible::CharBoundary, &start, &end), u"n");
}

// A line far down comes into view, and its characters are where the screen
// shows them: a box's middle gives back its offset.
TEST_F(ViewerAccessibleTest, AFarLineScrollsIntoViewWhereItsBoxesAre) {
    std::string bytes;
    // Counting from 1000 keeps every number at four digits, so each line is 9 characters and one
    // break, though 11 bytes.
    for (int line = 0; line < 1000; ++line) {
        bytes += "line " + std::to_string(1000 + line) + "\r\n";  // 10 characters
    }
    QAccessibleTextInterface& text = show(bytes);
    const int offset = 500 * 10 + 3;
    text.scrollToSubstring(offset, offset + 2);
    EXPECT_LE(viewer.firstVisibleLine(), 500u);
    EXPECT_GT(viewer.firstVisibleLine() + viewer.visibleLineCount(), 500u);
    const QRect box = text.characterRect(offset);
    const QRect shown(viewer.viewport()->mapToGlobal(QPoint(0, 0)), viewer.viewport()->size());
    EXPECT_TRUE(shown.contains(box)) << "box " << box.x() << "," << box.y();
    // A quarter of the width left of the middle keeps the point inside the character's left half.
    EXPECT_EQ(text.offsetAtPoint(box.center() - QPoint(box.width() / 4, 0)), offset);
    // A point outside the viewport is over no character.
    EXPECT_EQ(text.offsetAtPoint(shown.bottomRight() + QPoint(5, 5)), -1);
}

}  // namespace
}  // namespace stashpad::testing
