// A CLIPBOARD owner for the tests.
//
//   stashpad_test_owner [--file PATH] [--target NAME] [--secret] [--hang] [--tell]
//
// Takes CLIPBOARD and offers the bytes of PATH (none without it) unchanged as
// UTF8_STRING, or as the target NAME instead (image/png: a copy without text).
// --secret also offers x-kde-passwordManagerHint = "secret". --hang never
// answers a request. --tell prints the name of each target it answered, once
// the answer is sent. Prints "ready" once it owns CLIPBOARD and exits when its
// standard input closes.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t* conn, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::string atomName(xcb_connection_t* conn, xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(conn, xcb_get_atom_name(conn, atom), nullptr);
    std::string name;
    if (reply != nullptr) {
        name.assign(xcb_get_atom_name_name(reply),
                    static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    }
    std::free(reply);
    return name;
}

struct Options {
    std::string bytes;
    std::string target = "UTF8_STRING";
    bool secret = false;
    bool hang = false;
    bool tell = false;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--secret") {
            options.secret = true;
        } else if (arg == "--hang") {
            options.hang = true;
        } else if (arg == "--tell") {
            options.tell = true;
        } else if (arg == "--target" && i + 1 < argc) {
            options.target = argv[++i];
        } else if (arg == "--file" && i + 1 < argc) {
            std::ifstream in(argv[++i], std::ios::binary);
            if (!in) {
                return false;
            }
            options.bytes.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--file PATH] [--target NAME] [--secret] [--hang] [--tell]\n",
                     argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_atom_t clipboard = intern(conn, "CLIPBOARD");
    const xcb_atom_t targets = intern(conn, "TARGETS");
    const xcb_atom_t offered = intern(conn, options.target);
    const xcb_atom_t hint = intern(conn, "x-kde-passwordManagerHint");
    // A property change request carries 24 bytes besides its data.
    const std::size_t maxData = xcb_get_maximum_request_length(conn) * 4 - 24;
    if (options.bytes.size() > maxData) {
        std::fprintf(stderr, "the text does not fit into one property\n");
        return 1;
    }

    const xcb_window_t window = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(conn, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, clipboard), nullptr);
    const bool owns = owner != nullptr && owner->owner == window;
    std::free(owner);
    if (!owns) {
        std::fprintf(stderr, "cannot take CLIPBOARD\n");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    std::array<pollfd, 2> fds{{{xcb_get_file_descriptor(conn), POLLIN, 0}, {0, POLLIN, 0}}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST && !options.hang) {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                const xcb_atom_t property =
                    request->property != XCB_NONE ? request->property : request->target;
                bool answered = true;
                if (request->target == targets) {
                    std::vector<xcb_atom_t> list{targets, offered};
                    if (options.secret) {
                        list.push_back(hint);
                    }
                    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                        XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(list.size()),
                                        list.data());
                } else if (request->target == offered) {
                    xcb_change_property(
                        conn, XCB_PROP_MODE_REPLACE, request->requestor, property, offered, 8,
                        static_cast<std::uint32_t>(options.bytes.size()), options.bytes.data());
                } else if (request->target == hint && options.secret) {
                    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                        hint, 8, 6, "secret");
                } else {
                    answered = false;
                }
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = answered ? property : XCB_NONE;
                xcb_send_event(conn, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
                if (options.tell && answered) {
                    // The answer reaches the server before the line is printed.
                    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
                    std::printf("%s\n", atomName(conn, request->target).c_str());
                    std::fflush(stdout);
                }
            }
            std::free(event);
        }
        xcb_flush(conn);
        if (xcb_connection_has_error(conn)) {
            return 1;
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            char buffer[256];
            if (read(0, buffer, sizeof buffer) <= 0) {
                break;
            }
        }
    }
    xcb_disconnect(conn);
    return 0;
}
