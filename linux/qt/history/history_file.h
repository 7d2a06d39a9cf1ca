// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qt/history/history_interrupter.h"
#include "qt/history/history_sql.h"

class QSqlDatabase;
class QSqlQuery;

namespace stashpad::qt {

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

// One SQLite file of the program's (WAL), of one kind of schema: made,
// checked, brought forward from an older version, moved aside when damaged.
// Synchronous: made, used and destroyed on one thread, which owns its own
// Qt SQL connection. Never throws; a call that cannot be done returns false
// or nothing, and lastError() says why.
class HistoryFile {
public:
    virtual ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    // Opens the file, creating it (0600, its directory 0700) when missing. A
    // damaged file, or one that is not this program's, is renamed aside with
    // the date (`history.sqlite.damaged-2026-12-22T15-30-00`, its -wal and
    // -shm likewise) and a new one begun. A file of an older version is
    // brought forward in one transaction, keeping all it holds; one of a
    // newer version is left as it is, and there is no database (Unavailable).
    HistoryOpenResult open();
    bool isAvailable() const;
    const std::string& path() const { return path_; }

    // The file never grows beyond about `bytes` (0: no limit); writes that
    // need more fail as on a full disk.
    bool limitFileSize(std::uint64_t bytes);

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

protected:
    HistoryFile(std::string path, const sql::Schema& schema);

    // The checks of the kind of file, once it is set up; `damaged` moves it
    // aside.
    virtual bool checkOpened(QSqlDatabase& db, std::string& reason, bool& damaged);

    bool connected() const { return connection_ != nullptr; }
    QSqlDatabase& database();
    QSqlQuery& statement(sql::Statement which);
    // SQLite's longest row for this connection, in bytes.
    std::int64_t lengthLimit() const;
    void lowerLengthLimit(std::int64_t bytes);

    bool begin(bool write);
    // Resets the statements and commits when `ok`, else rolls back.
    bool finish(bool ok);
    // False; notes the query's error, and whether it found the file damaged.
    bool noteError(const QSqlQuery& query);
    void noteFailure(std::string error, bool damaged);
    // After each call: a file found damaged goes aside and a new one begins.
    void afterCall();

private:
    struct Connection;

    HistoryOpenResult openFresh();
    bool prepareFile(std::string& reason, bool* linked = nullptr);
    bool openConnection(std::string& reason, bool& damaged);
    void closeConnection();
    std::string moveAside();

    std::string path_;
    const sql::Schema& schema_;
    std::unique_ptr<Connection> connection_;
    std::string lastError_;
    bool damaged_ = false;
    std::uint64_t fileLimitBytes_ = 0;
    std::optional<HistoryOpenResult> replacement_;
    std::shared_ptr<HistoryInterrupter> interrupter_;
};

}  // namespace stashpad::qt
