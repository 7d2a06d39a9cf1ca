// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The lines of a clip's bytes, found in one pass, so that a view can go to
// any line of a text of any size at once. No Qt.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace stashpad {

// Where each line begins. A line ends at CR LF, LF, a lone CR, U+2028 or
// U+2029 (what the edit control also shows as a line break); a text has one
// line more than it has breaks. The text itself stays with its owner, who
// keeps it alive and unchanged while the index is used.
class LineIndex {
public:
    void build(std::string_view text);

    std::string_view text() const { return text_; }
    std::size_t lineCount() const { return low_.size(); }
    std::size_t lineStart(std::size_t line) const;
    // The end of a line's text, before its break.
    std::size_t lineEnd(std::size_t line) const;
    // The line that holds `byte`; a break belongs to the line it ends.
    std::size_t lineOf(std::size_t byte) const;
    // The `count` longest lines, longest first.
    std::vector<std::size_t> longestLines(std::size_t count) const;

private:
    void add(std::size_t start);

    std::string_view text_;
    // Line starts as 32-bit offsets; `wraps_` holds the first line of each
    // further 4 GiB, so that larger texts need no wider table.
    std::vector<std::uint32_t> low_;
    std::vector<std::size_t> wraps_;
};

}  // namespace stashpad
