// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace stashpad::qt::sql {

// Every statement of the history file and of the recovery record, in one
// place. Those run often are prepared once each, on first use.
enum class Statement {
    // The history
    ReadMeta,
    WriteMeta,
    FindText,
    InsertEntry,
    MoveEntry,
    OldestEntries,
    DeleteEntry,
    EntryById,
    LoadBlock,
    StoreBlock,
    DropBlock,
    Newest,
    Blocks,
    Candidates,
    EntryBySeq,
    // The recovery record
    ReadRecoveryState,
    ReadRecoveryClips,
    StoreRecoveryClip,
    DropRecoveryClips,
    StoreRecoveryState,
    ReadUnsavedNote,
    StoreUnsavedNote,
    DropUnsavedNote,
    Count,
};

const char* text(Statement which);

// A kind of file: the tables its version has, the statements that make
// them in an empty file, and the steps that bring each older version
// forward. Both kinds began as one schema (version 1, all tables in each
// file); from version 2 each file has its own tables.
struct Schema {
    int version;
    std::vector<const char*> tables;  // every one must be there
    std::vector<const char*> create;
    // `steps[n]`: from version n + 1 to n + 2, in the transaction that sets
    // the new version. Each keeps every entry and record the file holds.
    std::vector<std::vector<const char*>> steps;
    // Run on every opening: a file damaged there is found at once.
    std::vector<const char*> probes;
};

const Schema& historySchema();
const Schema& recoverySchema();

// The history's row of counts, which must be there.
extern const char* const COUNTS_PRESENT;
// The history's whole rewrites.
extern const char* const RENUMBER_CHECK;
extern const char* const RENUMBER[3];
extern const char* const TEXTS_IN_ORDER;
extern const char* const CLEAR_HISTORY[2];
// The recovery record emptied.
extern const char* const CLEAR_RECOVERY[3];

}  // namespace stashpad::qt::sql
