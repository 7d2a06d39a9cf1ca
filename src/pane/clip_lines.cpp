// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/clip_lines.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace stashpad {
namespace {

// Finds where the lines of a text begin and answers questions from that table. build sweeps the
// bytes once and hands each line start to add, which stores its low 32 bits and notes in `wraps_`
// when the starts pass another 4 GiB. lineStart joins the two halves again, and the other look-ups
// go through it. build has to run first, on bytes that stay in place, because lineEnd reads the
// text again to see which break a line has.
std::size_t find(std::string_view text, char c, std::size_t from) {
    if (from >= text.size()) {
        return text.size();
    }
    const void* hit = std::memchr(text.data() + from, c, text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
               : text.size();
}

}  // namespace

void LineIndex::add(std::size_t start) {
    // A start of 0x100000005 with `wraps_` empty stores this line's index there and 5 in `low_`; a
    // line longer than 4 GiB can store its successor's index more than once.
    while ((start >> 32) > wraps_.size()) {
        wraps_.push_back(low_.size());
    }
    low_.push_back(static_cast<std::uint32_t>(start));
}

// Three searches for the bytes a break can begin with, each run on from its
// last hit, keep the pass at the speed of memchr.
void LineIndex::build(std::string_view text) {
    text_ = text;
    low_.clear();
    wraps_.clear();
    low_.reserve(text.size() / 32 + 1);
    // Even an empty text has one line.
    add(0);
    const std::size_t n = text.size();
    std::size_t lf = find(text, '\n', 0);
    std::size_t cr = find(text, '\r', 0);
    std::size_t e2 = find(text, '\xE2', 0);
    for (;;) {
        const std::size_t at = std::min({lf, cr, e2});
        if (at == n) {
            break;
        }
        if (at == lf) {
            add(at + 1);
            lf = find(text, '\n', at + 1);
        } else if (at == cr) {
            const std::size_t next = at + 1 < n && text[at + 1] == '\n' ? at + 2 : at + 1;
            add(next);
            cr = find(text, '\r', at + 1);
            // The LF of a CR LF is used up here; left as the next hit, it would add a second line
            // for the same break.
            if (next == at + 2) {
                lf = find(text, '\n', next);
            }
        } else {
            // U+2028 and U+2029: E2 80 A8 and E2 80 A9.
            const bool separator = at + 2 < n && text[at + 1] == '\x80' &&
                                   (text[at + 2] == '\xA8' || text[at + 2] == '\xA9');
            if (separator) {
                add(at + 3);
            }
            e2 = find(text, '\xE2', at + 1);
        }
    }
}

std::size_t LineIndex::lineStart(std::size_t line) const {
    // Counts the wraps at or before this line, which gives the upper half of its offset.
    const auto wrap = static_cast<std::size_t>(
        std::upper_bound(wraps_.begin(), wraps_.end(), line) - wraps_.begin());
    return (wrap << 32) | low_[line];
}

std::size_t LineIndex::lineEnd(std::size_t line) const {
    if (line + 1 >= lineCount()) {
        return text_.size();
    }
    const std::size_t next = lineStart(line + 1);
    // CR LF is tested first, or its LF would match alone below and leave the CR in the line: in
    // "ab\r\ncd" the next start is 4 and the end 2.
    if (next >= 2 && text_[next - 2] == '\r' && text_[next - 1] == '\n') {
        return next - 2;
    }
    if (text_[next - 1] == '\n' || text_[next - 1] == '\r') {
        return next - 1;
    }
    return next - 3;  // U+2028 or U+2029
}

// Binary search for the last line that starts at or before `byte`; a byte past the end gives the
// last line.
std::size_t LineIndex::lineOf(std::size_t byte) const {
    std::size_t low = 0;
    std::size_t high = lineCount();  // the answer lies in [low, high)
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (lineStart(mid) <= byte) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return low;
}

std::vector<std::size_t> LineIndex::longestLines(std::size_t count) const {
    std::vector<std::pair<std::size_t, std::size_t>> best;  // length, line
    for (std::size_t line = 0; line < lineCount(); ++line) {
        const std::size_t start = lineStart(line);
        const std::size_t end = line + 1 < lineCount() ? lineStart(line + 1) : text_.size();
        const std::size_t length = end - start;
        // The length is in bytes and includes the break. Once the list is full, a line has to be
        // longer than the shortest one kept to get in.
        if (best.size() < count || length > best.back().first) {
            best.emplace_back(length, line);
            std::sort(best.begin(), best.end(), std::greater<>());
            if (best.size() > count) {
                best.pop_back();
            }
        }
    }
    std::vector<std::size_t> lines;
    lines.reserve(best.size());
    for (const auto& [length, line] : best) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace stashpad
