// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs of ASCII in bytes, found eight bytes at a time: the fast path of every
// reader of text, most of which is ASCII.

#include <cstddef>
#include <string_view>

namespace stashpad {

// The length of the run of ASCII bytes (below 0x80) at the start of `bytes`.
std::size_t asciiPrefix(std::string_view bytes);

inline bool isAscii(std::string_view bytes) {
    return asciiPrefix(bytes) == bytes.size();
}

}  // namespace stashpad
