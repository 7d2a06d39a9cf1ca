// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/history_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace stashpad::qt {
namespace {

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// The directory the files are made in: the user's, and writable by no one
// else (a file planted in it could be read or changed by its owner). Its mode
// is left as it is: the program made it 0700 if it made it.
HistoryFiles claimDirectory(const std::string& directory, std::string& reason) {
    const Descriptor dir{::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    struct stat status {};
    if (dir.fd < 0 || ::fstat(dir.fd, &status) != 0) {
        reason = "cannot open " + directory + ": " + errorText(errno);
        return HistoryFiles::Failed;
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = directory + " can be changed by other users";
        return HistoryFiles::Foreign;
    }
    return HistoryFiles::Ours;
}

// One file of the set, opened without following a link; made when `create`.
HistoryFiles claimFile(const std::string& path, bool create, std::string& reason) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const Descriptor file{::open(path.c_str(), create ? flags | O_CREAT : flags, 0600)};
    if (file.fd < 0) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            reason = path + " is a symbolic link";
            return HistoryFiles::Linked;
        }
        if (!create && errno == ENOENT) {
            return HistoryFiles::Ours;
        }
        reason = "cannot open " + path + ": " + errorText(errno);
        return HistoryFiles::Failed;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = path + " is not a file";
        return HistoryFiles::Failed;
    }
    if (status.st_uid != ::geteuid()) {
        reason = path + " belongs to another user";
        return HistoryFiles::Foreign;
    }
    if ((status.st_mode & 07777) != 0600) {
        ::fchmod(file.fd, 0600);
    }
    return HistoryFiles::Ours;
}

}  // namespace

HistoryFiles claimHistoryFiles(const std::string& path, std::string& reason) {
    const HistoryFiles directory = claimDirectory(directoryOf(path), reason);
    if (directory != HistoryFiles::Ours) {
        return directory;
    }
    // The -wal and -shm first: SQLite opens them by name, following links.
    for (const char* suffix : {"-wal", "-shm"}) {
        const HistoryFiles file = claimFile(path + suffix, false, reason);
        if (file != HistoryFiles::Ours) {
            return file;
        }
    }
    return claimFile(path, true, reason);
}

std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r: it returns the text, in the buffer or in a constant.
    return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace stashpad::qt
