#include "qt/history_interrupter.h"

#include <sqlite3.h>

#include <cstring>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

namespace stashpad::qt {

void HistoryInterrupter::interrupt() {
    std::lock_guard lock(mutex_);
    if (handle_ != nullptr) {
        sqlite3_interrupt(static_cast<sqlite3*>(handle_));
    }
}

void HistoryInterrupter::attach(const QSqlDatabase* db) {
    void* handle = nullptr;
    if (db != nullptr && db->driver() != nullptr) {
        const QVariant value = db->driver()->handle();
        if (value.isValid() && std::strcmp(value.typeName(), "sqlite3*") == 0) {
            handle = *static_cast<sqlite3* const*>(value.constData());
        }
    }
    std::lock_guard lock(mutex_);
    handle_ = handle;
}

}  // namespace stashpad::qt
