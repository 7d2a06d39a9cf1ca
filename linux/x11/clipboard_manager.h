// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace stashpad::x11 {

// The clipboard manager of the freedesktop convention, for desktops that
// have none: owns CLIPBOARD_MANAGER (as ICCCM has manager selections taken,
// on a connection of its own) and answers a program that exits and converts
// SAVE_TARGETS on it by having its clipboard kept first. A selection another
// client owns, a desktop's own daemon, is never taken: it is watched, and
// taken once that owner lets it go. Let go when this object goes.
//
// Create on the GUI thread after QGuiApplication; its events are served from
// the event loop.
class ClipboardManager {
public:
    // Keeps the clipboard of the program asking; true once CLIPBOARD holds
    // its text (the request is answered after it returns), false to refuse.
    using Keep = std::function<bool()>;

    // Null when the display cannot be reached or lacks XFixes.
    static std::unique_ptr<ClipboardManager> create(const char* displayName, Keep keep);
    ~ClipboardManager();
    ClipboardManager(const ClipboardManager&) = delete;
    ClipboardManager& operator=(const ClipboardManager&) = delete;

    // CLIPBOARD_MANAGER is ours.
    bool owns() const { return owned_; }

private:
    ClipboardManager(xcb_connection_t* conn, Keep keep);
    bool start();
    // Takes the selection when nobody owns it.
    void takeIfFree();
    void serveEvents();
    void answer(const xcb_selection_request_event_t& request);

    xcb_connection_t* conn_ = nullptr;
    Keep keep_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    std::uint8_t xfixesEvent_ = 0;
    struct Atoms {
        xcb_atom_t selection, manager, targets, saveTargets, timeProperty, nudge;
    } atoms_{};
    xcb_timestamp_t takenAt_ = XCB_CURRENT_TIME;
    bool owned_ = false;
    std::unique_ptr<QSocketNotifier> events_;
};

}  // namespace stashpad::x11
