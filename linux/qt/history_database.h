#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/recovery_store.h"
#include "qt/history_interrupter.h"

class QSqlQuery;

namespace stashpad::qt {

// Where the history lives: $XDG_DATA_HOME/stashpad/history.sqlite when
// XDG_DATA_HOME is absolute, else under $HOME/.local/share (HOME from the
// environment or the password database). Empty when there is no home.
std::string defaultHistoryPath();

// How much history is kept; the oldest entries go first.
struct HistoryLimits {
    static constexpr std::uint32_t MOST_ENTRIES = 100000;
    std::uint32_t maxEntries = 1000;     // 1 to MOST_ENTRIES
    std::uint64_t maxBytes = 268435456;  // the texts' sizes added up
};

// What open() found.
struct HistoryOpenResult {
    enum class State {
        Opened,       // the database is ready
        Replaced,     // it was damaged or not ours: moved aside, a new one begun
        Unavailable,  // there is none: every call does nothing
    };
    State state = State::Unavailable;
    std::string movedTo;  // Replaced: where the old file went
    std::string reason;   // Replaced, Unavailable: what was wrong, in words
};

// One line of the history list.
struct HistoryEntry {
    std::int64_t id = 0;
    std::int64_t timeMs = 0;  // when it was copied, ms since the epoch
    std::string ownerClass;   // WM_CLASS of the program that copied it; may be empty
    std::string firstLine;    // its first line that is not blank, at most FIRST_LINE_CHARS
    std::uint64_t size = 0;   // bytes of the whole text
};

// The recovery record as the database holds it.
struct RecoverySnapshot {
    std::vector<RecoveryClip> clips;
    std::uint32_t activeIndex = 0;
    std::uint8_t mode = 0;
    std::int64_t timeMs = 0;  // when it was last written
    std::string unsavedTo;    // where the clips would have gone, when a close could not save
};

// The history of copied texts and the recovery record of the clips, in one
// SQLite file (WAL). Synchronous: made, used and destroyed on one thread,
// which owns its own Qt SQL connection. Never throws; a call that cannot be
// done returns false or nothing, and lastError() says why.
class HistoryDatabase {
public:
    static constexpr std::size_t FIRST_LINE_CHARS = 200;

    explicit HistoryDatabase(std::string path, HistoryLimits limits = {});
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Opens the file, creating it (0600, its directory 0700) when missing. A
    // damaged file, or one that is not this program's, is renamed aside with
    // the date (`history.sqlite.damaged-2026-12-22T15-30-00`, its -wal and
    // -shm likewise) and a new one begun.
    HistoryOpenResult open();
    bool isAvailable() const;
    const std::string& path() const { return path_; }

    // Adds a copied text as the newest entry, or moves the entry holding the
    // same bytes to the top with this time and owner. Then drops the oldest
    // entries beyond the limits. A text larger than maxBytes is not kept.
    // False when the write failed (the history is as it was).
    bool record(std::string_view text, std::string_view ownerClass, std::int64_t timeMs);

    // Newest first: the entries whose text holds `filter` anywhere, case
    // folded (ASCII, and Unicode simple case folding for well-formed UTF-8;
    // other bytes match only themselves). An empty filter: the newest
    // entries. `stop`, asked between steps, abandons the search (the result
    // is then incomplete).
    std::vector<HistoryEntry> search(std::string_view filter, std::size_t limit,
                                     std::size_t offset = 0,
                                     const std::function<bool()>& stop = {});
    std::optional<std::string> text(std::int64_t id);
    // Appends the text of entry `id` to `out`, read in pieces (with
    // `lfLineEnds`, each CR LF as LF): it costs its size once. False when
    // there is no such entry or it cannot be read (`out` is as it was).
    bool appendText(std::int64_t id, bool lfLineEnds, std::string& out);
    bool remove(std::int64_t id);
    bool clear();
    std::uint64_t count();
    std::uint64_t totalBytes();
    // Applies new limits at once.
    bool setLimits(HistoryLimits limits);
    HistoryLimits limits() const { return limits_; }
    // The file never grows beyond about `bytes` (0: no limit); writes that
    // need more fail as on a full disk.
    bool limitFileSize(std::uint64_t bytes);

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

    // Who may stop the connection's statements from another thread; set
    // before open().
    void setInterrupter(std::shared_ptr<HistoryInterrupter> interrupter) {
        interrupter_ = std::move(interrupter);
    }

    // Frees the memory the connection holds: its statements' values and its
    // page cache.
    void releaseMemory();

    const std::string& lastError() const { return lastError_; }
    // Set when a call found the file damaged: it was moved aside and a new
    // one begun (or none could be). Taken once.
    std::optional<HistoryOpenResult> takeReplacement();

private:
    struct Connection;
    struct Transaction;

    HistoryOpenResult openFresh();
    bool prepareFile(std::string& reason, bool* linked = nullptr);
    bool openConnection(std::string& reason, bool& damaged);
    void closeConnection();
    std::string moveAside();
    bool begin(bool write);
    bool finish(bool ok);
    template <class Body>
    bool write(Body&& body);
    bool trim(Transaction& tx);
    bool deleteEntry(Transaction& tx, std::int64_t id, std::int64_t seq, std::int64_t size);
    bool noteError(const QSqlQuery& query);
    void afterCall();

    std::string path_;
    HistoryLimits limits_;
    std::unique_ptr<Connection> connection_;
    bool unsavedNoteDropped_ = false;  // this run wrote the record: the last run's note is gone
    std::string lastError_;
    bool damaged_ = false;
    std::uint64_t fileLimitBytes_ = 0;
    std::optional<HistoryOpenResult> replacement_;
    std::shared_ptr<HistoryInterrupter> interrupter_;
    std::vector<std::uint32_t> unprotected_;
};

}  // namespace stashpad::qt
