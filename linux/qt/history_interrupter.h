#pragma once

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

}  // namespace stashpad::qt
