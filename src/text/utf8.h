// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// UTF-8 read strictly (Unicode's well-formed sequences only: no overlong
// form, no surrogate, nothing past U+10FFFF), written, and turned into UTF-16
// and back. Where bytes are not UTF-8, each such byte on its own is one
// character, U+FFFD, and reading goes on at the next byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace stashpad {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// A character read from UTF-8: its bytes and its code point. `length` is 0
// where the bytes begin no well-formed sequence.
struct Utf8Char {
    std::size_t length;
    char32_t codePoint;
};

// The character at the start of `bytes` (length 0 for an empty view).
inline Utf8Char readUtf8(std::string_view bytes) {
    if (bytes.empty()) {
        return {0, 0};
    }
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        return {1, lead};
    }
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return {0, 0};
    }
    if (bytes.size() < length) {
        return {0, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = at(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return {0, 0};
        }
        value = (value << 6) | (next & 0x3F);
    }
    return {length, value};
}

// Writes the UTF-8 form of `c` (at most U+10FFFF) to `out`, which has room
// for four bytes; returns its length.
inline std::size_t encodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

inline void appendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, encodeUtf8(c, bytes));
}

// Whether all of `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

inline bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

inline bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Appends `c` as one UTF-16 unit, or as a pair past U+FFFF.
inline void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Bytes as UTF-16: each byte that is not part of a well-formed sequence
// becomes one U+FFFD.
std::u16string utf16FromUtf8(std::string_view bytes);

// UTF-16 as UTF-8: a unit of a surrogate pair without its other half becomes
// U+FFFD.
std::string utf8FromUtf16(std::u16string_view units);
void appendUtf8(std::string& out, std::u16string_view units);

}  // namespace stashpad
