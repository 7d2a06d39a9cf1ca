// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/clip_chars.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace stashpad {
namespace {

unsigned unitsOf(char32_t c) {
    return c >= 0x10000 ? 2u : 1u;
}

// The bytes of a word of ASCII that equal `c`, as their top bits.
std::uint64_t bytesEqual(std::uint64_t word, unsigned char c) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = word ^ (0x0101010101010101ULL * c);
    return ~(((x & low7) + low7) | x) & 0x8080808080808080ULL;
}

// Counts the characters of the steps from `from` (the start of a step) up to
// `to`; returns the count and sets `end` to the start of the step that
// reaches or passes `to`. Words of plain ASCII are counted eight bytes at a
// time: a byte is a character, but for the LF of a CR LF.
std::size_t countChars(std::string_view text, std::size_t from, std::size_t to, std::size_t* end) {
    const std::size_t size = text.size();
    to = std::min(to, size);
    std::size_t chars = 0;
    std::size_t at = from;
    bool afterCr = false;  // the byte before `at` is a CR counted already
    while (at < to) {
        if constexpr (std::endian::native == std::endian::little) {
            if (at + 8 <= to) {
                std::uint64_t word;
                std::memcpy(&word, text.data() + at, 8);
                if ((word & 0x8080808080808080ULL) == 0) {
                    const std::uint64_t crs = bytesEqual(word, '\r');
                    const std::uint64_t pairs =
                        bytesEqual(word, '\n') & ((crs << 8) | (afterCr ? 0x80u : 0u));
                    chars += 8 - static_cast<std::size_t>(std::popcount(pairs));
                    afterCr = (crs >> 63) != 0;
                    at += 8;
                    continue;
                }
            }
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\n' && afterCr) {
            ++at;  // the rest of a CR LF
        } else if (c < 0x80) {
            ++chars;
            ++at;
            if (c == '\r' && at < size && text[at] == '\n') {
                ++at;
            }
        } else {
            const TextGroup group = readGroup(text, at);
            chars += unitsOf(readableChar(group));
            at = group.end;
        }
        afterCr = false;
    }
    if (afterCr && at < size && text[at] == '\n') {
        ++at;
    }
    *end = at;
    return chars;
}

}  // namespace

char32_t readableChar(const TextGroup& group) {
    const char32_t c = group.codePoint;
    switch (group.kind) {
        case TextGroup::Kind::Break:
            return U'\n';
        case TextGroup::Kind::Invalid:
            return REPLACEMENT_CHARACTER;
        case TextGroup::Kind::Char:
            break;
    }
    if (c == 0x2028 || c == 0x2029) {
        return U'\n';
    }
    if (c < 0x20 && c != '\t') {
        return 0x2400 + c;
    }
    return c == 0x7F ? char32_t{0x2421} : c;
}

std::u16string readableUnits(std::string_view text, std::size_t from, std::size_t to) {
    std::u16string out;
    to = std::min(to, text.size());
    out.reserve(to > from ? to - from : 0);
    for (std::size_t at = from; at < to;) {
        const TextGroup group = readGroup(text, at);
        appendUtf16(out, readableChar(group));
        at = group.end;
    }
    return out;
}

void CharIndex::build(std::string_view text) {
    text_ = text;
    marks_.clear();
    marks_.reserve(text.size() / BLOCK + 1);
    marks_.push_back({0, 0});
    std::size_t at = 0;
    std::size_t chars = 0;
    while (at < text.size()) {
        std::size_t end = 0;
        chars += countChars(text, at, marks_.size() * BLOCK, &end);
        at = end;
        if (at < text.size()) {
            marks_.push_back({at, chars});
        }
    }
    chars_ = chars;
}

std::size_t CharIndex::charOffset(std::size_t byte) const {
    if (byte >= text_.size()) {
        return chars_;
    }
    byte = groupStart(text_, byte);
    std::size_t block = std::min(byte / BLOCK, marks_.size() - 1);
    while (block > 0 && marks_[block].byte > byte) {
        --block;
    }
    std::size_t end = 0;
    return marks_[block].chars + countChars(text_, marks_[block].byte, byte, &end);
}

std::size_t CharIndex::byteOffset(std::size_t charOffset) const {
    if (charOffset >= chars_) {
        return text_.size();
    }
    auto mark = std::upper_bound(marks_.begin(), marks_.end(), charOffset,
                                 [](std::size_t c, const Mark& m) { return c < m.chars; });
    --mark;
    std::size_t chars = mark->chars;
    std::size_t at = mark->byte;
    while (at < text_.size()) {
        const TextGroup group = readGroup(text_, at);
        chars += unitsOf(readableChar(group));
        if (chars > charOffset) {
            break;
        }
        at = group.end;
    }
    return at;
}

}  // namespace stashpad
