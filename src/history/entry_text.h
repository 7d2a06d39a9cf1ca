// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace stashpad::history {

// A stable hash of the bytes (it is stored): 8 bytes at a time, multiplied
// and mixed, kept to 32 bits, which SQLite stores in 4 bytes. An equal hash
// is only a hint: the texts are then compared.
std::int64_t textHash(std::string_view text);

// The first line that is not blank (spaces and tabs only), cut to
// `maxChars` characters (a well-formed UTF-8 sequence or any other byte
// each count as one).
std::string firstLineOf(std::string_view text, std::size_t maxChars);

}  // namespace stashpad::history
