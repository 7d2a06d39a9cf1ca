// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's byte map without Qt: reading bytes as characters, the lines of
// a text, and the bytes an edited control text gives back.

#include "pane/pane_text_map.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pane/clip_lines.h"

namespace stashpad {
namespace {

// Edits reach a PaneTextMap through FakeControl, which changes its own UTF-16 text first and then
// reports the change, and exportText turns the two back into bytes. Characters that no change
// touched must come out as their source bytes, even invalid ones, while typed characters are
// encoded anew. The tests check this by making the same edit on a plain std::string. mapOf reads a
// text to its end into a UnitMap, which turns byte offsets into character positions and back, for
// the control's first text and for a paste. encodeUnits and LineIndex are tested without any
// control.
std::shared_ptr<UnitMap> mapOf(std::string bytes) {
    auto map = std::make_shared<UnitMap>(std::make_shared<const std::string>(std::move(bytes)));
    map->readAll();
    return map;
}

// Stands in for the edit control: its characters, with each change reported
// to the map the way the control reports it.
class FakeControl : public PaneTextMap::Reader {
public:
    explicit FakeControl(const std::string& bytes) : units(controlUnits(bytes)) {
        map.reset(mapOf(bytes));
    }

    std::u16string read(std::size_t position, std::size_t count) const override {
        return units.substr(position, count);
    }

    // The user replaces `removed` characters at `position` by `typed`.
    void type(std::size_t position, std::size_t removed, std::u16string_view typed) {
        units.replace(position, removed, typed);
        // The last argument is the length after the change, so `units` has to be edited first.
        map.contentsChanged(position, removed, typed.size(), units.size());
    }
    // The program puts `bytes` in place of `removed` characters (a local paste).
    void paste(std::size_t position, std::size_t removed, const std::string& bytes) {
        units.replace(position, removed, controlUnits(bytes));
        // The pasted bytes go in with a map of their own, as the characters alone could not give
        // invalid bytes back.
        map.replaceWithSource(position, removed, mapOf(bytes));
    }
    std::string bytes() const { return map.exportText(*this).bytes(); }

    std::u16string units;
    PaneTextMap map;
};

// Where a byte offset (at the start of a character) lies among the control's
// characters, found without the map.
std::size_t unitsBefore(const std::string& bytes, std::size_t byte) {
    // Only a prefix that ends between characters gives the right count; a cut character would be
    // read as invalid bytes.
    return controlUnits(std::string_view(bytes).substr(0, byte)).size();
}

// `end` is the offset just after the group, which starts at 0. A break has U'\n' as its code
// point, an invalid byte U+FFFD.
struct GroupCase {
    std::string bytes;
    std::size_t end;
    TextGroup::Kind kind;
    char32_t codePoint;
};

class ReadGroupTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(ReadGroupTest, ReadsUtf8StrictlyAndInvalidBytesOneByOne) {
    const TextGroup group = readGroup(GetParam().bytes, 0);
    EXPECT_EQ(group.end, GetParam().end);
    EXPECT_EQ(group.kind, GetParam().kind);
    EXPECT_EQ(group.codePoint, GetParam().codePoint);
}

using Kind = TextGroup::Kind;
// An invalid sequence gives up one byte at a time: "\xE2\x82" ends at 1, and its second byte is
// read afresh. U+2028 is a character here, although LineIndex ends a line at it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadGroupTest,
    ::testing::Values(GroupCase{"a", 1, Kind::Char, U'a'},
                      GroupCase{"\r\nx", 2, Kind::Break, U'\n'},
                      GroupCase{"\rx", 1, Kind::Break, U'\n'},
                      GroupCase{"\nx", 1, Kind::Break, U'\n'},
                      GroupCase{"\xC2\xA0", 2, Kind::Char, 0xA0},
                      GroupCase{"\xE2\x80\xA8", 3, Kind::Char, 0x2028},
                      GroupCase{"\xF0\x9F\x98\x80", 4, Kind::Char, 0x1F600},
                      GroupCase{"\xE9 ", 1, Kind::Invalid, 0xFFFD},
                      GroupCase{"\xC0\x80", 1, Kind::Invalid, 0xFFFD},          // overlong
                      GroupCase{"\xE0\x80\x80", 1, Kind::Invalid, 0xFFFD},      // overlong
                      GroupCase{"\xED\xA0\x80", 1, Kind::Invalid, 0xFFFD},      // surrogate
                      GroupCase{"\xF4\x90\x80\x80", 1, Kind::Invalid, 0xFFFD},  // past U+10FFFF
                      GroupCase{"\xE2\x82", 1, Kind::Invalid, 0xFFFD},          // cut short
                      GroupCase{"\x80", 1, Kind::Invalid, 0xFFFD}));

TEST(GroupStartTest, FindsTheStartOfTheCharacterOrBreakAByteBelongsTo) {
    const std::string text = "a\r\n\xE2\x82\xAC\xFF\x80\xF0\x9F\x98\x80z";
    // One entry for each of the 13 bytes and one for the end. Bytes 1 and 2 are the CR LF, 3 to 5
    // one character, 6 and 7 an invalid byte each, 8 to 11 one character again.
    const std::vector<std::size_t> starts{0, 1, 1, 3, 3, 3, 6, 7, 8, 8, 8, 8, 12, 13};
    for (std::size_t byte = 0; byte <= text.size(); ++byte) {
        EXPECT_EQ(groupStart(text, byte), starts[byte]) << "byte " << byte;
    }
}

TEST(UnitMapTest, MapsCharactersAndBytesBothWaysOverLongTexts) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // The test for 7 comes first, so i = 35 adds the four-byte character and not CR LF. No
        // piece begins with a continuation byte or a lone LF, so neighbours cannot merge into
        // another group.
        text += i % 7 == 0 ? "\xF0\x9F\x98\x80" : i % 5 == 0 ? "\r\n" : i % 3 == 0 ? "\xFF" : "ab";
    }
    const auto map = mapOf(text);
    const std::u16string all = controlUnits(text);
    ASSERT_EQ(map->unitCount(), all.size());
    for (std::size_t byte = 0; byte <= text.size(); ++byte) {
        // A byte inside a character maps to the character's first unit, and that unit maps back to
        // the first byte, not to the byte asked for.
        const std::size_t start = groupStart(text, byte);
        const std::size_t unit = unitsBefore(text, start);
        EXPECT_EQ(map->unitOffset(byte), unit) << "byte " << byte;
        EXPECT_EQ(map->byteOffset(unit), start) << "unit " << unit;
    }
    EXPECT_EQ(map->units(1000, 500), all.substr(1000, 500));
}

// Texts with a byte that the control holds differently from what it was,
// each with "XYZ" right after that byte.
struct OddText {
    const char* name;
    std::string bytes;
};

std::string binaryBlob() {
    std::string blob;
    // A fixed start value and unsigned wrap-around give the same bytes in each run.
    unsigned value = 12345;
    for (int i = 0; i < 300; ++i) {
        value = value * 1103515245u + 12345u;
        blob += static_cast<char>(1 + (value >> 16) % 255);  // no NUL
    }
    return blob.substr(0, 150) + "XYZ" + blob.substr(150);
}

const std::vector<OddText>& oddTexts() {
    // Built on the first call, since test registration and the tests both ask for it. A literal is
    // split where a hex escape would swallow the next letter, as in "\x01" before "ctl".
    static const std::vector<OddText> texts{
        {"invalid UTF-8",
         "caf\xE9 na\xEFve \xFF\xFEXYZ end\x01"
         "ctl"},
        {"no-break space", "one\xC2\xA0XYZ two"},
        {"lone CR", "one\rXYZ two"},
        {"lone LF", "one\nXYZ two"},
        {"line separator", "one\xE2\x80\xA8XYZ two"},
        {"paragraph separator", "one\xE2\x80\xA9XYZ two"},
        {"tabs", "one\t\tXYZ\ttwo"},
        {"binary", binaryBlob()},
    };
    return texts;
}

struct EditCase {
    std::size_t text;
    const char* where;  // "start", "middle" or "end"
};

class EditedTextTest : public ::testing::TestWithParam<EditCase> {
protected:
    const std::string& original() const { return oddTexts()[GetParam().text].bytes; }
    // The middle is moved back to the start of a character, so no edit splits one or a CR LF.
    // "one\rXYZ two" has 11 bytes, and 11 / 2 = 5 is the Y.
    std::size_t editByte() const {
        const std::string& text = original();
        const std::string where = GetParam().where;
        return where == "start" ? 0
               : where == "end" ? text.size()
                                : groupStart(text, text.size() / 2);
    }
};

TEST_P(EditedTextTest, TypingKeepsEveryByteTheUserDidNotChange) {
    const std::string& text = original();
    FakeControl control(text);
    const std::size_t byte = editByte();
    control.type(unitsBefore(text, byte), 0, u" X");
    std::string expected = text;
    expected.insert(byte, " X");
    EXPECT_EQ(control.bytes(), expected);
}

TEST_P(EditedTextTest, ATypedAndErasedCharacterLeavesTheBytesAsTheyWere) {
    const std::string& text = original();
    FakeControl control(text);
    const std::size_t unit = unitsBefore(text, editByte());
    control.type(unit, 0, u"Q");
    control.type(unit, 1, u"");
    EXPECT_EQ(control.bytes(), text);
}

TEST_P(EditedTextTest, AChangeReportedWiderThanItWasStillKeepsTheBytesAround) {
    const std::string& text = original();
    FakeControl control(text);
    const std::size_t unit = unitsBefore(text, editByte());
    // The control may name more characters than changed: here up to four
    // on either side, which it removed and put back unchanged.
    const std::size_t from = unit >= 4 ? unit - 4 : 0;
    const std::size_t to = std::min(unit + 4, control.units.size());
    std::u16string replaced = control.units.substr(from, to - from);
    replaced.insert(unit - from, u" X");
    // With unit 5 in an 11-unit text, this reports units 1 to 8 as removed and 10 as added. The
    // eight unchanged characters must keep their source bytes although the report covers them.
    control.type(from, to - from, replaced);
    std::string expected = text;
    expected.insert(editByte(), " X");
    EXPECT_EQ(control.bytes(), expected);
}

TEST_P(EditedTextTest, SelectionsBeforeAndAfterTheOddByteMapToTheirBytes) {
    const std::string& text = original();
    FakeControl control(text);
    const std::size_t byte = editByte();
    control.type(unitsBefore(text, byte), 0, u" X");
    std::string edited = text;
    edited.insert(byte, " X");
    const ExportedText exported = control.map.exportText(control);
    ASSERT_EQ(exported.bytes(), edited);

    // "XYZ" stands after the odd byte; its first character before it.
    const std::size_t xyzUnit = control.units.find(u"XYZ");
    // An edit inside the marker still leaves one to find: " X" typed before the Y of "XYZ" gives
    // "X XYZ".
    const std::size_t xyzByte = edited.find("XYZ");
    ASSERT_NE(xyzUnit, std::u16string::npos);
    EXPECT_EQ(exported.bytePosition(xyzUnit), xyzByte);
    EXPECT_EQ(exported.bytePosition(xyzUnit + 3), xyzByte + 3);
    EXPECT_EQ(exported.unitPosition(xyzByte), xyzUnit);
    EXPECT_EQ(exported.bytePosition(0), 0u);
    EXPECT_EQ(exported.bytePosition(control.units.size()), edited.size());
    for (std::size_t byte2 = 0; byte2 <= edited.size(); ++byte2) {
        const std::size_t start = groupStart(edited, byte2);
        EXPECT_EQ(exported.bytePosition(exported.unitPosition(byte2)), start) << "byte " << byte2;
    }
}

std::vector<EditCase> editCases() {
    std::vector<EditCase> cases;
    for (std::size_t text = 0; text < oddTexts().size(); ++text) {
        for (const char* where : {"start", "middle", "end"}) {
            cases.push_back({text, where});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OddTexts, EditedTextTest, ::testing::ValuesIn(editCases()),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             std::string name = oddTexts()[info.param.text].name;
                             // GoogleTest allows no spaces or hyphens in a name: "invalid UTF-8"
                             // at the middle becomes invalid_UTF_8_middle.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + "_" + info.param.where;
                         });

TEST(PaneTextMapTest, ReplacingAnOddCharacterReplacesItsBytes) {
    FakeControl control("caf\xE9!");
    control.type(3, 1, u"e");
    EXPECT_EQ(control.bytes(), "cafe!");
    // A typed U+2029 is a paragraph end and becomes CR LF, whereas one from the source text keeps
    // its own three bytes.
    control.type(4, 0, u"\u2029");
    EXPECT_EQ(control.bytes(), "cafe\r\n!") << "a typed break is CR LF";
}

TEST(PaneTextMapTest, EditsFarApartKeepTheOddBytesBetweenThem) {
    FakeControl control(
        "a\xFF b\rc d\xC2\xA0"
        "e");
    control.type(0, 0, u"1");
    // The second edit is at the other end, so a map that kept just one changed range would encode
    // the odd bytes between anew.
    control.type(control.units.size(), 0, u"2");
    EXPECT_EQ(control.bytes(),
              "1a\xFF b\rc d\xC2\xA0"
              "e2");
}

TEST(PaneTextMapTest, ALocalPasteKeepsItsOwnBytes) {
    FakeControl control("one two");
    control.paste(3, 1, "\xFF\r\xFE");
    EXPECT_EQ(control.bytes(), "one\xFF\r\xFEtwo");
    control.type(control.units.size(), 0, u"!");
    EXPECT_EQ(control.bytes(), "one\xFF\r\xFEtwo!");
    control.paste(0, 3, "");  // a local cut
    EXPECT_EQ(control.bytes(), "\xFF\r\xFEtwo!");
}

TEST(PaneTextMapTest, AReportThatDoesNotAddUpKeepsTheBytesAroundTheChanges) {
    FakeControl control("\xFF start middle end\r");
    control.units.replace(8, 6, u"MIDDLE");
    // The text still has 19 units, but the report implies 19 - 6 + 1 = 14. Whatever the map does
    // about it, the invalid byte and the lone CR at the ends must survive.
    control.map.contentsChanged(8, 6, 1, control.units.size());  // says 1 added, not 6
    EXPECT_EQ(control.bytes(), "\xFF start MIDDLE end\r");
}

TEST(PaneTextMapTest, AnEmptyTextAndAClearedTextExportNothing) {
    FakeControl empty("");
    EXPECT_EQ(empty.bytes(), "");
    empty.type(0, 0, u"new");
    EXPECT_EQ(empty.bytes(), "new");
    FakeControl cleared("\xFF\xFE");
    cleared.type(0, 2, u"");
    EXPECT_EQ(cleared.bytes(), "");
}

TEST(EncodeUnitsTest, WritesParagraphEndsAsCrLfAndLoneHalvesAsReplacement) {
    EXPECT_EQ(encodeUnits(u"a\u2029b\u2028c"),
              "a\r\nb\xE2\x80\xA8"
              "c");
    // The two halves of a pair join into U+1F600, four bytes in UTF-8; a half alone becomes
    // U+FFFD.
    EXPECT_EQ(encodeUnits(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(encodeUnits(std::u16string{u'x', 0xD83D}), "x\xEF\xBF\xBD");
}

struct LinesCase {
    std::string text;
    std::vector<std::string> lines;
};

class LineIndexTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LineIndexTest, SplitsAtEveryKindOfBreak) {
    const std::string& text = GetParam().text;
    LineIndex index;
    index.build(text);
    // Stops here on a wrong count, as the loop uses the line number as an index into the expected
    // lines.
    ASSERT_EQ(index.lineCount(), GetParam().lines.size());
    for (std::size_t line = 0; line < index.lineCount(); ++line) {
        const std::size_t start = index.lineStart(line);
        EXPECT_EQ(text.substr(start, index.lineEnd(line) - start), GetParam().lines[line]);
        for (std::size_t byte = start; byte < index.lineEnd(line); ++byte) {
            EXPECT_EQ(index.lineOf(byte), line);
        }
    }
}

// An empty text has one line, and a final break opens an empty one. "\r\r\n\n" is CR, CR LF and
// LF, so four lines. In the last case the cut-off "\xE2\x80" must not hide the separator right
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, LineIndexTest,
                         ::testing::Values(LinesCase{"", {""}}, LinesCase{"one", {"one"}},
                                           LinesCase{"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                                           LinesCase{"a\xE2\x80\xA8"
                                                     "b\xE2\x80\xA9"
                                                     "c",
                                                     {"a", "b", "c"}},
                                           LinesCase{"\r\r\n\n", {"", "", "", ""}},
                                           LinesCase{"end\r\n", {"end", ""}},
                                           LinesCase{"\xE2\x82\xAC\xE2\x80\xE2\x80\xA8x",
                                                     {"\xE2\x82\xAC\xE2\x80", "x"}}));

TEST(LineIndexTest, FindsTheLongestLines) {
    LineIndex index;
    index.build("aa\nbbbbbb\nc\ndddd");
    EXPECT_EQ(index.longestLines(2), (std::vector<std::size_t>{1, 3}));
}

}  // namespace
}  // namespace stashpad
