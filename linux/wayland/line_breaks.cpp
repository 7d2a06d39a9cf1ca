// SPDX-License-Identifier: GPL-3.0-or-later
#include "wayland/line_breaks.h"

#include <signal.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <ctime>

namespace stashpad::wayland {
namespace {

constexpr std::size_t WRITE_SEGMENTS = 1024;
constexpr std::size_t WRITE_BYTES = std::size_t{1} << 20;

// Appends `raw` in CR LF form to `text`; `afterCr` tells whether a piece
// before it ended with a CR.
void appendCrLf(std::string& text, std::string_view raw, bool& afterCr) {
    std::size_t from = 0;
    for (std::size_t lf = raw.find('\n'); lf != std::string_view::npos; lf = raw.find('\n', from)) {
        text.append(raw, from, lf - from);
        if (lf == 0 ? !afterCr : raw[lf - 1] != '\r') {
            text.push_back('\r');
        }
        text.push_back('\n');
        from = lf + 1;
    }
    text.append(raw, from);
    if (!raw.empty()) {
        afterCr = raw.back() == '\r';
    }
}

}  // namespace

std::string toCrLf(std::string_view raw) {
    // Sized exactly: a large text is not copied again as it grows.
    std::size_t added = 0;
    for (std::size_t lf = raw.find('\n'); lf != std::string_view::npos;
         lf = raw.find('\n', lf + 1)) {
        added += lf == 0 || raw[lf - 1] != '\r' ? 1 : 0;
    }
    std::string text;
    text.reserve(raw.size() + added);
    bool afterCr = false;
    appendCrLf(text, raw, afterCr);
    return text;
}

WriteStep writeLfForm(int fd, std::string_view text, std::size_t& pos) {
    bool wrote = false;
    for (;;) {
        std::array<iovec, WRITE_SEGMENTS> segments;
        std::array<std::size_t, WRITE_SEGMENTS> starts;
        std::size_t count = 0;
        std::size_t bytes = 0;
        std::size_t next = pos;
        while (count < WRITE_SEGMENTS && next < text.size() && bytes < WRITE_BYTES) {
            const std::size_t crlf = text.find("\r\n", next);
            const std::size_t end = crlf == std::string_view::npos ? text.size() : crlf;
            if (end > next) {
                segments[count] = {const_cast<char*>(text.data() + next), end - next};
                starts[count] = next;
                ++count;
                bytes += end - next;
            }
            next = crlf == std::string_view::npos ? text.size() : crlf + 1;  // past the CR
        }
        if (count == 0) {
            pos = next;
            return WriteStep::Done;
        }
        const ssize_t written = ::writev(fd, segments.data(), static_cast<int>(count));
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                return wrote ? WriteStep::Wrote : WriteStep::Full;
            }
            if (errno == EPIPE) {
                // The caller blocks SIGPIPE; the one this raised is pending on
                // its thread alone and is taken off here.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                const timespec none{0, 0};
                sigtimedwait(&pipe, nullptr, &none);
            }
            return WriteStep::Failed;
        }
        wrote = true;
        auto left = static_cast<std::size_t>(written);
        std::size_t i = 0;
        while (i < count && left >= segments[i].iov_len) {
            left -= segments[i].iov_len;
            ++i;
        }
        pos = i < count ? starts[i] + left : next;
        if (i < count) {
            return WriteStep::Wrote;  // the pipe is full
        }
    }
}

}  // namespace stashpad::wayland
