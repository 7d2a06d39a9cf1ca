// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/instance_selection.h"

#include <cstdint>
#include <cstdlib>

#include "x11/display_name.h"
#include "x11/manager_selection.h"
#include "x11/xcb_atoms.h"

namespace stashpad::x11 {

InstanceSelection::~InstanceSelection() {
    if (conn_ != nullptr) {
        xcb_disconnect(conn_);
    }
}

InstanceSelection::Outcome InstanceSelection::acquire(const char* displayName,
                                                      const std::string& server) {
    int screenNumber = 0;
    conn_ = xcb_connect(displayName, &screenNumber);
    if (xcb_connection_has_error(conn_) != 0) {
        return Outcome::Unreachable;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    const std::vector<xcb_atom_t> atoms = internAtoms(
        conn_, {INSTANCE_SELECTION, INSTANCE_SERVER_PROPERTY, "MANAGER", "UTF8_STRING"});
    const xcb_atom_t selection = atoms[0];
    const xcb_atom_t serverProperty = atoms[1];
    if (selection == XCB_ATOM_NONE) {
        return Outcome::Unreachable;
    }

    // An unmapped window of our own that only notes its property changes.
    window_ = xcb_generate_id(conn_);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const xcb_timestamp_t time = timeOfChange(conn_, window_, serverProperty, atoms[3], server);
    if (time == XCB_CURRENT_TIME) {
        return Outcome::Unreachable;
    }

    // No other client runs between the look and the take.
    xcb_grab_server(conn_);
    const xcb_window_t owner = claimUnlessOwned(conn_, window_, selection, time);
    if (owner != window_) {
        ownersServer_ = instanceServerOfWindow(conn_, owner, serverProperty);
    }
    xcb_ungrab_server(conn_);
    if (owner != window_) {
        xcb_flush(conn_);
        return Outcome::OwnedElsewhere;
    }

    // Whoever waits for a new owner learns of it.
    announceManager(conn_, root, atoms[2], time, selection, window_);
    serveEvents();  // events read with the replies
    return Outcome::Owned;
}

int InstanceSelection::fileDescriptor() const {
    return conn_ != nullptr && xcb_connection_has_error(conn_) == 0 ? xcb_get_file_descriptor(conn_)
                                                                    : -1;
}

void InstanceSelection::serveEvents() {
    if (conn_ == nullptr) {
        return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            sendSelectionNotify(conn_, *reinterpret_cast<xcb_selection_request_event_t*>(event),
                                XCB_NONE);
        }
        std::free(event);
    }
}

}  // namespace stashpad::x11
