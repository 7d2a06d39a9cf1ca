// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/utf8.h"

#include "text/ascii.h"

namespace stashpad {

// Validation skips ASCII runs and decodes the rest one character at a time; the conversions also
// go front to back, but put U+FFFD for malformed input instead of stopping.
bool isValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t length = asciiPrefix(bytes);
        if (length == 0 && (length = readUtf8(bytes).length) == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

std::u16string utf16FromUtf8(std::string_view bytes) {
    std::u16string out;
    // Enough for any input: no sequence gives more UTF-16 units than it has bytes.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Char c = readUtf8(bytes);
        appendUtf16(out, c.length == 0 ? REPLACEMENT_CHARACTER : c.codePoint);
        // A malformed byte reads as length 0; stepping by 1 keeps the loop moving.
        bytes.remove_prefix(c.length == 0 ? 1 : c.length);
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    appendUtf8(out, units);
    return out;
}

void appendUtf8(std::string& out, std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, isHighSurrogate(u) || isLowSurrogate(u) ? REPLACEMENT_CHARACTER : u);
        }
    }
}

}  // namespace stashpad
