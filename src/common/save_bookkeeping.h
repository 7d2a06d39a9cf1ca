// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "common/clip_files_seen.h"

namespace stashpad {

// What the saves of a run keep track of beside the clips: the files they
// may replace, where a failed one would have gone, and the copy a close
// that could not save left.
struct SaveBookkeeping {
    ClipFilesSeen clipFiles;  // the clip files this run may replace, and its own
    std::string unsavedTo;    // where the last save would have gone, when it failed
    // The copy a close that could not save left, once the start asked about
    // it: removed by the next save that succeeds.
    std::string emergencyCopy;
};

}  // namespace stashpad
