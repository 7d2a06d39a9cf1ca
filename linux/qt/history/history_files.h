// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace stashpad::qt {

// What claimHistoryFiles() found.
enum class HistoryFiles {
    Ours,     // the directory and the files are the user's alone now
    Linked,   // a name of the set is a symbolic link: it is not followed
    Foreign,  // the directory or a file belongs to another user, or others can change it
    Failed,   // the file could not be opened or made
};

// Makes sure the history's file at `path` (made 0600 when missing), its
// -wal and -shm, and the directory holding them belong to the user and to
// no one else: the directory the user's and writable by no one else, the
// files the user's and 0600. Names are never followed, and a mode is
// changed only through a descriptor of a regular file of the user's own.
// `reason` says what was wrong.
HistoryFiles claimHistoryFiles(const std::string& path, std::string& reason);

// The system's text for an error number; safe on any thread.
std::string errorText(int error);

}  // namespace stashpad::qt
