// SPDX-License-Identifier: GPL-3.0-or-later
// The byte and text helpers: UTF-8 read strictly, each byte that is not part
// of it one U+FFFD; UTF-16 both ways; ASCII runs; line ends.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pane/pane_text_map.h"
#include "text/ascii.h"
#include "text/line_ends.h"
#include "text/utf8.h"

namespace stashpad {
namespace {

// Checks the text helpers, mostly with tables of cases that one parameterised test runs through.
// Two tests reach further: one walks through the code points and a large set of byte sequences,
// the other compares a conversion with the pane's own reading. Bad input is treated in two ways
// that must not be mixed up: readUtf8 reports it with length 0, whereas the conversions put U+FFFD
// in its place and go on.
struct ReadCase {
    std::string bytes;
    std::size_t length;  // 0: no well-formed sequence starts there
    char32_t codePoint;
};

class ReadUtf8Test : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadUtf8Test, ReadsWellFormedSequencesOnly) {
    const Utf8Char read = readUtf8(GetParam().bytes);
    EXPECT_EQ(read.length, GetParam().length);
    // A length of 0 means that nothing was read, so the code point has no meaning then and is not
    // compared.
    if (read.length > 0) {
        EXPECT_EQ(read.codePoint, GetParam().codePoint);
    }
}

// The accepted cases lie on the borders between lengths: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
// and 0x10000, and the last code point 0x10FFFF; 0xD7FF and 0xE000 enclose the surrogates. An
// empty input has length 0, but a single zero byte is a character of length 1. E2 82 AC gives
// 0x2000 + 0x80 + 0x2C = 0x20AC, and the text behind it is left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadUtf8Test,
    ::testing::Values(ReadCase{"", 0, 0}, ReadCase{std::string(1, '\0'), 1, 0},
                      ReadCase{"\x7F", 1, 0x7F}, ReadCase{"\xC2\x80", 2, 0x80},
                      ReadCase{"\xDF\xBF", 2, 0x7FF}, ReadCase{"\xE0\xA0\x80", 3, 0x800},
                      ReadCase{"\xED\x9F\xBF", 3, 0xD7FF}, ReadCase{"\xEE\x80\x80", 3, 0xE000},
                      ReadCase{"\xEF\xBF\xBF", 3, 0xFFFF}, ReadCase{"\xF0\x90\x80\x80", 4, 0x10000},
                      ReadCase{"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
                      ReadCase{"\xE2\x82\xAC tail", 3, 0x20AC},
                      ReadCase{"\x80", 0, 0},                // a continuation on its own
                      ReadCase{"\xBF\x80", 0, 0},            //
                      ReadCase{"\xC0\x80", 0, 0},            // overlong
                      ReadCase{"\xC1\xBF", 0, 0},            // overlong
                      ReadCase{"\xE0\x9F\xBF", 0, 0},        // overlong
                      ReadCase{"\xF0\x8F\xBF\xBF", 0, 0},    // overlong
                      ReadCase{"\xED\xA0\x80", 0, 0},        // a surrogate
                      ReadCase{"\xED\xBF\xBF", 0, 0},        // a surrogate
                      ReadCase{"\xF4\x90\x80\x80", 0, 0},    // past U+10FFFF
                      ReadCase{"\xF5\x80\x80\x80", 0, 0},    //
                      ReadCase{"\xFF", 0, 0},                //
                      ReadCase{"\xE2\x82", 0, 0},            // cut short
                      ReadCase{"\xF0\x9F\x98", 0, 0},        // cut short
                      ReadCase{"\xE2\x82\x41", 0, 0},        // a third byte that continues nothing
                      ReadCase{"\xF0\x9F\x98\xC0", 0, 0}));  // a fourth one

// Every code point but the surrogates is written in its one well-formed form
// and read back from it; no other sequence of up to three bytes reads as
// anything but the form its code point is written in.
TEST(Utf8Test, EveryCodePointReadsBackAndNoOtherFormIsAccepted) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no well-formed UTF-8, so there is nothing that could be read back.
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        std::string bytes;
        appendUtf8(bytes, c);
        const Utf8Char read = readUtf8(bytes);
        ASSERT_EQ(read.length, bytes.size()) << std::hex << std::uint32_t{c};
        ASSERT_EQ(read.codePoint, c) << std::hex << std::uint32_t{c};
    }
    // First bytes below 0x80 are complete characters, which the loop above has covered already.
    for (int b0 = 0x80; b0 < 0x100; ++b0) {
        for (int b1 = 0; b1 < 0x100; ++b1) {
            // These four values lie just outside and just inside the range of continuation bytes,
            // 0x80 to 0xBF. Using them instead of all 256 keeps the loops at 128 * 256 * 4 =
            // 131072 sequences.
            for (const int b2 : {0x7F, 0x80, 0xBF, 0xC0}) {
                // The last byte is a valid continuation, so that a four-byte sequence can be
                // complete.
                const std::string bytes{static_cast<char>(b0), static_cast<char>(b1),
                                        static_cast<char>(b2), '\x80'};
                const Utf8Char read = readUtf8(bytes);
                // Rejecting a sequence is fine here; what has to be proved is that an accepted one
                // is in its proper form.
                if (read.length == 0) {
                    continue;
                }
                std::string again;
                // Writing the code point again gives its shortest form. If C0 80 were read as 0,
                // it would come back as the single byte 00 and differ from the two bytes that were
                // read.
                appendUtf8(again, read.codePoint);
                ASSERT_EQ(again, bytes.substr(0, read.length)) << std::hex << b0 << ' ' << b1;
                ASSERT_FALSE(read.codePoint >= 0xD800 && read.codePoint <= 0xDFFF);
            }
        }
    }
}

struct Utf16Case {
    std::string bytes;
    std::u16string units;
};

class Utf16FromUtf8Test : public ::testing::TestWithParam<Utf16Case> {};

// As the viewer shows a text: each byte that is not part of a well-formed
// sequence is one U+FFFD of its own.
TEST_P(Utf16FromUtf8Test, MakesEachInvalidByteOneReplacementCharacter) {
    EXPECT_EQ(utf16FromUtf8(GetParam().bytes), GetParam().units);
    // Only valid UTF-8 comes back as it was.
    EXPECT_EQ(isValidUtf8(GetParam().bytes), utf8FromUtf16(GetParam().units) == GetParam().bytes);
}

// A sequence that is cut short counts byte by byte: F0 9F 98 before "x" gives three replacements,
// not one. Some literals are split because a hex escape takes in every hex digit that follows, so
// the "b" after \xFF would become part of the number.
INSTANTIATE_TEST_SUITE_P(Cases, Utf16FromUtf8Test,
                         ::testing::Values(Utf16Case{"", u""},
                                           Utf16Case{"plain text, a bit longer than 8",
                                                     u"plain text, a bit longer than 8"},
                                           Utf16Case{"a\xFF"
                                                     "b",
                                                     u"a\uFFFDb"},
                                           Utf16Case{"\xE2\x82", u"\uFFFD\uFFFD"},
                                           Utf16Case{"\xF0\x9F\x98"
                                                     "x",
                                                     u"\uFFFD\uFFFD\uFFFDx"},
                                           Utf16Case{"\xC0\xAF", u"\uFFFD\uFFFD"},
                                           Utf16Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                                           Utf16Case{"\xF0\x9F\x98\x80", u"\U0001F600"},
                                           Utf16Case{"\xE2\x82\xAC\x80", u"\u20AC\uFFFD"},
                                           Utf16Case{"x\xEF\xBF\xBD", u"x\uFFFD"}));

struct Utf8Case {
    std::u16string units;
    std::string bytes;
};

class Utf8FromUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8FromUtf16Test, MakesEachUnpairedHalfOneReplacementCharacter) {
    EXPECT_EQ(utf8FromUtf16(GetParam().units), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8FromUtf16Test,
    ::testing::Values(Utf8Case{u"", ""}, Utf8Case{u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
                      Utf8Case{std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
                      Utf8Case{std::u16string{u'x', 0xD83D}, "x\xEF\xBF\xBD"},
                      Utf8Case{std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Utf8Case{std::u16string{0xD83D, u'y'}, "\xEF\xBF\xBDy"},
                      Utf8Case{u"\u2029", "\xE2\x80\xA9"}));

// The helpers read a text exactly as the viewer's steps do.
TEST(Utf8Test, AgreesWithThePaneStepByStep) {
    // Mixes well-formed sequences of one to four bytes with a stray byte, an overlong form,
    // cut-short sequences, a surrogate and a value past the last code point, so both readers must
    // also agree on where to go on after bad bytes.
    const std::string text =
        "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC0\x80\xE2\x82\xED\xA0\x80\xF4\x90\x80\x80"
        "\xF0\x9F\x98z";
    std::u16string steps;
    // The loop has no step of its own: it ends because each group reaches past the position where
    // it began.
    for (std::size_t at = 0; at < text.size();) {
        const TextGroup group = readGroup(text, at);
        appendUtf16(steps, group.codePoint);
        at = group.end;
    }
    EXPECT_EQ(utf16FromUtf8(text), steps);
}

struct AsciiCase {
    std::string bytes;
    std::size_t prefix;
};

class AsciiPrefixTest : public ::testing::TestWithParam<AsciiCase> {};

TEST_P(AsciiPrefixTest, StopsAtTheFirstByteFromHex80) {
    EXPECT_EQ(asciiPrefix(GetParam().bytes), GetParam().prefix);
    // A text is ASCII exactly when the prefix covers all of it, which makes the empty text ASCII
    // as well.
    EXPECT_EQ(isAscii(GetParam().bytes), GetParam().prefix == GetParam().bytes.size());
}

// Runs of 7, 8, 15 and 16 bytes lie on and beside multiples of eight, where a scan that takes
// eight bytes at a time would change its way of working. The zero byte inside the last case counts
// as ASCII and does not end the text.
INSTANTIATE_TEST_SUITE_P(Cases, AsciiPrefixTest,
                         ::testing::Values(AsciiCase{"", 0}, AsciiCase{"\x7F", 1},
                                           AsciiCase{"\x80", 0}, AsciiCase{"abcdefg\xC3", 7},
                                           AsciiCase{"abcdefgh\xC3", 8},
                                           AsciiCase{"abcdefghijklmnop", 16},
                                           AsciiCase{"abcdefghijklmno\xFFq", 15},
                                           AsciiCase{std::string("a\0b", 3) + "\xE2", 3}));

// One text with the results expected from both conversions, to LF and to CR LF.
struct LineEndCase {
    std::string text;
    std::string lf;
    std::string crLf;
};

class LineEndsTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEndsTest, ConvertsBreaksAndLeavesEveryOtherByte) {
    EXPECT_EQ(toLfLineEnds(GetParam().text), GetParam().lf);
    EXPECT_EQ(toCrLfLineEnds(GetParam().text), GetParam().crLf);
    std::string pieces;
    forEachLfPiece(GetParam().text, [&](std::string_view piece) { pieces.append(piece); });
    // Where the pieces are cut is left open; joined together they must equal the result of the
    // whole conversion.
    EXPECT_EQ(pieces, GetParam().lf);
}

// LF and CR LF are breaks, but a CR on its own is an ordinary byte. In "\r\r\n" the first CR
// therefore stays and the pair behind it becomes LF, giving "\r\n", so converting that result
// again would change it once more. Towards CR LF an existing pair is not doubled. The byte FF and
// the separator U+2028 (E2 80 A8) pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEndsTest,
    ::testing::Values(LineEndCase{"", "", ""}, LineEndCase{"abc", "abc", "abc"},
                      LineEndCase{"\n", "\n", "\r\n"}, LineEndCase{"\r\n", "\n", "\r\n"},
                      LineEndCase{"\r", "\r", "\r"}, LineEndCase{"\r\r\n", "\r\n", "\r\r\n"},
                      LineEndCase{"\n\n", "\n\n", "\r\n\r\n"},
                      LineEndCase{"\r\n\r\n", "\n\n", "\r\n\r\n"},
                      LineEndCase{"a\r\nb\rc\n\r\n", "a\nb\rc\n\n", "a\r\nb\rc\r\n\r\n"},
                      LineEndCase{"\n\r", "\n\r", "\r\n\r"},
                      LineEndCase{"x\xFF\n\xE2\x80\xA8", "x\xFF\n\xE2\x80\xA8",
                                  "x\xFF\r\n\xE2\x80\xA8"}));

}  // namespace
}  // namespace stashpad
