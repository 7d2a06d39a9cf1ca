// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stashpad::history {

// Case folding for the history's search: ASCII letters, and Unicode simple
// case folding of each well-formed UTF-8 sequence; any other byte stays as
// it is and matches only itself.

// Texts are folded and searched in pieces of this size, so that a text of
// 100 MB needs no second copy of itself.
inline constexpr std::size_t FOLD_PIECE = 64 * 1024;

// The simple case folding of a code point (itself when it has none).
char32_t foldCodePoint(char32_t point);

// Appends the folded form of `text` to `out`.
void foldInto(std::string_view text, std::string& out);
std::string folded(std::string_view text);

// Calls `piece(foldedBytes)` for the text's folded form in consecutive
// pieces, until it returns false. A piece ends before a byte that starts a
// character, so folding piece by piece gives the bytes folding the whole
// would (a well-formed sequence has at most three continuation bytes).
template <class Piece>
void forEachFoldedPiece(std::string_view text, std::string& buffer, Piece&& piece) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.size() - start > FOLD_PIECE ? start + FOLD_PIECE : text.size();
        for (int i = 0;
             i < 3 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
             ++i) {
            ++end;
        }
        buffer.clear();
        foldInto(text.substr(start, end - start), buffer);
        if (!piece(std::string_view(buffer))) {
            return;
        }
        start = end;
    }
}

// Where `needle` (not empty) first occurs in `bytes`; null when nowhere.
const char* findBytes(std::string_view bytes, std::string_view needle);

// True when the folded text holds `needle` (already folded, not empty).
// `buffer` is scratch room, kept between calls.
bool holdsFolded(std::string_view text, std::string_view needle, std::string& buffer);

// Looks for a folded needle (not empty) in a text given in raw pieces of any
// size, folding each piece as it comes: the text is never whole in memory.
// A piece is folded up to a byte that starts a character, by the rule of
// forEachFoldedPiece; the rest waits for the next piece.
class FoldedFinder {
public:
    explicit FoldedFinder(std::string_view needle) : needle_(needle) {}

    // False once the needle was found: nothing more is needed.
    bool feed(std::string_view raw);
    // The text has ended: true when it holds the needle.
    bool finish();

private:
    void search(std::size_t cut);

    std::string_view needle_;
    std::string carry_;
    std::string folded_;
    std::string window_;
    bool found_ = false;
};

}  // namespace stashpad::history
