// SPDX-License-Identifier: GPL-3.0-or-later
#include "wayland/make_clipboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "wayland/wayland_clipboard.h"
#include "x11/x11_clipboard.h"

namespace stashpad::wayland {
namespace {

// Chooses the clipboard for a Wayland session and reaches its handler for refused copies.
// makeWaylandClipboard() returns null whenever the caller should use X11, and a marker file limits
// the notice about that to one per session.
constexpr const char* FALLBACK_TEXT =
    "This Wayland desktop offers clipboard managers no data control, so Stashpad uses the X11 "
    "clipboard through XWayland: it sees what Wayland programs copy only as far as the desktop "
    "passes their copies to X11.";

// True the first time in this login session (its runtime directory lives as
// long as the session does).
bool firstTimeInSession() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return true;
    }
    const std::string mark = std::string(runtime) + "/Stashpad.X11ClipboardOnWayland";
    // O_EXCL makes test and creation one step, so of two programs starting together one gets the
    // file.
    const int fd = ::open(mark.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Errors other than an existing marker count as a first time: the notice may then repeat,
        // but is not lost.
        return errno != EEXIST;
    }
    ::close(fd);
    return true;
}

}  // namespace

std::unique_ptr<SystemClipboard> makeWaylandClipboard(WindowSystem& windows,
                                                      const x11::TransferLimits& limits,
                                                      std::string* fallbackNotice) {
    const char* session = std::getenv("WAYLAND_DISPLAY");
    if (session == nullptr || *session == '\0') {
        return nullptr;
    }
    std::string failure;
    std::unique_ptr<WaylandClipboard> clipboard =
        WaylandClipboard::create(windows, limits, &failure);
    if (!clipboard) {
        std::fprintf(stderr, "Stashpad: the X11 clipboard is used: %s\n", failure.c_str());
        // The pointer is tested first, so no marker is left when there is nowhere to put the
        // notice.
        if (fallbackNotice != nullptr && firstTimeInSession()) {
            *fallbackNotice = FALLBACK_TEXT;
        }
        return nullptr;
    }
    return clipboard;
}

std::function<void(std::string_view)>& refusedCopyHandler(SystemClipboard& clipboard) {
    if (auto* wayland = dynamic_cast<WaylandClipboard*>(&clipboard)) {
        return wayland->onRefusedCopy;
    }
    // The reference cast throws std::bad_cast if the clipboard is of neither kind.
    return dynamic_cast<x11::X11Clipboard&>(clipboard).onRefusedCopy;
}

}  // namespace stashpad::wayland
