// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <string>

namespace stashpad::x11 {

// The X server's own word on whether Stashpad runs on it, whatever the
// display is called: the selection _STASHPAD_INSTANCE, taken as a manager
// selection is (a window of our own, a real timestamp, the MANAGER message on
// the root window) on a connection of its own. The server lets it go when
// the process ends, however it ends. The owner's window carries
// _STASHPAD_SERVER, the X server's name as its instance lock spells it, so
// that a start or a client under another spelling finds its command socket.
class InstanceSelection {
public:
    enum class Outcome {
        Owned,           // ours until the process ends
        OwnedElsewhere,  // another client owns it
        Unreachable,     // the display could not be opened
    };

    InstanceSelection() = default;
    ~InstanceSelection();
    InstanceSelection(const InstanceSelection&) = delete;
    InstanceSelection& operator=(const InstanceSelection&) = delete;

    // Opens `displayName` and takes the selection unless another client owns
    // it; the check and the take happen under a server grab, so of two
    // starts at once exactly one owns it. `server` goes into the window's
    // _STASHPAD_SERVER.
    Outcome acquire(const char* displayName, const std::string& server);

    // OwnedElsewhere: the owner's _STASHPAD_SERVER, empty when it has none.
    const std::string& ownersServer() const { return ownersServer_; }

    // The connection's descriptor, -1 without one: readable when an event
    // waits for serveEvents().
    int fileDescriptor() const;
    // Answers what came in: a request to convert the selection is refused.
    void serveEvents();

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    std::string ownersServer_;
};

}  // namespace stashpad::x11
