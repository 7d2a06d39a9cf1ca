#pragma once

#include <string>

namespace stashpad::x11 {

// The X server a display name leads to, as "host:number": ":212", ":212.0"
// and "unix:212" all name the local server 212 and give ":212". The screen
// does not count. A name that does not parse comes back unchanged.
std::string serverOfDisplay(const std::string& displayName);

}  // namespace stashpad::x11
