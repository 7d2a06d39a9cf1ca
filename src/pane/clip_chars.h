// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A clip's bytes as the characters a screen reader is given, counted the way
// Qt's accessibility bridge counts them: in UTF-16 units, so that a
// character past U+FFFF is two. Each step of the text (see readGroup) is one
// character, as the viewer shows it: a line break (CR LF, LF, a lone CR,
// U+2028 or U+2029) is '\n', a byte that is not UTF-8 is U+FFFD, a control
// character is its picture, a tab stays a tab. The same offsets hold in edit
// mode, where the edit control counts its characters alike. No Qt.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pane/pane_text_map.h"

namespace stashpad {

// The character a screen reader gets for a step of the text.
char32_t readableChar(const TextGroup& group);
// The UTF-16 units of the readable text of bytes [from, to), both at the
// start of a step.
std::u16string readableUnits(std::string_view text, std::size_t from, std::size_t to);

// Where every BLOCK bytes of a text begin in characters, found in one pass,
// so that a byte offset and a character offset map onto each other by a
// look-up and a walk of at most one block. The text stays with its owner,
// who keeps it alive and unchanged while the index is used.
class CharIndex {
public:
    void build(std::string_view text);

    std::string_view text() const { return text_; }
    std::size_t charCount() const { return chars_; }
    // Both round down to the start of a step (a CR LF, a surrogate pair);
    // offsets past the end give the end.
    std::size_t charOffset(std::size_t byte) const;
    std::size_t byteOffset(std::size_t charOffset) const;

private:
    struct Mark {
        std::size_t byte;
        std::size_t chars;
    };
    static constexpr std::size_t BLOCK = 4096;

    std::string_view text_;
    std::vector<Mark> marks_;  // marks_[k].byte: the first step at or after k * BLOCK
    std::size_t chars_ = 0;
};

}  // namespace stashpad
