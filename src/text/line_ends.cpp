// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/line_ends.h"

namespace stashpad {

std::string toLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachLfPiece(text, [&](std::string_view piece) { out.append(piece); });
    return out;
}

std::string toCrLfLineEnds(std::string_view text) {
    // Made once at its final size: a large copy is not held a third time by
    // a string that grows.
    std::size_t loneLfs = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
         lf = text.find('\n', lf + 1)) {
        loneLfs += lf == 0 || text[lf - 1] != '\r';
    }
    std::string out;
    out.reserve(text.size() + loneLfs);
    std::size_t copied = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
         lf = text.find('\n', lf + 1)) {
        out.append(text, copied, lf - copied);
        if (lf == 0 || text[lf - 1] != '\r') {
            out += '\r';
        }
        copied = lf;  // the LF goes with the next piece
    }
    out.append(text, copied);
    return out;
}

}  // namespace stashpad
