#include "posix/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace stashpad::posix {
namespace {

// /tmp/stashpad-<uid>, made private; refused when someone else owns it.
std::string privateTempDirectory() {
    const std::string dir = "/tmp/stashpad-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return {};
    }
    return dir;
}

}  // namespace

std::string singleInstanceLockPath(const std::string& display) {
    std::string name = display;
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir =
        runtime && runtime[0] == '/' ? std::string(runtime) : privateTempDirectory();
    if (dir.empty()) {
        return {};
    }
    return dir + "/Stashpad.V3.Active." + name;
}

bool acquireSingleInstanceLock(const std::string& display) {
    const std::string path = singleInstanceLockPath(display);
    if (path.empty()) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open, and the lock held, for the process's life
}

}  // namespace stashpad::posix
