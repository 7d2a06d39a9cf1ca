#include "posix/linux_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "posix/home_directory.h"

namespace stashpad::posix {

bool LinuxFiles::isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LinuxFiles::defaultSaveDirectory() {
    const std::string data = xdgBaseDirectory("XDG_DATA_HOME", "/.local/share");
    return data.empty() ? std::string() : data + "/stashpad";
}

bool LinuxFiles::makePrivateDirectory(const std::string& path) {
    if (path.empty()) {
        lastError_ = ENOENT;
        return false;
    }
    // Each missing directory on the way is made in turn; those that exist
    // keep their mode.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            lastError_ = errno;
            return false;
        }
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        lastError_ = errno;
        return false;
    }
    if (!isDirectory(path)) {
        // A file stands where a directory is wanted.
        lastError_ = ENOTDIR;
        return false;
    }
    return true;
}

bool LinuxFiles::writeFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing without an error: the device is full.
            lastError_ = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
}

bool LinuxFiles::othersCanChange(const std::string& directory) {
    // The directory the path leads to is what files are made in; a symlink's
    // own mode says nothing.
    struct stat st {};
    if (directory.empty() || ::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool worldOpen = (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0;
    return (othersWrite && st.st_uid != ::geteuid()) || worldOpen;
}

std::optional<FileStamp> LinuxFiles::fileStamp(const std::string& path) {
    // The clip file is replaced by a rename on every save, so a symlink
    // planted at its name is what would be replaced: stamp the name itself.
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileStamp{
        static_cast<std::uint64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
}

std::string LinuxFiles::displayName() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? std::string(display) : std::string();
}

}  // namespace stashpad::posix
