// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/signature_index.h"

#include <cstring>

#include "history/case_fold.h"
#include "history/little_endian.h"

namespace stashpad::history {
namespace {

// The trigram bits lie behind the BYTE_BITS bits for single bytes. Multiplying the 32-bit hash by
// TRIGRAM_BITS and keeping the upper half scales it to 0..TRIGRAM_BITS - 1: a hash of 0x80000000
// lands in the middle. Different trigrams can share a bit.
std::size_t trigramBit(unsigned char a, unsigned char b, unsigned char c) {
    const std::uint32_t key =
        a | (static_cast<std::uint32_t>(b) << 8) | (static_cast<std::uint32_t>(c) << 16);
    const std::uint32_t hash = key * 0x9E3779B1u;
    return BYTE_BITS +
           static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * TRIGRAM_BITS) >> 32);
}

// Adds folded bytes to a signature; `last` carries the two bytes before them.
void addToSignature(Signature& signature, std::string_view bytes, std::string& last) {
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        signature[byte] = true;
        // For "abcd" the first trigram, "abc", is set at 'c' and "bcd" at 'd'; fewer than three
        // bytes set byte bits only.
        if (last.size() == 2) {
            signature[trigramBit(static_cast<unsigned char>(last[0]),
                                 static_cast<unsigned char>(last[1]), byte)] = true;
            last[0] = last[1];
            last[1] = ch;
        } else {
            last += ch;
        }
    }
}

}  // namespace

Signature signatureOf(std::string_view text) {
    Signature signature{};
    std::string buffer;
    std::string last;
    // `last` lives outside the callback, so trigrams that span two pieces are set as well.
    forEachFoldedPiece(text, buffer, [&](std::string_view piece) {
        addToSignature(signature, piece, last);
        return true;
    });
    return signature;
}

// The filter must be folded already. It goes through the same function as the texts, so a text
// that holds it has all of these bits.
std::vector<std::size_t> queryBits(std::string_view foldedFilter) {
    Signature signature{};
    std::string last;
    addToSignature(signature, foldedFilter, last);
    std::vector<std::size_t> bits;
    for (std::size_t bit = 0; bit < SIGNATURE_BITS; ++bit) {
        if (signature[bit]) {
            bits.push_back(bit);
        }
    }
    return bits;
}

// This only adds marks; those of an earlier entry in the same slot stay until clearEntry removes
// them.
void markEntry(BlockWords& words, std::int64_t seq, const Signature& signature) {
    const std::uint32_t mark = slotBit(seq);
    for (std::size_t bit = 0; bit < SIGNATURE_BITS; ++bit) {
        if (signature[bit]) {
            words[bit] |= mark;
        }
    }
}

void clearEntry(BlockWords& words, std::int64_t seq) {
    const std::uint32_t keep = ~slotBit(seq);
    for (auto& word : words) {
        word &= keep;
    }
}

BlockWords wordsOf(std::string_view row) {
    BlockWords words(SIGNATURE_BITS, 0);
    // A row of any other size is read as a block without entries.
    if (row.size() == BLOCK_BYTES) {
        for (std::size_t i = 0; i < SIGNATURE_BITS; ++i) {
            words[i] = loadLittle32(row.data() + i * 4);
        }
    }
    return words;
}

std::string rowOf(const BlockWords& words) {
    std::string row(BLOCK_BYTES, '\0');
    for (std::size_t i = 0; i < SIGNATURE_BITS; ++i) {
        storeLittle32(words[i], row.data() + i * 4);
    }
    return row;
}

std::uint32_t candidateSlots(std::string_view row, const std::vector<std::size_t>& bits) {
    if (row.size() != BLOCK_BYTES) {
        return 0;
    }
    // Each bit removes the slots that lack it, so an empty list leaves all 32. A slot that remains
    // is only a candidate, since its bits may come from other trigrams or from scattered places in
    // the text.
    std::uint32_t mask = ~0u;
    for (const std::size_t bit : bits) {
        mask &= loadLittle32(row.data() + bit * 4);
    }
    return mask;
}

}  // namespace stashpad::history
