// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/entry_text.h"

#include <algorithm>

#include "history/case_fold.h"
#include "history/little_endian.h"
#include "text/utf8.h"

namespace stashpad::history {
namespace {

// An empty line counts as blank too.
bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

std::int64_t textHash(std::string_view text) {
    constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;
    // The size goes into the seed because the tail is padded with zero bits: without it, "a" and
    // "a" followed by a zero byte would hash alike. The hashes are stored, so a change to a
    // constant or step here would make them disagree with new ones.
    std::uint64_t hash = 0xCBF29CE484222325ull ^ text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const std::uint64_t word = loadLittle64(text.data() + i);
        hash = (hash ^ word) * MULTIPLIER;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = 0;
    for (std::size_t shift = 0; i < text.size(); ++i, shift += 8) {
        tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << shift;
    }
    hash = (hash ^ tail) * MULTIPLIER;
    hash ^= hash >> 32;
    hash *= MULTIPLIER;
    hash ^= hash >> 29;
    // The upper half is taken as a signed number, so the result can be negative: 0xFFFFFFFF
    // becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(hash >> 32));
}

std::string firstLineOf(std::string_view text, std::size_t maxChars) {
    std::string_view line;
    std::size_t start = 0;
    while (start < text.size()) {
        // "\r\n" needs no special case: the empty line between the two bytes is blank and is
        // skipped.
        const std::size_t end = text.find_first_of("\r\n", start);
        line =
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        if (!isBlank(line)) {
            break;
        }
        // Without this reset, a text of blank lines alone would return its last one instead of
        // nothing.
        line = {};
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const auto* end = p + line.size();
    std::size_t chars = 0;
    while (p < end && chars < maxChars) {
        const std::size_t length = readUtf8(std::string_view(reinterpret_cast<const char*>(p),
                                                             static_cast<std::size_t>(end - p)))
                                       .length;
        // A length of 0 means no well-formed sequence starts here; stepping one byte keeps the
        // loop moving and counts that byte as a character.
        p += length == 0 ? 1 : length;
        ++chars;
    }
    return std::string(line.substr(
        0, static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(line.data()))));
}

}  // namespace stashpad::history
