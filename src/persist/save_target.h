// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "common/clip_files_seen.h"
#include "platform/files.h"

namespace stashpad {

// Where a save into `directory` (ending in '/', or "") goes.
struct SaveTarget {
    std::string path;  // empty: no file there may be written
    std::string told;  // not empty: what to tell the user, this once
};

// The clip file of `directory` when this run may replace it, else this
// instance's own file beside it: "Stashpad-<display>.INI", or with "-2",
// "-3", ... after the display when that one too holds clips this run does
// not know.
SaveTarget chooseSaveTarget(Files& files, ClipFilesSeen& seen, const std::string& directory);

// After this run loaded or wrote the file at `path`: it is this run's as it
// is now.
void noteClipFileSeen(Files& files, ClipFilesSeen& seen, const std::string& path);

// "Stashpad-<display>.INI", the display made fit for a file name.
std::string displayFileName(Files& files);

}  // namespace stashpad
