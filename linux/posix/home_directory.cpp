// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace stashpad::posix {

// Resolves per-user directories from the environment first, then the password database, treating a
// relative path as unset and returning an empty string when nothing fits.
std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // For an unknown user the call returns 0 and leaves found null, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    // pw_dir points into buffer, so the result must be a copy.
    return found->pw_dir;
}

std::string xdgBaseDirectory(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const std::string home = homeDirectory();
    // No separator is added: "/home/u" and "/.config" give "/home/u/.config".
    return home.empty() ? std::string() : home + underHome;
}

}  // namespace stashpad::posix
