// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stashpad::wayland {

// Line breaks: other programs exchange LF, the program's texts hold CR LF.
// Each LF not preceded by CR becomes CR LF; nothing else changes.
std::string toCrLf(std::string_view raw);

// Writes some of `text` (CR LF form) from `pos` on to the non-blocking `fd`
// in LF form: each CR LF as LF, a lone CR kept. The runs between the pairs
// go out straight from `text`, without a copy; `pos` moves past what went.
enum class WriteStep {
    Wrote,   // some went, the pipe is full now or the step's share is done
    Full,    // nothing went: the pipe is full
    Done,    // all of it has gone
    Failed,  // the reader went away, or another error
};
WriteStep writeLfForm(int fd, std::string_view text, std::size_t& pos);

}  // namespace stashpad::wayland
