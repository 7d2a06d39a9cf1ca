// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/case_fold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/utf8.h"

namespace stashpad::history {
namespace {

// Code points first to last (every `stride`-th of them) fold to themselves
// plus `distance`.
struct FoldRun {
    char32_t first;
    char32_t last;
    std::int32_t distance;
    std::uint32_t stride;
};

constexpr FoldRun FOLD_RUNS[] = {
#include "history/case_fold_table.inc"
};

// The folding found in the runs.
char32_t foldByRuns(char32_t point) {
    const auto* run = std::upper_bound(std::begin(FOLD_RUNS), std::end(FOLD_RUNS), point,
                                       [](char32_t p, const FoldRun& r) { return p < r.first; });
    if (run == std::begin(FOLD_RUNS)) {
        return point;
    }
    --run;
    if (point > run->last || (point - run->first) % run->stride != 0) {
        return point;
    }
    return static_cast<char32_t>(static_cast<std::int32_t>(point) + run->distance);
}

// The two-byte sequences (Latin, Greek, Cyrillic and more) looked up at once.
constexpr char32_t DIRECT = 0x800;

const std::array<char32_t, DIRECT>& directFolds() {
    static const std::array<char32_t, DIRECT> table = [] {
        std::array<char32_t, DIRECT> made{};
        for (char32_t point = 0; point < DIRECT; ++point) {
            made[point] = point >= 'A' && point <= 'Z' ? point + ('a' - 'A') : foldByRuns(point);
        }
        return made;
    }();
    return table;
}

}  // namespace

char32_t foldCodePoint(char32_t point) {
    if (point < DIRECT) {
        return directFolds()[point];
    }
    return foldByRuns(point);
}

// Eight ASCII bytes at a time where it can: a byte in 'A'..'Z' gains 0x20.
void foldInto(std::string_view text, std::string& out) {
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    const std::size_t start = out.size();
    // A folded character is at most half as long again (2 bytes become 3).
    out.resize(start + text.size() + text.size() / 2 + 4);
    char* to = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const std::array<char32_t, DIRECT>& direct = directFolds();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & HIGH) == 0) {
                const std::uint64_t fromA = word + 0x3F3F3F3F3F3F3F3Full;  // high bit: >= 'A'
                const std::uint64_t pastZ = word + 0x2525252525252525ull;  // high bit: > 'Z'
                word |= (fromA & ~pastZ & HIGH) >> 2;
                std::memcpy(to, &word, 8);
                to += 8;
                p += 8;
                continue;
            }
        }
        const unsigned char byte = *p;
        if (byte < 0x80) {
            *to++ = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
            ++p;
            continue;
        }
        const Utf8Char read = readUtf8(
            std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)));
        if (read.length == 0) {
            *to++ = static_cast<char>(byte);
            ++p;
            continue;
        }
        const char32_t point = read.codePoint;
        to += encodeUtf8(point < DIRECT ? direct[point] : foldByRuns(point), to);
        p += read.length;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

std::string folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    foldInto(text, out);
    return out;
}

// For needles of two bytes or more, 16 places at a time are tested on the
// needle's first and last bytes before the rest is compared.
const char* findBytes(std::string_view bytes, std::string_view needle) {
    const char* at = bytes.data();
    std::size_t left = bytes.size();
#if defined(__SSE2__)
    const std::size_t last = needle.size() - 1;
    if (last > 0) {
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i final = _mm_set1_epi8(needle[last]);
        while (left >= last + 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
            while (mask != 0) {
                const int place = __builtin_ctz(mask);
                if (std::memcmp(at + place + 1, needle.data() + 1, last - 1) == 0) {
                    return at + place;
                }
                mask &= mask - 1;
            }
            at += 16;
            left -= 16;
        }
    }
#endif
    return static_cast<const char*>(::memmem(at, left, needle.data(), needle.size()));
}

bool holdsFolded(std::string_view text, std::string_view needle, std::string& buffer) {
    if (text.size() <= FOLD_PIECE) {
        buffer.clear();
        foldInto(text, buffer);
        return findBytes(buffer, needle) != nullptr;
    }
    // Each piece is searched together with the end of the one before it.
    std::string window;
    bool found = false;
    forEachFoldedPiece(text, buffer, [&](std::string_view piece) {
        window.append(piece);
        found = findBytes(window, needle) != nullptr;
        const std::size_t keep = std::min(window.size(), needle.size() - 1);
        window.erase(0, window.size() - keep);
        return !found;
    });
    return found;
}

bool FoldedFinder::feed(std::string_view raw) {
    carry_.append(raw);
    std::size_t cut = carry_.size() < 3 ? 0 : carry_.size() - 3;
    for (int i = 0;
         i < 3 && cut < carry_.size() && (static_cast<unsigned char>(carry_[cut]) & 0xC0) == 0x80;
         ++i) {
        ++cut;
    }
    search(cut);
    return !found_;
}

bool FoldedFinder::finish() {
    search(carry_.size());
    return found_;
}

// Folds and searches the first `cut` bytes waiting; the window keeps the end
// of what was searched, so that a match across pieces is found.
void FoldedFinder::search(std::size_t cut) {
    if (found_ || cut == 0) {
        return;
    }
    folded_.clear();
    foldInto(std::string_view(carry_).substr(0, cut), folded_);
    carry_.erase(0, cut);
    window_.append(folded_);
    found_ = findBytes(window_, needle_) != nullptr;
    const std::size_t keep = std::min(window_.size(), needle_.size() - 1);
    window_.erase(0, window_.size() - keep);
}

}  // namespace stashpad::history
