// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/clipboard_manager.h"

#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include <QSocketNotifier>

#include "logging/log_categories.h"
#include "x11/display_name.h"
#include "x11/manager_selection.h"
#include "x11/xcb_atoms.h"

namespace stashpad::x11 {

std::unique_ptr<ClipboardManager> ClipboardManager::create(const char* displayName, Keep keep) {
    xcb_connection_t* conn = xcb_connect(displayName, nullptr);
    if (xcb_connection_has_error(conn) != 0) {
        xcb_disconnect(conn);
        return nullptr;
    }
    std::unique_ptr<ClipboardManager> manager(new ClipboardManager(conn, std::move(keep)));
    if (!manager->start()) {
        return nullptr;
    }
    return manager;
}

ClipboardManager::ClipboardManager(xcb_connection_t* conn, Keep keep)
    : conn_(conn), keep_(std::move(keep)) {}

ClipboardManager::~ClipboardManager() {
    events_.reset();
    // Our window going lets the selection go, whoever took it since: a
    // release by time could clear a newer owner's.
    if (window_ != XCB_NONE) {
        xcb_destroy_window(conn_, window_);
        xcb_flush(conn_);
    }
    xcb_disconnect(conn_);
}

bool ClipboardManager::start() {
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(conn_, &xcb_xfixes_id);
    if (xfixes == nullptr || xfixes->present == 0) {
        return false;
    }
    xfixesEvent_ = xfixes->first_event;
    xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
        conn_, xcb_xfixes_query_version(conn_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr);
    std::free(version);
    const std::vector<xcb_atom_t> atoms =
        internAtoms(conn_, {"CLIPBOARD_MANAGER", "MANAGER", "TARGETS", "SAVE_TARGETS",
                            "STASHPAD_TIME", "STASHPAD_NUDGE"});
    atoms_ = Atoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5]};
    if (atoms_.selection == XCB_ATOM_NONE) {
        return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    // An unmapped window of our own that only notes its property changes.
    window_ = xcb_generate_id(conn_);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root_, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // Told when the owner changes or goes: a desktop's daemon that ends
    // leaves the selection to us.
    xcb_xfixes_select_selection_input(conn_, window_, atoms_.selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    events_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn_), QSocketNotifier::Read);
    QObject::connect(events_.get(), &QSocketNotifier::activated, events_.get(),
                     [this] { serveEvents(); });
    takeIfFree();
    serveEvents();  // events read with the replies
    return true;
}

void ClipboardManager::takeIfFree() {
    if (owned_ || selectionOwner(conn_, atoms_.selection) != XCB_NONE) {
        return;
    }
    const xcb_timestamp_t time =
        timeOfChange(conn_, window_, atoms_.timeProperty, XCB_ATOM_STRING, {});
    if (time == XCB_CURRENT_TIME) {
        return;
    }
    if (claimUnlessOwned(conn_, window_, atoms_.selection, time) != window_) {
        return;  // another client was quicker
    }
    takenAt_ = time;
    owned_ = true;
    announceManager(conn_, root_, atoms_.manager, time, atoms_.selection, window_);
    qCDebug(qt::lcCapture, "keeping the clipboard of programs that exit");
}

void ClipboardManager::serveEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        } else if (type == XCB_SELECTION_CLEAR) {
            owned_ = false;  // taken from us: a new manager replaced us
        } else if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto* notice = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            if (notice->owner != window_) {
                owned_ = false;
                if (notice->owner == XCB_NONE) {
                    takeIfFree();
                }
            }
        }
        std::free(event);
    }
}

void ClipboardManager::answer(const xcb_selection_request_event_t& request) {
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    const bool current = owned_ && request.selection == atoms_.selection &&
                         (request.time == XCB_CURRENT_TIME || request.time >= takenAt_);
    if (!current) {
        sendSelectionNotify(conn_, request, XCB_NONE);
    } else if (request.target == atoms_.targets) {
        const xcb_atom_t targets[] = {atoms_.targets, atoms_.saveTargets};
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            XCB_ATOM_ATOM, 32, std::size(targets), targets);
        sendSelectionNotify(conn_, request, property);
    } else if (request.target == atoms_.saveTargets) {
        // The program waits for this answer before it exits, serving its
        // clipboard meanwhile: the answer goes once the text is ours. Qt
        // serves one request each time an event reaches it while it waits,
        // and the clipboard is read with several requests at once: a
        // message of no meaning to the waiting window every few
        // milliseconds lets it serve them all.
        std::atomic<bool> done{false};
        std::thread nudge([this, &done, requestor = request.requestor] {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = requestor;
            message.type = atoms_.nudge;
            while (!done) {
                xcb_send_event(conn_, 0, requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&message));
                xcb_flush(conn_);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const bool kept = keep_ && keep_();
        done = true;
        nudge.join();
        if (kept) {
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, 0, nullptr);
        }
        sendSelectionNotify(conn_, request, kept ? property : XCB_NONE);
    } else {
        sendSelectionNotify(conn_, request, XCB_NONE);
    }
}

}  // namespace stashpad::x11
