// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace stashpad {

// What tells one version of a file from another: a file replaced or
// rewritten by someone else differs in at least one of these.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // modification time, in ns since the epoch
    std::uint64_t inode = 0;
    std::uint64_t device = 0;

    bool operator==(const FileStamp&) const = default;
};

// An advisory lock, held until it is destroyed.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// Files and directories, by full path.
class Files {
public:
    virtual ~Files() = default;

    virtual bool isDirectory(const std::string& path) = 0;
    // Where the clip file lives unless the user chose otherwise, without a
    // trailing separator.
    virtual std::string defaultSaveDirectory() = 0;
    // Creates the directory, and any missing parents, readable by the user
    // alone. True when it exists afterwards.
    virtual bool makePrivateDirectory(const std::string& path) = 0;
    // Creates or empties the file and writes `bytes`. True when all of them
    // were written.
    virtual bool writeFile(const std::string& path, std::string_view bytes) = 0;
    // The system's error code (an errno value) of the last writeFile,
    // makePrivateDirectory or lockFile that failed; 0 when the system gave none.
    virtual int lastError() const = 0;

    // True when someone other than the user can add, remove or replace files
    // in the directory: it is writable by group or others and not the user's
    // own, or it is world-writable without the sticky bit. False when the
    // path names no directory.
    virtual bool othersCanChange(const std::string& directory) = 0;
    // The stamp of the file at `path`, or nothing when there is none.
    virtual std::optional<FileStamp> fileStamp(const std::string& path) = 0;
    // Takes the exclusive advisory lock of the lock file at `path`, which is
    // made (the user's alone) when missing, trying again until `wait` has
    // passed. Nothing when it could not be had: lastError() is EWOULDBLOCK
    // when another process held it all that time. A lock file that is not a
    // regular file of the user's is never used.
    virtual std::unique_ptr<FileLock> lockFile(const std::string& path,
                                               std::chrono::milliseconds wait) = 0;
    // The user's private runtime directory for the program's own files
    // (made when missing): a folder of the user's alone that lasts until
    // logout, or "" when the session has none that is safe to use.
    virtual std::string privateRuntimeDirectory() = 0;
    // Removes the file. True when it is gone afterwards.
    virtual bool removeFile(const std::string& path) = 0;
    // The name of the display this instance runs on, as the environment
    // gives it; "" when it gives none.
    virtual std::string displayName() = 0;
};

}  // namespace stashpad
