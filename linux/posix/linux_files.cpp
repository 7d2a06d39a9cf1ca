// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/linux_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "posix/home_directory.h"
#include "posix/single_instance.h"

namespace stashpad::posix {
namespace {

// The lock is the open file's: closing it lets the lock go.
class FlockLock : public FileLock {
public:
    explicit FlockLock(int fd) : fd_(fd) {}
    ~FlockLock() override { ::close(fd_); }
    FlockLock(const FlockLock&) = delete;
    FlockLock& operator=(const FlockLock&) = delete;

private:
    int fd_;
};

}  // namespace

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

std::unique_ptr<FileLock> LinuxFiles::lockFile(const std::string& path,
                                               std::chrono::milliseconds wait) {
    // Never through a symlink, and a FIFO planted at the name does not hold
    // the open up.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        lastError_ = errno;
        return nullptr;
    }
    // A lock file that another user owns could be held by them for ever.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        lastError_ = ENOLCK;
        return nullptr;
    }
    if ((st.st_mode & 07777) != 0600) {
        ::fchmod(fd, 0600);
    }
    constexpr std::chrono::milliseconds POLL{10};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return std::make_unique<FlockLock>(fd);
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (error != EWOULDBLOCK || now >= deadline) {
            ::close(fd);
            lastError_ = error;
            return nullptr;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(POLL, deadline - now));
    }
}

std::string LinuxFiles::privateRuntimeDirectory() {
    return posix::privateRuntimeDirectory();
}

bool LinuxFiles::removeFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        return true;
    }
    lastError_ = errno;
    return false;
}

std::string LinuxFiles::displayName() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? std::string(display) : std::string();
}

}  // namespace stashpad::posix
