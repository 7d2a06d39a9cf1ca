// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stashpad::history {

// The search index: a signature of each entry's case-folded text, 1344 bits:
// one bit per byte value that occurs (exact), and a one-hash Bloom filter of
// its byte trigrams. A filter's bytes and trigrams select the candidates,
// which are then checked against the text itself. The signatures are stored
// sliced: one row per block of 32 entries (by their place in the recency
// order) holding, for each signature bit, a 32-bit word of one bit per entry.
// A search reads the rows newest first and ANDs a handful of words per row;
// recording one text rewrites one row.
//
// Why not FTS5: a trigram index with detail=none took 0.73x the texts' size
// on 100,000 texts of 1 KB (the whole file 1.97x), is unbounded on texts of
// many distinct trigrams (hashes, base64), and cannot serve filters of one or
// two characters. This index costs a fixed 168 bytes per entry.
inline constexpr std::size_t BLOCK_ENTRIES = 32;
inline constexpr std::size_t BYTE_BITS = 256;
inline constexpr std::size_t TRIGRAM_BITS = 1088;
inline constexpr std::size_t SIGNATURE_BITS = BYTE_BITS + TRIGRAM_BITS;
// A stored row: each bit's word, little-endian.
inline constexpr std::size_t BLOCK_BYTES = SIGNATURE_BITS * sizeof(std::uint32_t);

using Signature = std::array<bool, SIGNATURE_BITS>;
// A block's words, one per signature bit.
using BlockWords = std::vector<std::uint32_t>;

// The signature of a text (folded here, in pieces).
Signature signatureOf(std::string_view text);
// The signature bits every entry that holds the folded filter has.
std::vector<std::size_t> queryBits(std::string_view foldedFilter);

// The block of the entry at place `seq`, and its slot in it.
inline std::int64_t blockOf(std::int64_t seq) {
    return seq / static_cast<std::int64_t>(BLOCK_ENTRIES);
}
inline std::uint32_t slotBit(std::int64_t seq) {
    return 1u << (seq % static_cast<std::int64_t>(BLOCK_ENTRIES));
}
// Sets the signature of the entry at place `seq` in its block's words, or
// clears every bit of it.
void markEntry(BlockWords& words, std::int64_t seq, const Signature& signature);
void clearEntry(BlockWords& words, std::int64_t seq);

// A stored row as words; all zero when it is not a block's size.
BlockWords wordsOf(std::string_view row);
std::string rowOf(const BlockWords& words);
// The slots of a stored row whose entries have every one of `bits`; none
// when the row is not a block's size.
std::uint32_t candidateSlots(std::string_view row, const std::vector<std::size_t>& bits);

}  // namespace stashpad::history
