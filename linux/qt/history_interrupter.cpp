/*
 * Reaches the sqlite3 connection beneath a QSqlDatabase, to stop its running statement from
 * another thread and to lower or read its length limit.
 */
#include "qt/history_interrupter.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

namespace stashpad::qt {

void HistoryInterrupter::interrupt() {
    // Held through the call, so attach(nullptr) returns only once no interrupt is using the
    // handle; detach before closing the connection.
    std::lock_guard lock(mutex_);
    if (handle_ != nullptr) {
        sqlite3_interrupt(static_cast<sqlite3*>(handle_));
    }
}

namespace {

sqlite3* handleOf(const QSqlDatabase& db) {
    if (db.driver() == nullptr) {
        return nullptr;
    }
    const QVariant value = db.driver()->handle();
    if (!value.isValid() || std::strcmp(value.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(value.constData());
}

}  // namespace

void HistoryInterrupter::attach(const QSqlDatabase* db) {
    sqlite3* handle = db != nullptr ? handleOf(*db) : nullptr;
    std::lock_guard lock(mutex_);
    handle_ = handle;
}

std::int64_t sqliteLengthLimit(const QSqlDatabase& db, std::int64_t lower) {
    sqlite3* handle = handleOf(db);
    if (handle == nullptr) {
        return 1000000000;
    }
    if (lower >= 0) {
        sqlite3_limit(
            handle, SQLITE_LIMIT_LENGTH,
            static_cast<int>(std::min<std::int64_t>(lower, std::numeric_limits<int>::max())));
    }
    // A negative value changes nothing and returns the limit in force, which SQLite may have
    // capped below the one asked for.
    return sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, -1);
}

}  // namespace stashpad::qt
