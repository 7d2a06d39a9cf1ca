// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <QByteArray>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "qt/history/history_files.h"

namespace stashpad::qt {
namespace {

// The file's marks: "STPH" in the header's application id, and the schema's
// version. A newer version is left alone; anything else is not ours.
constexpr std::int32_t APPLICATION_ID = 0x53545048;
// Large pages keep the waste at the end of each page small for rows of about
// 1 KB (4 KB pages cost a fifth of the file); the history's index rows are
// sized so that six fill a page. Reads go through a memory map, so a row
// costs no copy of its page.
constexpr int PAGE_SIZE = 32768;

constexpr int SQLITE_CORRUPT_CODE = 11;
constexpr int SQLITE_NOTADB_CODE = 26;

std::atomic<unsigned> connectionNumber{0};

std::string fromQString(const QString& text) {
    return text.toStdString();
}

// ---- Files

// Makes each missing directory of `path`'s parent, 0700.
bool makeParentDirectories(const std::string& path, std::string& reason) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    const std::string directory = path.substr(0, slash);
    std::size_t from = 1;
    while (true) {
        const std::size_t next = directory.find('/', from);
        const std::string part = directory.substr(0, next);
        struct stat status {};
        if (::stat(part.c_str(), &status) != 0) {
            if (errno != ENOENT || (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)) {
                reason = "cannot create " + part + ": " + errorText(errno);
                return false;
            }
            ::chmod(part.c_str(), 0700);
        } else if (!S_ISDIR(status.st_mode)) {
            reason = "cannot create " + part + ": " + errorText(ENOTDIR);
            return false;
        }
        if (next == std::string::npos) {
            return true;
        }
        from = next + 1;
    }
}

// Empty (a new file), or beginning with SQLite's header.
bool looksLikeSqlite(const std::string& path) {
    static constexpr char MAGIC[] = "SQLite format 3";
    char header[sizeof MAGIC] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return true;  // SQLite tells what is wrong
    }
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    return got == 0 || (got == static_cast<ssize_t>(sizeof header) &&
                        std::memcmp(header, MAGIC, sizeof MAGIC) == 0);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// "2026-12-22T15-30-00", local time.
std::string dateStamp() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
    return text;
}

// Checks that an open file is this program's, of the schema's kind, or makes
// one of an empty file, brings one of an older version forward, and sets
// the connection up. `damaged`: the file is not a database, is damaged, or
// belongs to something else.
bool setUpDatabase(QSqlDatabase& db, const sql::Schema& schema, std::uint64_t fileLimitBytes,
                   std::string& reason, bool& damaged) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const auto failed = [&](std::string what) {
        const QSqlError error = query.lastError();
        const int code = error.nativeErrorCode().toInt() & 0xFF;
        damaged = code == SQLITE_CORRUPT_CODE || code == SQLITE_NOTADB_CODE;
        reason = std::move(what) + ": " + fromQString(error.text());
        return false;
    };
    const auto run = [&](const QString& sql) {
        const bool ok = query.exec(sql);
        query.finish();
        return ok;
    };
    std::int64_t value = 0;
    const auto readInteger = [&](const QString& sql) {
        if (!query.exec(sql) || !query.next()) {
            return false;
        }
        value = query.value(0).toLongLong();
        query.finish();
        return true;
    };
    // What the file holds: nothing yet, or a file to check.
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    bool empty = false;
    const auto readHeader = [&] {
        if (!readInteger(QStringLiteral("PRAGMA application_id"))) {
            return false;
        }
        applicationId = value;
        if (!readInteger(QStringLiteral("PRAGMA user_version"))) {
            return false;
        }
        version = value;
        if (!readInteger(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            return false;
        }
        empty = value == 0 && applicationId == 0 && version == 0;
        return true;
    };
    const auto hasTables = [&] {
        QString names;
        for (const char* table : schema.tables) {
            names += (names.isEmpty() ? QStringLiteral("'") : QStringLiteral(", '")) +
                     QString::fromLatin1(table) + QLatin1Char('\'');
        }
        return readInteger(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                          "'table' AND name IN (%1)")
                               .arg(names)) &&
               value == static_cast<std::int64_t>(schema.tables.size());
    };
    // Versions from 1 up to the schema's are this program's; an older one is
    // brought forward below, once the connection is set up.
    const auto checkFile = [&] {
        damaged = true;
        if (applicationId != APPLICATION_ID) {
            reason = "the file is not a history of this program";
            return false;
        }
        if (version > schema.version) {
            damaged = false;
            reason = "the history was made by a newer version of the program";
            return false;
        }
        if (version < 1 || (version == schema.version && !hasTables())) {
            reason = "the history's tables are not as this program makes them";
            return false;
        }
        damaged = false;
        return true;
    };
    // The first look is one read, so that it never sees the header from
    // before another instance made the file and the tables from after.
    if (!run(QStringLiteral("BEGIN"))) {
        return failed("cannot read the file");
    }
    if (!readHeader()) {
        failed("cannot read the file");
        run(QStringLiteral("ROLLBACK"));
        return false;
    }
    if (!run(QStringLiteral("COMMIT"))) {
        return failed("cannot read the file");
    }
    if (!empty && !checkFile()) {
        return false;
    }
    // The change of a new file to WAL needs the file to itself: another
    // instance setting up the same file at that moment makes it fail at
    // once, busy, whatever the busy timeout. It is tried again meanwhile.
    const auto useWal = [&] {
        constexpr int SQLITE_BUSY_CODE = 5;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!run(QStringLiteral("PRAGMA journal_mode = WAL"))) {
            const int code = query.lastError().nativeErrorCode().toInt() & 0xFF;
            if (code != SQLITE_BUSY_CODE || std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    // Page size and vacuum mode take effect only before the first table.
    if (empty && (!run(QStringLiteral("PRAGMA page_size = %1").arg(PAGE_SIZE)) ||
                  !run(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")))) {
        return failed("cannot set up the file");
    }
    const std::uint64_t pages =
        fileLimitBytes == 0 ? 1073741823 : std::max<std::uint64_t>(fileLimitBytes / PAGE_SIZE, 1);
    // A small log, checkpointed often, so that the file and its log stay
    // near the texts' size. Reads through a memory map of up to 256 MB: a
    // search touches thousands of rows, each of which would otherwise copy
    // its whole page. (The map is read only; SQLite writes with write().)
    if (!useWal() || !run(QStringLiteral("PRAGMA synchronous = NORMAL")) ||
        !run(QStringLiteral("PRAGMA journal_size_limit = 1048576")) ||
        !run(QStringLiteral("PRAGMA wal_autocheckpoint = 64")) ||
        !run(QStringLiteral("PRAGMA cache_size = -8192")) ||
        !run(QStringLiteral("PRAGMA mmap_size = 268435456")) ||
        !run(QStringLiteral("PRAGMA max_page_count = %1").arg(pages))) {
        return failed("cannot set up the file");
    }
    if (empty || version < schema.version) {
        // Another instance may have made the file, or brought it forward,
        // since it was looked at: what to do is decided again inside the
        // write transaction, which one instance has at a time. The other
        // then opens what the first one made.
        if (!run(QStringLiteral("BEGIN IMMEDIATE"))) {
            return failed("cannot set up the file");
        }
        if (!readHeader()) {
            failed("cannot read the file");
            run(QStringLiteral("ROLLBACK"));
            return false;
        }
        if (!empty && !checkFile()) {
            run(QStringLiteral("ROLLBACK"));
            return false;
        }
        bool made = true;
        if (empty) {
            for (const char* sql : schema.create) {
                made = made && run(QString::fromLatin1(sql));
            }
            made = made && run(QStringLiteral("PRAGMA application_id = %1").arg(APPLICATION_ID));
        }
        // All steps or none: a failure leaves the file as it was.
        for (std::int64_t from = version; !empty && made && from < schema.version; ++from) {
            for (const char* sql : schema.steps[static_cast<std::size_t>(from - 1)]) {
                made = made && run(QString::fromLatin1(sql));
            }
        }
        if (made && !empty && version < schema.version && !hasTables()) {
            run(QStringLiteral("ROLLBACK"));
            damaged = true;
            reason = "the history's tables are not as this program makes them";
            return false;
        }
        made = made && run(QStringLiteral("PRAGMA user_version = %1").arg(schema.version));
        if (!made || !run(QStringLiteral("COMMIT"))) {
            failed(empty ? "cannot set up the file" : "cannot bring the file forward");
            run(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    // A part of the file damaged where every opening reads is found now.
    for (const char* sql : schema.probes) {
        if (!run(QString::fromLatin1(sql))) {
            return failed("the history is damaged");
        }
    }
    return true;
}

}  // namespace

struct HistoryFile::Connection {
    QString name;
    QSqlDatabase db;
    std::int64_t lengthLimit = 1000000000;  // SQLite's longest row, in bytes
    std::array<std::unique_ptr<QSqlQuery>, static_cast<std::size_t>(sql::Statement::Count)>
        statements;

    ~Connection() {
        for (auto& statement : statements) {
            statement.reset();
        }
        db.close();
    }

    QSqlQuery& statement(sql::Statement which) {
        auto& slot = statements[static_cast<std::size_t>(which)];
        if (!slot) {
            slot = std::make_unique<QSqlQuery>(db);
            slot->setForwardOnly(true);
            slot->prepare(QString::fromLatin1(sql::text(which)));
        }
        return *slot;
    }
};

HistoryFile::HistoryFile(std::string path, const sql::Schema& schema)
    : path_(std::move(path)), schema_(schema) {}

HistoryFile::~HistoryFile() {
    closeConnection();
}

bool HistoryFile::isAvailable() const {
    return connection_ != nullptr;
}

std::optional<HistoryOpenResult> HistoryFile::takeReplacement() {
    return std::exchange(replacement_, std::nullopt);
}

bool HistoryFile::checkOpened(QSqlDatabase&, std::string&, bool&) {
    return true;
}

QSqlDatabase& HistoryFile::database() {
    return connection_->db;
}

QSqlQuery& HistoryFile::statement(sql::Statement which) {
    return connection_->statement(which);
}

std::int64_t HistoryFile::lengthLimit() const {
    return connection_->lengthLimit;
}

void HistoryFile::lowerLengthLimit(std::int64_t bytes) {
    if (connection_) {
        connection_->lengthLimit = sqliteLengthLimit(connection_->db, bytes);
    }
}

void HistoryFile::noteFailure(std::string error, bool damaged) {
    lastError_ = std::move(error);
    damaged_ = damaged_ || damaged;
}

HistoryOpenResult HistoryFile::open() {
    closeConnection();
    damaged_ = false;
    std::string reason;
    if (path_.empty()) {
        return {HistoryOpenResult::State::Unavailable, {}, "there is no home directory"};
    }
    if (!makeParentDirectories(path_, reason)) {
        return {HistoryOpenResult::State::Unavailable, {}, reason};
    }
    bool linked = false;
    if (!prepareFile(reason, &linked) && !linked) {
        return {HistoryOpenResult::State::Unavailable, {}, reason};
    }
    // A link, or a file that is not SQLite at all, goes aside before SQLite
    // opens it, which could change the -wal beside it.
    bool damaged = linked;
    if (!damaged && !looksLikeSqlite(path_)) {
        damaged = true;
        reason = "the file is not an SQLite database";
    } else if (!damaged && openConnection(reason, damaged)) {
        return {HistoryOpenResult::State::Opened, {}, {}};
    }
    if (!damaged) {
        return {HistoryOpenResult::State::Unavailable, {}, reason};
    }
    const std::string movedTo = moveAside();
    HistoryOpenResult fresh = openFresh();
    if (fresh.state == HistoryOpenResult::State::Opened) {
        return {HistoryOpenResult::State::Replaced, movedTo, reason};
    }
    return fresh;
}

// After the old file went aside: a new file, or none.
HistoryOpenResult HistoryFile::openFresh() {
    std::string reason;
    bool damaged = false;
    if (!prepareFile(reason) || !openConnection(reason, damaged)) {
        closeConnection();
        return {HistoryOpenResult::State::Unavailable, {}, reason};
    }
    return {HistoryOpenResult::State::Opened, {}, {}};
}

// The file exists and is the user's alone before SQLite opens it: SQLite
// would create it 0644 less the umask, and its -wal and -shm take its mode.
// `linked`: a name of the set is a symbolic link, which SQLite would follow.
bool HistoryFile::prepareFile(std::string& reason, bool* linked) {
    const HistoryFiles files = claimHistoryFiles(path_, reason);
    if (linked != nullptr) {
        *linked = files == HistoryFiles::Linked;
    }
    return files == HistoryFiles::Ours;
}

bool HistoryFile::openConnection(std::string& reason, bool& damaged) {
    auto connection = std::make_unique<Connection>();
    connection->name = QStringLiteral("stashpad-history-%1").arg(++connectionNumber);
    connection->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection->name);
    connection->db.setDatabaseName(QFile::decodeName(QByteArray::fromStdString(path_)));
    // The instances on the user's other displays write to the same history:
    // a write waits for theirs instead of failing.
    connection->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    damaged = false;
    bool ok = false;
    if (!connection->db.isValid()) {
        reason = "the SQLite driver of Qt is missing";
    } else if (!connection->db.open()) {
        reason = "cannot open " + path_ + ": " + fromQString(connection->db.lastError().text());
    } else {
        ok = setUpDatabase(connection->db, schema_, fileLimitBytes_, reason, damaged) &&
             checkOpened(connection->db, reason, damaged);
    }
    if (!ok) {
        const QString name = connection->name;
        connection.reset();
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    connection_ = std::move(connection);
    connection_->lengthLimit = sqliteLengthLimit(connection_->db, -1);
    if (interrupter_) {
        interrupter_->attach(&connection_->db);
    }
    return true;
}

void HistoryFile::closeConnection() {
    if (!connection_) {
        return;
    }
    if (interrupter_) {
        interrupter_->attach(nullptr);
    }
    const QString name = connection_->name;
    connection_.reset();
    QSqlDatabase::removeDatabase(name);
}

// Renames the file and its -wal and -shm aside; returns the new name.
std::string HistoryFile::moveAside() {
    closeConnection();
    std::string target = path_ + ".damaged-" + dateStamp();
    for (int n = 2; exists(target); ++n) {
        target = path_ + ".damaged-" + dateStamp() + "." + std::to_string(n);
    }
    ::rename(path_.c_str(), target.c_str());
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = path_ + suffix;
        if (exists(from)) {
            ::rename(from.c_str(), (target + suffix).c_str());
        }
    }
    return target;
}

bool HistoryFile::noteError(const QSqlQuery& query) {
    const QSqlError error = query.lastError();
    lastError_ = fromQString(error.text());
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    if (code == SQLITE_CORRUPT_CODE || code == SQLITE_NOTADB_CODE) {
        damaged_ = true;
    }
    return false;
}

// After each call: a file found damaged goes aside and a new one begins.
void HistoryFile::afterCall() {
    if (!damaged_) {
        return;
    }
    damaged_ = false;
    const std::string reason = lastError_;
    const std::string movedTo = moveAside();
    HistoryOpenResult fresh = openFresh();
    if (fresh.state == HistoryOpenResult::State::Opened) {
        replacement_ = HistoryOpenResult{HistoryOpenResult::State::Replaced, movedTo,
                                         "the history is damaged: " + reason};
    } else {
        replacement_ = fresh;
    }
}

bool HistoryFile::begin(bool write) {
    QSqlQuery query(connection_->db);
    if (!query.exec(write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))) {
        return noteError(query);
    }
    return true;
}

bool HistoryFile::finish(bool ok) {
    for (auto& statement : connection_->statements) {
        if (statement) {
            statement->finish();
        }
    }
    QSqlQuery query(connection_->db);
    if (ok && query.exec(QStringLiteral("COMMIT"))) {
        return true;
    }
    if (ok) {
        noteError(query);
    }
    QSqlQuery(connection_->db).exec(QStringLiteral("ROLLBACK"));
    return false;
}

bool HistoryFile::limitFileSize(std::uint64_t bytes) {
    fileLimitBytes_ = bytes;
    if (!connection_) {
        return false;
    }
    // SQLite's own ceiling is far above any file this program makes.
    const std::uint64_t pages =
        bytes == 0 ? 1073741823 : std::max<std::uint64_t>(bytes / PAGE_SIZE, 1);
    QSqlQuery query(connection_->db);
    if (!query.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages))) {
        return noteError(query);
    }
    return true;
}

void HistoryFile::releaseMemory() {
    if (connection_) {
        // The statements keep their last values and registers: a large text
        // read or written stays with them until they run again.
        for (auto& statement : connection_->statements) {
            statement.reset();
        }
        QSqlQuery(connection_->db).exec(QStringLiteral("PRAGMA shrink_memory"));
    }
}

}  // namespace stashpad::qt
