#pragma once

#include <string>

namespace stashpad::posix {

// Takes the lock that allows one Stashpad per X display. False when another
// process holds it or it cannot be made. Held until the process ends.
bool acquireSingleInstanceLock(const std::string& display);

// $XDG_RUNTIME_DIR/Stashpad.V3.Active.<display>, or a private directory in
// /tmp when XDG_RUNTIME_DIR is unset.
std::string singleInstanceLockPath(const std::string& display);

}  // namespace stashpad::posix
