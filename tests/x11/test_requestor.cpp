// SPDX-License-Identifier: GPL-3.0-or-later
// A program that reads the clipboard as another program would, from one
// window: `stashpad_test_requestor [--class NAME] TARGET...` converts
// CLIPBOARD to each target in turn, as fast as the owner answers, and
// prints one line per target: the text got, "values N" for N values of 32
// bits (a target list, a time), or "refused". The window's WM_CLASS is NAME, NAME when given.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The round trip makes each lookup wait for the server. The 0 passed as only_if_exists has the
// server create a name it doesn't know yet; a failed request gives XCB_NONE.
xcb_atom_t atom(xcb_connection_t* conn, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    std::string programClass;
    std::vector<std::string> targets;
    for (int i = 1; i < argc; ++i) {
        // Needs a value after it: a trailing "--class" falls through and is converted as a target.
        if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
            programClass = argv[++i];
        } else {
            targets.emplace_back(argv[i]);
        }
    }
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn) != 0 || targets.empty()) {
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t window = xcb_generate_id(conn);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    if (!programClass.empty()) {
        // WM_CLASS holds two strings, instance then class, each ended by a zero byte that counts
        // in the size: "Editor" gives 14 bytes.
        const std::string both = programClass + '\0' + programClass + '\0';
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                            8, static_cast<std::uint32_t>(both.size()), both.data());
    }
    const xcb_atom_t clipboard = atom(conn, "CLIPBOARD");
    // One property serves every target in turn, which works because each answer is read and
    // deleted before the next request.
    const xcb_atom_t property = atom(conn, "STASHPAD_TEST_PASTE");
    for (const std::string& name : targets) {
        const xcb_atom_t target = atom(conn, name);
        xcb_convert_selection(conn, window, clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(conn);
        xcb_atom_t got = XCB_NONE;
        // A lost connection ends the loop with a null event; got is then still XCB_NONE and the
        // target prints as refused.
        while (xcb_generic_event_t* event = xcb_wait_for_event(conn)) {
            // The owner answers through SendEvent, which sets the top bit of the type: 31 arrives
            // as 159, and the mask brings it back to 31.
            const bool notify = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
            if (notify) {
                got = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property;
            }
            std::free(event);
            if (notify) {
                break;
            }
        }
        if (got == XCB_NONE) {
            std::printf("refused\n");
            continue;
        }
        // The length is in units of 4 bytes, so 1 << 20 reads up to 4 MB. The 1 after conn deletes
        // the property once it has been read to its end.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn,
            xcb_get_property(conn, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr);
        if (reply == nullptr) {
            std::printf("refused\n");
            continue;
        }
        const int length = xcb_get_property_value_length(reply);
        // The length is in bytes whatever the format: a list of three atoms is 12 bytes and prints
        // "values 3".
        if (reply->format == 32) {
            std::printf("values %d\n", length / 4);
        } else {
            // The value has no terminating zero, so the precision bounds the print; a zero byte
            // inside the text ends it early.
            std::printf("%.*s\n", length, static_cast<const char*>(xcb_get_property_value(reply)));
        }
        std::free(reply);
    }
    std::fflush(stdout);
    xcb_disconnect(conn);
    return 0;
}
