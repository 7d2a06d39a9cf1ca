// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/recovery_store.h"
#include "qt/history/history_file.h"

namespace stashpad::qt {

// The recovery record as the database holds it.
struct RecoverySnapshot {
    std::vector<RecoveryClip> clips;
    std::uint32_t activeIndex = 0;
    std::uint8_t mode = 0;
    std::int64_t timeMs = 0;  // when it was last written
    std::string unsavedTo;    // where the clips would have gone, when a close could not save
};

// The recovery record of the clips of one display's instance, in an SQLite
// file of its own (see HistoryFile), beside the history.
class RecoveryDatabase : public HistoryFile {
public:
    explicit RecoveryDatabase(std::string path);
    ~RecoveryDatabase() override;

    // Stores the changed clips, the clip count (rows beyond it are dropped),
    // the active clip and the mode, in one transaction.
    bool writeRecovery(const RecoveryUpdate& update, std::int64_t timeMs);
    // The clips that the writes since the last call stored without their
    // text or name: too long for a row of SQLite. Taken once.
    std::vector<std::uint32_t> takeUnprotected();
    // SQLite's longest row for this connection, lowered to `bytes` (tests).
    void limitRowLength(std::int64_t bytes);
    // The record as written; nothing when there is none.
    std::optional<RecoverySnapshot> readRecovery();
    bool clearRecovery();
    // The run closes without its clips saved: the record notes where they
    // would have gone, until the next run's first write or a clear.
    bool noteUnsaved(const std::string& path);

private:
    bool unsavedNoteDropped_ = false;  // this run wrote the record: the last run's note is gone
    std::vector<std::uint32_t> unprotected_;
};

}  // namespace stashpad::qt
