// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <mutex>

class QSqlDatabase;

namespace stashpad::qt {

// Stops what a history connection is running, from any thread: a statement
// that does not end (a trigger planted in the file) cannot hold up the close.
// The connection sets itself here while it is open.
class HistoryInterrupter {
public:
    // Interrupts the statement the connection runs now, if any; it fails.
    void interrupt();
    // On the connection's thread: `db` is open (or nothing when null).
    void attach(const QSqlDatabase* db);

private:
    std::mutex mutex_;
    void* handle_ = nullptr;  // the connection's sqlite3
};

// SQLite's longest string or blob on the open connection `db`, first set
// to `lower` when that is not negative (it can only be lowered).
std::int64_t sqliteLengthLimit(const QSqlDatabase& db, std::int64_t lower);

}  // namespace stashpad::qt
