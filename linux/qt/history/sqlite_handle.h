// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sqlite3.h>

#include <cstring>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

namespace stashpad::qt {

// The SQLite connection under a Qt SQL connection, for what the driver does
// not offer (blobs read in pieces, interrupting a statement); null when the
// connection is not SQLite's.
inline sqlite3* sqliteHandleOf(const QSqlDatabase& db) {
    if (db.driver() == nullptr) {
        return nullptr;
    }
    const QVariant value = db.driver()->handle();
    if (!value.isValid() || std::strcmp(value.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(value.constData());
}

}  // namespace stashpad::qt
