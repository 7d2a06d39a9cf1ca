// SPDX-License-Identifier: GPL-3.0-or-later
// The history's search logic without a database: case folding (whole, in
// pieces, and streamed in pieces of any size), the signature index's
// promise that every text holding a filter is a candidate, and the stored
// hash and first line.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/case_fold.h"
#include "history/entry_text.h"
#include "history/signature_index.h"

namespace stashpad::history {
namespace {

// Holds the search code against plain std::string searches on the same text. The folding cases fix
// the result for chosen bytes; random texts then check that folding in pieces, searching with
// holdsFolded() and feeding a FoldedFinder in chunks agree with folding the text whole. The
// signature test marks one entry per text, turns the words into a row and asks it for candidates,
// with holdsFolded() as the judge. Needles and filters are taken from folded text, while the texts
// searched are not folded. The generators have fixed seeds, so a failing run can be repeated.
TEST(CaseFoldTest, FoldsLettersAndLeavesOtherBytesAsTheyAre) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The first text has 19 bytes, two groups of eight and three left over; @, [, ` and { are the
    // neighbours of the letters in ASCII and must not change. Folding can alter the length:
    // capital sharp s goes from three bytes to two, so offsets in the folded text need not fit the
    // source.
    const std::vector<Case> cases = {
        {"ASCII, eight at a time and alone", "Hello WORLD, Zz@[`{", "hello world, zz@[`{"},
        {"Latin-1", "\xC3\x80\xC3\x89\xC3\x9E", "\xC3\xA0\xC3\xA9\xC3\xBE"},
        {"micro sign to Greek mu", "\xC2\xB5", "\xCE\xBC"},
        {"Greek final sigma", "\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83"},
        {"Cyrillic", "\xD0\x96\xD0\xAF", "\xD0\xB6\xD1\x8F"},
        {"three bytes: fullwidth A", "\xEF\xBC\xA1", "\xEF\xBD\x81"},
        {"four bytes: Deseret", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"capital sharp s to sharp s (simple folding)", "\xE1\xBA\x9E", "\xC3\x9F"},
        {"invalid bytes stay", "\xFF\xC0\xAF\x80", "\xFF\xC0\xAF\x80"},
        {"a sequence cut short stays", "A\xD0", "a\xD0"},
        {"an encoded surrogate stays", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"a NUL is a byte", std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folded(c.text), c.expected);
    }
}

// Texts of letters of one, two, three and four bytes and invalid bytes.
std::string randomText(std::mt19937& random, std::size_t size) {
    // The last three parts are invalid by themselves, but "\xE2\x82" followed by "\x80" makes a
    // whole character, so a sequence can also form where two parts meet.
    static const std::vector<std::string> parts = {"a",
                                                   "Q",
                                                   " ",
                                                   "\r\n",
                                                   "\xC3\x89",
                                                   "\xCE\xA3",
                                                   "\xE1\xBA\x9E",
                                                   "\xF0\x90\x90\x80",
                                                   "\xFF",
                                                   "\x80",
                                                   "\xE2\x82"};
    std::string text;
    while (text.size() < size) {
        text += parts[random() % parts.size()];
    }
    return text;
}

TEST(CaseFoldTest, PiecesAndStreamsFoldAsTheWholeDoes) {
    std::mt19937 random(7);
    for (const std::size_t size : {FOLD_PIECE - 2, FOLD_PIECE * 2 + 1, FOLD_PIECE * 3 + 5}) {
        SCOPED_TRACE(size);
        const std::string text = randomText(random, size);
        const std::string whole = folded(text);
        std::string joined;
        std::string buffer;
        forEachFoldedPiece(text, buffer, [&](std::string_view piece) {
            joined.append(piece);
            return true;
        });
        EXPECT_TRUE(joined == whole);
        // A needle taken from anywhere in the folded text, also across the
        // places where pieces meet, is found by every way of searching.
        for (int trial = 0; trial < 20; ++trial) {
            // The first three needles start three bytes before a multiple of FOLD_PIECE and so lie
            // across it, unless the text is too short; the others are random. The min moves a
            // start too near the end back, so that the needle has its eight bytes. It may begin
            // inside a character.
            const std::size_t at =
                trial < 3 ? FOLD_PIECE * (trial + 1) - 3 : random() % whole.size();
            const std::string needle = whole.substr(std::min(at, whole.size() - 8), 8);
            const bool expected = whole.find(needle) != std::string::npos;
            ASSERT_TRUE(expected);
            EXPECT_TRUE(holdsFolded(text, needle, buffer));
            for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
                FoldedFinder finder(needle);
                for (std::size_t start = 0; start < text.size(); start += piece) {
                    // false means the finder needs no more text. finish() must still report the
                    // match after such an early stop.
                    if (!finder.feed(std::string_view(text).substr(start, piece))) {
                        break;
                    }
                }
                EXPECT_TRUE(finder.finish()) << "pieces of " << piece;
            }
        }
        // None of the parts holds a z, and none folds to one, so this needle cannot occur.
        FoldedFinder absent("zzzz");
        absent.feed(text);
        EXPECT_FALSE(absent.finish());
        EXPECT_FALSE(holdsFolded(text, "zzzz", buffer));
    }
}

TEST(CaseFoldTest, FindBytesAgreesWithAPlainSearch) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 2000; ++trial) {
        // Three letters and short needles make repeats and near matches common. The text may be
        // empty, the needle not.
        std::string bytes(random() % 80, 'a');
        for (char& c : bytes) {
            c = static_cast<char>('a' + random() % 3);
        }
        std::string needle(1 + random() % 5, 'a');
        for (char& c : needle) {
            c = static_cast<char>('a' + random() % 3);
        }
        const char* found = findBytes(bytes, needle);
        const std::size_t expected = bytes.find(needle);
        ASSERT_EQ(
            found == nullptr ? std::string::npos : static_cast<std::size_t>(found - bytes.data()),
            expected)
            << bytes << " / " << needle;
    }
}

TEST(SignatureIndexTest, EveryTextHoldingTheFilterIsACandidate) {
    std::mt19937 random(3);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < BLOCK_ENTRIES; ++i) {
        // The size is at least one, so the folded text is not empty and its size can be used as a
        // divisor below.
        texts.push_back(randomText(random, 1 + random() % 300));
    }
    BlockWords words(SIGNATURE_BITS, 0);
    for (std::size_t seq = 0; seq < texts.size(); ++seq) {
        markEntry(words, static_cast<std::int64_t>(seq), signatureOf(texts[seq]));
    }
    const std::string row = rowOf(words);
    ASSERT_EQ(row.size(), BLOCK_BYTES);
    EXPECT_EQ(wordsOf(row), words);
    for (int trial = 0; trial < 200; ++trial) {
        const std::string& source = texts[random() % texts.size()];
        const std::string whole = folded(source);
        const std::size_t length = 1 + random() % 6;
        const std::string filter = whole.substr(random() % whole.size(), length);
        const std::uint32_t slots = candidateSlots(row, queryBits(filter));
        std::string buffer;
        for (std::size_t seq = 0; seq < texts.size(); ++seq) {
            // Just one direction is checked. A text without the filter may be a candidate as well,
            // which costs a needless look at it; a text with the filter that is no candidate would
            // be missing from the results.
            if (holdsFolded(texts[seq], filter, buffer)) {
                EXPECT_TRUE(slots & slotBit(static_cast<std::int64_t>(seq))) << filter;
            }
        }
    }
    // A cleared entry is no candidate for anything; a row of another size
    // gives none.
    const std::vector<std::size_t> fifth = queryBits(folded(texts[5]).substr(0, 3));
    // Entry 5 has to be a candidate first, or the check after clearEntry() would prove nothing.
    ASSERT_NE(candidateSlots(row, fifth) & slotBit(5), 0u);
    clearEntry(words, 5);
    EXPECT_EQ(candidateSlots(rowOf(words), fifth) & slotBit(5), 0u);
    // With no bits asked for, no signature can rule an entry out, so the 0 comes from the row
    // being one byte short.
    EXPECT_EQ(candidateSlots(row.substr(1), {}), 0u);
    EXPECT_EQ(wordsOf("short"), BlockWords(SIGNATURE_BITS, 0));
}

// The hash is stored in every history file: these values must never change.
TEST(EntryTextTest, TheStoredHashStaysAsFilesHoldIt) {
    EXPECT_EQ(textHash(""), -2046588479);
    EXPECT_EQ(textHash("a"), 845295839);
    EXPECT_EQ(textHash("hello, world"), 653687196);
    EXPECT_EQ(textHash(std::string("0123456789abcdef\xff\0z", 19)), 933662315);
}

TEST(EntryTextTest, TheFirstLineIsTheFirstThatIsNotBlank) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t most;
        std::string expected;
    };
    // `most` counts characters, not bytes: two of the three accented letters make four bytes.
    // Blank lines are skipped whole, but the spaces around x on the line that is kept stay.
    const std::vector<Case> cases = {
        {"one line", "only", 200, "only"},
        {"blank lines before", " \t\r\n\n  x  \nnext", 200, "  x  "},
        {"all blank", " \n\t\r\n", 200, ""},
        {"cut by characters", "\xC3\x89\xC3\x89\xC3\x89", 2, "\xC3\x89\xC3\x89"},
        {"an invalid byte counts as one", "\xFF\xFF\xFF", 2, "\xFF\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstLineOf(c.text, c.most), c.expected);
    }
}

}  // namespace
}  // namespace stashpad::history
