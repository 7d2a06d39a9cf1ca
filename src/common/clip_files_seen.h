// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/files.h"

namespace stashpad {

// The clip files this run loaded or wrote, as it left each of them, and the
// files of its own it saves to beside a clip file it may not replace. A save
// replaces only a file this run knows as it is now, or makes one where
// there is none: clips that were never read are never overwritten.
struct ClipFilesSeen {
    // By path; no stamp: there was no file when this run looked.
    std::map<std::string, std::optional<FileStamp>> seen;
    // By directory: the file of this instance's own there, for the rest of
    // the run.
    std::map<std::string, std::string> aside;
};

}  // namespace stashpad
