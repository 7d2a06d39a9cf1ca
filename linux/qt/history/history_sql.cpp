// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/history_sql.h"

namespace stashpad::qt::sql {

// Holds the SQL for two kinds of file: the history (entries, grams, meta) and the recovery record
// (the recovery_ tables). HistoryFile's connection asks text() for a statement at its first use,
// prepares it and keeps it, so the values bound to it must follow the order of its question marks.
// The schemas are what setUpDatabase() makes, checks and brings forward a file by. The constants
// at the end are outside the Statement list, so the connection's cache does not hold them.
const char* text(Statement which) {
    switch (which) {
        case Statement::ReadMeta:
            return "SELECT next_id, next_seq, entry_count, text_bytes FROM meta WHERE key = 1";
        case Statement::WriteMeta:
            return "UPDATE meta SET next_id = ?, next_seq = ?, entry_count = ?, text_bytes = ? "
                   "WHERE key = 1";
        // Different texts can share a hash, which only narrows the search through its index; the
        // comparison of the text itself decides.
        case Statement::FindText:
            return "SELECT id, seq FROM entries WHERE hash = ? AND length(text) = ? AND text = ?";
        case Statement::InsertEntry:
            return "INSERT INTO entries(id, seq, time, owner, hash, head, text) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?)";
        // Only the place, time and owner change; the id, hash and text stay, so the text is not
        // stored again.
        case Statement::MoveEntry:
            return "UPDATE entries SET seq = ?, time = ?, owner = ? WHERE id = ?";
        // Gives at most 64 rows, oldest first; a caller that must remove more has to run it again
        // after deleting these.
        case Statement::OldestEntries:
            return "SELECT id, seq, length(text) FROM entries ORDER BY seq LIMIT 64";
        case Statement::DeleteEntry:
            return "DELETE FROM entries WHERE id = ?";
        case Statement::EntryById:
            return "SELECT seq, length(text) FROM entries WHERE id = ?";
        case Statement::LoadBlock:
            return "SELECT bits FROM grams WHERE block = ?";
        case Statement::StoreBlock:
            return "INSERT OR REPLACE INTO grams(block, bits) VALUES(?, ?)";
        case Statement::DropBlock:
            return "DELETE FROM grams WHERE block = ?";
        // Where `head` is NULL the whole text comes back in its place; length(text) is the full
        // length in both cases.
        case Statement::Newest:
            return "SELECT id, time, owner, length(text), coalesce(head, text) FROM entries "
                   "ORDER BY seq DESC LIMIT ? OFFSET ?";
        case Statement::Blocks:
            return "SELECT block, bits FROM grams ORDER BY block DESC";
        // The second value is a JSON array of seqs, such as [3,7], so that one prepared statement
        // serves a list of any length. Rows come newest first whatever the array's order, and a
        // seq with no entry gives no row.
        case Statement::Candidates:
            // Texts longer than the bound are read in pieces instead.
            return "SELECT seq, id, CASE WHEN length(text) <= ? THEN text END FROM entries "
                   "WHERE seq IN (SELECT value FROM json_each(?)) ORDER BY seq DESC";
        case Statement::EntryBySeq:
            return "SELECT id, time, owner, length(text), coalesce(head, text) FROM entries "
                   "WHERE seq = ?";
        case Statement::ReadRecoveryState:
            return "SELECT clip_count, active, mode, time FROM recovery_state WHERE key = 1";
        case Statement::ReadRecoveryClips:
            return "SELECT idx, name, text FROM recovery_clips ORDER BY idx";
        case Statement::StoreRecoveryClip:
            return "INSERT OR REPLACE INTO recovery_clips(idx, name, text) VALUES(?, ?, ?)";
        // Bound to 3, it keeps idx 0 to 2 and removes what a longer record left behind.
        case Statement::DropRecoveryClips:
            return "DELETE FROM recovery_clips WHERE idx >= ?";
        case Statement::StoreRecoveryState:
            return "INSERT OR REPLACE INTO recovery_state(key, clip_count, active, mode, time) "
                   "VALUES(1, ?, ?, ?, ?)";
        case Statement::ReadUnsavedNote:
            return "SELECT unsaved_to FROM recovery_note WHERE key = 1";
        case Statement::StoreUnsavedNote:
            return "INSERT OR REPLACE INTO recovery_note(key, unsaved_to) VALUES(1, ?)";
        case Statement::DropUnsavedNote:
            return "DELETE FROM recovery_note";
        // Not a statement but the size of the connection's statement array; it falls through to
        // the empty text.
        case Statement::Count:
            break;
    }
    return "";
}

// Written twice each below.
#define STASHPAD_ENTRIES                                                                         \
    "CREATE TABLE entries(id INTEGER PRIMARY KEY, seq INTEGER NOT NULL, time INTEGER NOT NULL, " \
    "owner BLOB NOT NULL, hash INTEGER NOT NULL, head BLOB, text BLOB NOT NULL)"
// Only the name and columns, because some uses below put IF NOT EXISTS before them and one does
// not. The CHECK keeps the table to a single row.
#define STASHPAD_NOTE                                                         \
    "recovery_note(key INTEGER PRIMARY KEY CHECK (key = 1), unsaved_to BLOB " \
    "NOT NULL)"

const Schema& historySchema() {
    // HistoryFile keeps a reference to the schema, hence the static. The steps from version n are
    // at index n - 1, so a higher version number needs one more list of steps. A new file starts
    // with next_id 1 and next_seq 0.
    static const Schema schema{
        2,
        {"entries", "grams", "meta"},
        {
            // `seq` is the place in the recency order (greater is newer);
            // `id` stays with an entry when it moves to the top.
            STASHPAD_ENTRIES,
            "CREATE INDEX entries_order ON entries(seq)",
            "CREATE INDEX entries_hash ON entries(hash)",
            "CREATE TABLE grams(block INTEGER PRIMARY KEY, bits BLOB NOT NULL)",
            "CREATE TABLE meta(key INTEGER PRIMARY KEY CHECK (key = 1), next_id INTEGER NOT "
            "NULL, next_seq INTEGER NOT NULL, entry_count INTEGER NOT NULL, text_bytes INTEGER "
            "NOT NULL)",
            "INSERT INTO meta VALUES(1, 1, 0, 0, 0)",
        },
        {
            // 1 to 2: the recovery record's tables, never written in a
            // history file (the record has its file of its own), go.
            {"DROP TABLE IF EXISTS recovery_clips", "DROP TABLE IF EXISTS recovery_state",
             "DROP TABLE IF EXISTS recovery_note"},
        },
        {"SELECT max(seq), min(seq) FROM entries", "SELECT max(block) FROM grams"},
    };
    return schema;
}

// A file of version 2 without the note's table still passes the table check, as the list leaves
// that table out; the last probe, run on each successful opening, then makes it.
const Schema& recoverySchema() {
    static const Schema schema{
        2,
        // The note's table is made on opening where it is missing.
        {"recovery_clips", "recovery_state"},
        {
            "CREATE TABLE recovery_clips(idx INTEGER PRIMARY KEY, name BLOB, text BLOB)",
            "CREATE TABLE recovery_state(key INTEGER PRIMARY KEY CHECK (key = 1), "
            "clip_count INTEGER NOT NULL, active INTEGER NOT NULL, mode INTEGER NOT NULL, "
            "time INTEGER NOT NULL)",
            "CREATE TABLE " STASHPAD_NOTE,
        },
        {
            // 1 to 2: the note of a close that could not save, which files
            // made before it lack; the history's tables, never written in a
            // recovery file, go.
            {"CREATE TABLE IF NOT EXISTS " STASHPAD_NOTE, "DROP TABLE IF EXISTS entries",
             "DROP TABLE IF EXISTS grams", "DROP TABLE IF EXISTS meta"},
        },
        {"SELECT max(idx) FROM recovery_clips", "SELECT count(*) FROM recovery_state",
         // A file from before the note was given its place takes it.
         "CREATE TABLE IF NOT EXISTS " STASHPAD_NOTE},
    };
    return schema;
}

const char* const COUNTS_PRESENT = "SELECT count(*) FROM meta WHERE key = 1";

// The inner query gives one row even without entries, its four bounds then NULL, so no row at all
// means that the meta row is missing.
const char* const RENUMBER_CHECK =
    "SELECT m.next_id, m.next_seq, e.least_seq, e.most_seq, e.least_id, e.most_id "
    "FROM meta AS m, (SELECT min(seq) AS least_seq, max(seq) AS most_seq, "
    "min(id) AS least_id, max(id) AS most_id FROM entries) AS e WHERE m.key = 1";

// To be run in this order: seqs 5, 9 and 12 become 0, 1 and 2, and next_seq, set to the count,
// becomes 3, the first free place. The index on seq is not unique, so passing duplicates during
// the update do no harm. Without entries next_id is 1, as in a new file.
const char* const RENUMBER[3] = {
    "UPDATE entries SET seq = r.place FROM (SELECT id, row_number() OVER (ORDER BY seq, id) "
    "- 1 AS place FROM entries) AS r WHERE r.id = entries.id",
    "DELETE FROM grams",
    "UPDATE meta SET next_id = coalesce((SELECT max(id) FROM entries), 0) + 1, "
    "next_seq = (SELECT count(*) FROM entries), entry_count = (SELECT count(*) FROM "
    "entries), text_bytes = coalesce((SELECT sum(length(text)) FROM entries), 0) "
    "WHERE key = 1",
};

const char* const TEXTS_IN_ORDER = "SELECT seq, text FROM entries ORDER BY seq";

// The meta row stays, with its old entry_count and text_bytes until they are written anew.
const char* const CLEAR_HISTORY[2] = {"DELETE FROM entries", "DELETE FROM grams"};

const char* const CLEAR_RECOVERY[3] = {"DELETE FROM recovery_clips", "DELETE FROM recovery_state",
                                       "DELETE FROM recovery_note"};

}  // namespace stashpad::qt::sql
