#include "x11/display_name.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace stashpad::x11 {

std::string serverOfDisplay(const std::string& displayName) {
    char* host = nullptr;
    int number = 0;
    if (xcb_parse_display(displayName.c_str(), &host, &number, nullptr) == 0) {
        return displayName;
    }
    std::string server = host != nullptr ? host : "";
    std::free(host);
    // xcb reaches "unix:N" through the local socket, as it does ":N".
    if (server == "unix") {
        server.clear();
    }
    return server + ":" + std::to_string(number);
}

}  // namespace stashpad::x11
