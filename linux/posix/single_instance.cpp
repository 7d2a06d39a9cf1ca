// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "posix/home_directory.h"

namespace stashpad::posix {
namespace {

// A directory only the user can write, made when missing if `make` says so;
// empty when it exists but belongs to someone else, others may write it, or
// it is not a directory (another user could plant or remove the lock file
// there).
std::string privateDirectory(const std::string& dir, bool make) {
    if (make && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0022) != 0) {
        return {};
    }
    return dir;
}

std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// $XDG_RUNTIME_DIR when it is the user's own as the session makes it: a
// directory of this user's, mode 0700. Anything else (a shared folder, one
// of another user's) could hold a lock or a socket planted by someone else.
std::string runtimeDirectory() {
    std::string dir = absoluteVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700) {
        return {};
    }
    return dir;
}

std::string privateTmpDirectory(bool make) {
    return privateDirectory("/tmp/stashpad-" + std::to_string(::getuid()), make);
}

// The server's name made fit for a file name.
std::string serverInFileName(std::string server) {
    for (char& c : server) {
        if (c == '/') {
            c = '_';
        }
    }
    return server;
}

// Where the lock may live, in order of preference.
std::vector<std::string> candidateDirectories(bool make) {
    std::vector<std::string> dirs;
    if (std::string runtime = runtimeDirectory(); !runtime.empty()) {
        dirs.push_back(std::move(runtime));
    }
    if (std::string tmp = privateTmpDirectory(make); !tmp.empty()) {
        dirs.push_back(std::move(tmp));
    }
    if (const std::string cache = xdgBaseDirectory("XDG_CACHE_HOME", "/.cache"); !cache.empty()) {
        if (make) {
            ::mkdir(cache.c_str(), 0700);
        }
        if (std::string own = privateDirectory(cache + "/stashpad", make); !own.empty()) {
            dirs.push_back(std::move(own));
        }
    }
    return dirs;
}

}  // namespace

std::string privateRuntimeDirectory() {
    const std::string runtime = runtimeDirectory();
    return runtime.empty() ? std::string() : privateDirectory(runtime + "/stashpad", true);
}

std::vector<std::string> lockDirectories() {
    return candidateDirectories(true);
}

std::vector<std::string> existingLockDirectories() {
    return candidateDirectories(false);
}

std::string lockFilePath(const std::string& directory, const std::string& server) {
    return directory + "/Stashpad.V3.Active." + serverInFileName(server);
}

std::string commandSocketPath(const std::string& directory, const std::string& server) {
    const std::string name = "/Stashpad.V3." + serverInFileName(server) + ".sock";
    // Room for the name the server makes the socket under first (the path,
    // '.', its pid) and the NUL.
    constexpr std::size_t SUFFIX_ROOM = 1 + 10 + 1;
    constexpr std::size_t PATH_ROOM = sizeof(sockaddr_un::sun_path);
    if (directory.size() + name.size() + SUFFIX_ROOM <= PATH_ROOM) {
        return directory + name;
    }
    // A socket's path is short: beyond that, the private folder in /tmp.
    if (const std::string tmp = privateTmpDirectory(false);
        !tmp.empty() && tmp.size() + name.size() + SUFFIX_ROOM <= PATH_ROOM) {
        return tmp + name;
    }
    return directory + name;
}

bool hasCommandSocket(const std::string& server) {
    for (const std::string& dir : existingLockDirectories()) {
        struct stat st {};
        if (::lstat(commandSocketPath(dir, server).c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            return true;
        }
    }
    return false;
}

LockAttempt acquireSingleInstanceLock(const std::vector<std::string>& directories,
                                      const std::string& server) {
    LockAttempt attempt;
    attempt.error = ENOENT;
    for (const std::string& dir : directories) {
        attempt.path = lockFilePath(dir, server);
        attempt.directory = dir;
        const int fd =
            ::open(attempt.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            attempt.error = errno;
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            attempt.outcome = LockAttempt::Outcome::Held;
            return attempt;  // the descriptor stays open, and the lock held, for the process's life
        }
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            attempt.outcome = LockAttempt::Outcome::HeldElsewhere;
            return attempt;
        }
        attempt.error = error;  // this file system keeps no locks: try the next
    }
    attempt.outcome = LockAttempt::Outcome::Unusable;
    return attempt;
}

}  // namespace stashpad::posix
