// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/files.h"

namespace stashpad::posix {

class LinuxFiles : public Files {
public:
    bool isDirectory(const std::string& path) override;
    // $XDG_DATA_HOME/stashpad, or ~/.local/share/stashpad.
    std::string defaultSaveDirectory() override;
    bool makePrivateDirectory(const std::string& path) override;
    bool writeFile(const std::string& path, std::string_view bytes) override;
    int lastError() const override { return lastError_; }
    bool othersCanChange(const std::string& directory) override;
    std::optional<FileStamp> fileStamp(const std::string& path) override;
    // flock on the file, polled: a lock is never waited on in the kernel.
    std::unique_ptr<FileLock> lockFile(const std::string& path,
                                       std::chrono::milliseconds wait) override;
    // $XDG_RUNTIME_DIR/stashpad, when $XDG_RUNTIME_DIR is the user's and 0700.
    std::string privateRuntimeDirectory() override;
    bool removeFile(const std::string& path) override;
    // $DISPLAY.
    std::string displayName() override;

private:
    // Set only when writeFile fails; a later success leaves it unchanged.
    int lastError_ = 0;
};

}  // namespace stashpad::posix
