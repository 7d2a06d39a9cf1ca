// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Line ends between the program's texts (CR LF) and other programs' (LF).

#include <cstddef>
#include <string>
#include <string_view>

namespace stashpad {

// Every CR LF becomes LF; a lone CR and a lone LF stay.
std::string toLfLineEnds(std::string_view text);
// Every LF not after a CR becomes CR LF; nothing else changes.
std::string toCrLfLineEnds(std::string_view text);

// Hands the pieces of `text` whose concatenation is toLfLineEnds(text) to
// `put(std::string_view)`, in order: for a caller that gathers them in a
// buffer of its own.
template <class Put>
void forEachLfPiece(std::string_view text, Put&& put) {
    std::size_t start = 0;
    for (std::size_t crLf = text.find("\r\n"); crLf != std::string_view::npos;
         crLf = text.find("\r\n", crLf + 2)) {
        put(text.substr(start, crLf - start));
        start = crLf + 1;  // keep the LF
    }
    put(text.substr(start));
}

}  // namespace stashpad
