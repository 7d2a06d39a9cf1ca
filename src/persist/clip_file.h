// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/main_window.h"

namespace stashpad {

inline constexpr std::size_t DIRECTORY_BUFFER_SIZE = 260;
inline constexpr std::size_t DIRECTORY_MAX = DIRECTORY_BUFFER_SIZE - 1;
inline constexpr std::string_view CLIP_FILE_NAME = "Stashpad.INI";
// Held by a save from its choice of file to the file's new stamp, so that
// two instances saving into one directory at once see each other's file.
inline constexpr std::string_view CLIP_LOCK_FILE_NAME = ".Stashpad.INI.lock";
inline constexpr std::chrono::milliseconds CLIP_LOCK_WAIT{2000};
inline constexpr std::string_view KEY_DIRECTORY = "Directory";
inline constexpr std::string_view KEY_NUMBER = "Number";

// The directory of the clip file, ending in '/', or "" for the current
// directory. Asks the user with the save-location dialog when none is stored
// or `force` is set, and stores the answer.
std::string resolveSaveDirectory(MainWindow& window, bool force);

// Appends the clips an open profile holds in the clip file's form, as a load
// reads them (a damaged count or key costs only what it names).
void readClipValues(ProfileStore& profile, ProfileHandle file, MainState& state);
// Writes the number of clips and each clip's text and name, as the clip file
// holds them, into an open profile. True when every value was written.
bool writeClipValues(ProfileStore& profile, ProfileHandle file, const MainState& state);

// Writes the whole list to the clip file. True when the file was opened and
// every value was written. A save directory that is not there is made first.
// A clip file this run did not load or write (another instance saved it
// since, or the directory is a new one that already holds one) is never
// replaced: this run's clips go to "Stashpad-<display>.INI" beside it, for
// the rest of the run, and the user is told once. A directory that others
// can change is not written to. The directory's lock file is held while the
// file is chosen and replaced; a save that cannot have it within
// CLIP_LOCK_WAIT fails. On failure `unsavedTo` names the file the
// clips would have gone to.
bool saveClips(MainWindow& window, MainState& state);

// Reads the list from the clip file into an empty list and tops it up to five
// clips. True when the file gave at least one clip. A directory that others
// can change is not read from; the user is told. The read is done holding
// the directory's lock; without it, the file counts as one this run has not
// loaded.
bool loadClips(MainWindow& window, MainState& state);

// Start-up: captures the clipboard's text in Fixed mode into a new last clip
// (or clip 1 when nothing was loaded) and drops that clip again when it is
// empty or repeats an earlier clip.
void mergeStartupClipboard(MainWindow& window, MainState& state, bool loaded);

// The nightly trigger: saves in the minute 01:00 when "Every night" is on.
void onNightlyTick(MainWindow& window);

}  // namespace stashpad
