// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/history_interrupter.h"

#include <algorithm>
#include <limits>

#include <QSqlDatabase>

#include "qt/history/sqlite_handle.h"

namespace stashpad::qt {

// Lets another thread stop a connection's running statement. Both methods take the mutex, and
// HistoryFile::closeConnection() attaches null before it closes, so interrupt() cannot reach a
// handle that is being freed.
void HistoryInterrupter::interrupt() {
    std::lock_guard lock(mutex_);
    if (handle_ != nullptr) {
        sqlite3_interrupt(static_cast<sqlite3*>(handle_));
    }
}

void HistoryInterrupter::attach(const QSqlDatabase* db) {
    sqlite3* handle = db != nullptr ? sqliteHandleOf(*db) : nullptr;
    std::lock_guard lock(mutex_);
    handle_ = handle;
}

std::int64_t sqliteLengthLimit(const QSqlDatabase& db, std::int64_t lower) {
    sqlite3* handle = sqliteHandleOf(db);
    if (handle == nullptr) {
        return 1000000000;
    }
    if (lower >= 0) {
        sqlite3_limit(
            handle, SQLITE_LIMIT_LENGTH,
            static_cast<int>(std::min<std::int64_t>(lower, std::numeric_limits<int>::max())));
    }
    // A negative value changes nothing and returns the limit in force, after any lowering above.
    return sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, -1);
}

}  // namespace stashpad::qt
