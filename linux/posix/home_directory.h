// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace stashpad::posix {

// The user's home: $HOME when it is an absolute path, else the password
// database's entry for the user; empty when neither knows one.
std::string homeDirectory();

// An XDG base directory: $variable when it is an absolute path, else
// `underHome` (such as "/.config") below the home. Empty when there is no
// home to put it under.
std::string xdgBaseDirectory(const char* variable, const char* underHome);

}  // namespace stashpad::posix
