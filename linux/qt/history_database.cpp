#include "qt/history_database.h"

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
#include <map>
#include <thread>
#include <utility>

#include <QByteArray>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "history/case_fold.h"
#include "history/entry_text.h"
#include "history/signature_index.h"
#include "posix/home_directory.h"
#include "qt/history_blob.h"
#include "qt/history_files.h"

namespace stashpad::qt {
namespace {

// The file's marks: "STPH" in the header's application id, and the schema's
// version. A newer version is left alone; anything else is not ours.
constexpr std::int32_t APPLICATION_ID = 0x53545048;
constexpr int SCHEMA_VERSION = 1;
// Large pages keep the waste at the end of each page small for rows of about
// 1 KB (4 KB pages cost a fifth of the file); the index rows below are sized
// so that six fill a page. Reads go through a memory map, so a row costs no
// copy of its page.
constexpr int PAGE_SIZE = 32768;
// Texts longer than this keep their first line in a column of its own, so
// that listing them never reads the whole text.
constexpr std::size_t HEAD_THRESHOLD = 4096;

constexpr int SQLITE_CORRUPT_CODE = 11;
// What a recovery row holds besides its text and name, at most.
constexpr std::size_t ROW_OVERHEAD = 64;
constexpr int SQLITE_NOTADB_CODE = 26;

std::atomic<unsigned> connectionNumber{0};

std::string fromQString(const QString& text) {
    return text.toStdString();
}

// Bytes bound without a copy; never a null QByteArray, which binds as NULL.
QVariant blob(std::string_view bytes) {
    static const char empty[1] = {0};
    return QByteArray::fromRawData(bytes.empty() ? empty : bytes.data(),
                                   static_cast<qsizetype>(bytes.size()));
}

QVariant nullBlob() {
    return QVariant(QMetaType::fromType<QByteArray>());
}

QVariant integer(std::int64_t value) {
    return QVariant(static_cast<qint64>(value));
}

std::string bytesOf(const QVariant& value) {
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The index row of a block as stored, and back.
QByteArray rowBytes(const history::BlockWords& words) {
    return QByteArray::fromStdString(history::rowOf(words));
}

history::BlockWords wordsOfRow(const QVariant& value) {
    const QByteArray bytes = value.toByteArray();
    return history::wordsOf(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string firstLineOf(std::string_view text) {
    return history::firstLineOf(text, HistoryDatabase::FIRST_LINE_CHARS);
}

// ---- Files

std::string errorText(int error) {
    return std::strerror(error);
}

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

struct Meta {
    std::int64_t nextId = 1;
    std::int64_t nextSeq = 0;
    std::int64_t count = 0;
    std::int64_t bytes = 0;
};

// The statements, prepared once each on first use.
enum class Sql {
    ReadMeta,
    WriteMeta,
    FindText,
    InsertEntry,
    MoveEntry,
    OldestEntries,
    DeleteEntry,
    EntryById,
    LoadBlock,
    StoreBlock,
    DropBlock,
    Newest,
    Blocks,
    Candidates,
    EntryBySeq,
    ReadRecoveryState,
    ReadRecoveryClips,
    StoreRecoveryClip,
    DropRecoveryClips,
    StoreRecoveryState,
    ReadUnsavedNote,
    StoreUnsavedNote,
    DropUnsavedNote,
    Count,
};

const char* sqlText(Sql which) {
    switch (which) {
        case Sql::ReadMeta:
            return "SELECT next_id, next_seq, entry_count, text_bytes FROM meta WHERE key = 1";
        case Sql::WriteMeta:
            return "UPDATE meta SET next_id = ?, next_seq = ?, entry_count = ?, text_bytes = ? "
                   "WHERE key = 1";
        case Sql::FindText:
            return "SELECT id, seq FROM entries WHERE hash = ? AND length(text) = ? AND text = ?";
        case Sql::InsertEntry:
            return "INSERT INTO entries(id, seq, time, owner, hash, head, text) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?)";
        case Sql::MoveEntry:
            return "UPDATE entries SET seq = ?, time = ?, owner = ? WHERE id = ?";
        case Sql::OldestEntries:
            return "SELECT id, seq, length(text) FROM entries ORDER BY seq LIMIT 64";
        case Sql::DeleteEntry:
            return "DELETE FROM entries WHERE id = ?";
        case Sql::EntryById:
            return "SELECT seq, length(text) FROM entries WHERE id = ?";
        case Sql::LoadBlock:
            return "SELECT bits FROM grams WHERE block = ?";
        case Sql::StoreBlock:
            return "INSERT OR REPLACE INTO grams(block, bits) VALUES(?, ?)";
        case Sql::DropBlock:
            return "DELETE FROM grams WHERE block = ?";
        case Sql::Newest:
            return "SELECT id, time, owner, length(text), coalesce(head, text) FROM entries "
                   "ORDER BY seq DESC LIMIT ? OFFSET ?";
        case Sql::Blocks:
            return "SELECT block, bits FROM grams ORDER BY block DESC";
        case Sql::Candidates:
            // Texts longer than the bound are read in pieces instead.
            return "SELECT seq, id, CASE WHEN length(text) <= ? THEN text END FROM entries "
                   "WHERE seq IN (SELECT value FROM json_each(?)) ORDER BY seq DESC";
        case Sql::EntryBySeq:
            return "SELECT id, time, owner, length(text), coalesce(head, text) FROM entries "
                   "WHERE seq = ?";
        case Sql::ReadRecoveryState:
            return "SELECT clip_count, active, mode, time FROM recovery_state WHERE key = 1";
        case Sql::ReadRecoveryClips:
            return "SELECT idx, name, text FROM recovery_clips ORDER BY idx";
        case Sql::StoreRecoveryClip:
            return "INSERT OR REPLACE INTO recovery_clips(idx, name, text) VALUES(?, ?, ?)";
        case Sql::DropRecoveryClips:
            return "DELETE FROM recovery_clips WHERE idx >= ?";
        case Sql::StoreRecoveryState:
            return "INSERT OR REPLACE INTO recovery_state(key, clip_count, active, mode, time) "
                   "VALUES(1, ?, ?, ?, ?)";
        case Sql::ReadUnsavedNote:
            return "SELECT unsaved_to FROM recovery_note WHERE key = 1";
        case Sql::StoreUnsavedNote:
            return "INSERT OR REPLACE INTO recovery_note(key, unsaved_to) VALUES(1, ?)";
        case Sql::DropUnsavedNote:
            return "DELETE FROM recovery_note";
        case Sql::Count:
            break;
    }
    return "";
}

const char* const SCHEMA[] = {
    // `seq` is the place in the recency order (greater is newer); `id` stays
    // with an entry when it moves to the top.
    "CREATE TABLE entries(id INTEGER PRIMARY KEY, seq INTEGER NOT NULL, time INTEGER NOT NULL, "
    "owner BLOB NOT NULL, hash INTEGER NOT NULL, head BLOB, text BLOB NOT NULL)",
    "CREATE INDEX entries_order ON entries(seq)",
    "CREATE INDEX entries_hash ON entries(hash)",
    "CREATE TABLE grams(block INTEGER PRIMARY KEY, bits BLOB NOT NULL)",
    "CREATE TABLE meta(key INTEGER PRIMARY KEY CHECK (key = 1), next_id INTEGER NOT NULL, "
    "next_seq INTEGER NOT NULL, entry_count INTEGER NOT NULL, text_bytes INTEGER NOT NULL)",
    "INSERT INTO meta VALUES(1, 1, 0, 0, 0)",
    "CREATE TABLE recovery_clips(idx INTEGER PRIMARY KEY, name BLOB, text BLOB)",
    "CREATE TABLE recovery_state(key INTEGER PRIMARY KEY CHECK (key = 1), "
    "clip_count INTEGER NOT NULL, active INTEGER NOT NULL, mode INTEGER NOT NULL, "
    "time INTEGER NOT NULL)",
};

const char* const TABLES[] = {"entries", "grams", "meta", "recovery_clips", "recovery_state"};

// Checks that an open file is this program's history, or makes one of an
// empty file, and sets the connection up. `damaged`: the file is not a
// database, is damaged, or belongs to something else.
bool setUpDatabase(QSqlDatabase& db, std::uint64_t fileLimitBytes, std::string& reason,
                   bool& damaged) {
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
    const auto readInteger = [&](const char* sql) {
        if (!query.exec(QString::fromLatin1(sql)) || !query.next()) {
            return false;
        }
        value = query.value(0).toLongLong();
        query.finish();
        return true;
    };
    // What the file holds: nothing yet, or a history to check.
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    bool empty = false;
    const auto readHeader = [&] {
        if (!readInteger("PRAGMA application_id")) {
            return false;
        }
        applicationId = value;
        if (!readInteger("PRAGMA user_version")) {
            return false;
        }
        version = value;
        if (!readInteger("SELECT count(*) FROM sqlite_master")) {
            return false;
        }
        empty = value == 0 && applicationId == 0 && version == 0;
        return true;
    };
    const auto checkHistory = [&] {
        damaged = true;
        if (applicationId != APPLICATION_ID) {
            reason = "the file is not a history of this program";
            return false;
        }
        if (version > SCHEMA_VERSION) {
            damaged = false;
            reason = "the history was made by a newer version of the program";
            return false;
        }
        if (version != SCHEMA_VERSION ||
            !readInteger("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                         "('entries', 'grams', 'meta', 'recovery_clips', 'recovery_state')") ||
            value != 5) {
            reason = "the history's tables are not as this program makes them";
            return false;
        }
        damaged = false;
        return true;
    };
    // The first look is one read, so that it never sees the header from
    // before another instance made the history and the tables from after.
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
    if (!empty && !checkHistory()) {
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
    if (empty) {
        // Another instance may have made the history since the file was
        // looked at: whether it is still empty is decided again inside the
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
        bool made = true;
        if (empty) {
            for (const char* sql : SCHEMA) {
                made = made && run(QString::fromLatin1(sql));
            }
            made = made && run(QStringLiteral("PRAGMA application_id = %1").arg(APPLICATION_ID)) &&
                   run(QStringLiteral("PRAGMA user_version = %1").arg(SCHEMA_VERSION));
        }
        if (!made || !run(QStringLiteral("COMMIT"))) {
            failed("cannot set up the file");
            run(QStringLiteral("ROLLBACK"));
            return false;
        }
        if (!empty && !checkHistory()) {
            return false;
        }
    }
    // The note of a close that could not save came after the first files:
    // a file made without it gets it now, and older programs ignore it.
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS recovery_note(key INTEGER PRIMARY KEY "
                            "CHECK (key = 1), unsaved_to BLOB NOT NULL)"))) {
        return failed("cannot set up the file");
    }
    // The ends of the entries and of the index, and the counts, are read
    // once, so that a file damaged there is found now.
    if (!run(QStringLiteral("SELECT max(seq), min(seq) FROM entries")) ||
        !run(QStringLiteral("SELECT max(block) FROM grams"))) {
        return failed("the history is damaged");
    }
    if (!readInteger("SELECT count(*) FROM meta WHERE key = 1") || value != 1) {
        damaged = true;
        reason = "the history has lost its counts";
        return false;
    }
    return true;
}

// The recency order's numbers and the ids stay far below where counting on
// would overflow: one copy a millisecond takes 146,000 years to reach it.
constexpr std::int64_t LARGEST_NUMBER = std::int64_t{1} << 52;

// Checks that the next id and place in the order follow the entries' own and
// are in range; when they are not (the file was changed by another program),
// numbers the entries' places afresh in their order, rebuilds the index from
// the texts and sets the counts by the rows. Ids beyond the range are damage.
bool keepNumbersInRange(QSqlDatabase& db, std::string& reason, bool& damaged) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const auto failedIn = [&](const QSqlQuery& where, std::string what) {
        const QSqlError error = where.lastError();
        const int code = error.nativeErrorCode().toInt() & 0xFF;
        damaged = code == SQLITE_CORRUPT_CODE || code == SQLITE_NOTADB_CODE;
        reason = std::move(what) + ": " + fromQString(error.text());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    const auto failed = [&](std::string what) { return failedIn(query, std::move(what)); };
    const auto inRange = [&] {
        if (!query.exec(QStringLiteral(
                "SELECT m.next_id, m.next_seq, e.least_seq, e.most_seq, e.least_id, e.most_id "
                "FROM meta AS m, (SELECT min(seq) AS least_seq, max(seq) AS most_seq, "
                "min(id) AS least_id, max(id) AS most_id FROM entries) AS e WHERE m.key = 1")) ||
            !query.next()) {
            return std::optional<bool>();
        }
        const std::int64_t nextId = query.value(0).toLongLong();
        const std::int64_t nextSeq = query.value(1).toLongLong();
        const bool none = query.isNull(2);
        const bool ok =
            nextId >= 1 && nextId <= LARGEST_NUMBER && nextSeq >= 0 && nextSeq <= LARGEST_NUMBER &&
            (none || (query.value(2).toLongLong() >= 0 && query.value(3).toLongLong() < nextSeq &&
                      query.value(5).toLongLong() < nextId));
        damaged = !none && (query.value(4).toLongLong() < 1 ||
                            query.value(5).toLongLong() >= LARGEST_NUMBER);
        query.finish();
        return std::optional<bool>(ok);
    };
    std::optional<bool> ok = inRange();
    if (!ok) {
        return failed("cannot read the file");
    }
    if (damaged) {
        reason = "the history's entries have ids out of range";
        return false;
    }
    if (*ok) {
        return true;
    }
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return failed("cannot renumber the history");
    }
    ok = inRange();
    if (!ok) {
        return failed("cannot renumber the history");
    }
    if (damaged) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        reason = "the history's entries have ids out of range";
        return false;
    }
    if (*ok) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return true;
    }
    for (const char* sql :
         {"UPDATE entries SET seq = r.place FROM (SELECT id, row_number() OVER (ORDER BY seq, id) "
          "- 1 AS place FROM entries) AS r WHERE r.id = entries.id",
          "DELETE FROM grams",
          "UPDATE meta SET next_id = coalesce((SELECT max(id) FROM entries), 0) + 1, "
          "next_seq = (SELECT count(*) FROM entries), entry_count = (SELECT count(*) FROM "
          "entries), text_bytes = coalesce((SELECT sum(length(text)) FROM entries), 0) "
          "WHERE key = 1"}) {
        if (!query.exec(QString::fromLatin1(sql))) {
            return failed("cannot renumber the history");
        }
    }
    // The index anew, a block at a time, in the new order.
    QSqlQuery texts(db);
    texts.setForwardOnly(true);
    QSqlQuery store(db);
    store.prepare(QString::fromLatin1(sqlText(Sql::StoreBlock)));
    if (!texts.exec(QStringLiteral("SELECT seq, text FROM entries ORDER BY seq"))) {
        return failedIn(texts, "cannot renumber the history");
    }
    history::BlockWords words(history::SIGNATURE_BITS, 0);
    std::int64_t block = -1;
    const auto storeBlock = [&] {
        if (block < 0) {
            return true;
        }
        store.bindValue(0, integer(block));
        store.bindValue(1, rowBytes(words));
        return store.exec();
    };
    bool stored = true;
    while (stored && texts.next()) {
        const std::int64_t seq = texts.value(0).toLongLong();
        if (history::blockOf(seq) != block) {
            stored = storeBlock();
            block = history::blockOf(seq);
            std::fill(words.begin(), words.end(), 0u);
        }
        const QByteArray text = texts.value(1).toByteArray();
        history::markEntry(words, seq,
                           history::signatureOf(std::string_view(
                               text.constData(), static_cast<std::size_t>(text.size()))));
    }
    texts.finish();
    if (!stored || !storeBlock()) {
        return failedIn(store, "cannot renumber the history");
    }
    store.finish();
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return failed("cannot renumber the history");
    }
    return true;
}

}  // namespace

std::string defaultHistoryPath() {
    const std::string data = posix::xdgBaseDirectory("XDG_DATA_HOME", "/.local/share");
    return data.empty() ? std::string() : data + "/stashpad/history.sqlite";
}

struct HistoryDatabase::Connection {
    QString name;
    QSqlDatabase db;
    std::int64_t lengthLimit = 1000000000;  // SQLite's longest row, in bytes
    std::array<std::unique_ptr<QSqlQuery>, static_cast<std::size_t>(Sql::Count)> statements;

    ~Connection() {
        for (auto& statement : statements) {
            statement.reset();
        }
        db.close();
    }

    QSqlQuery& statement(Sql which) {
        auto& slot = statements[static_cast<std::size_t>(which)];
        if (!slot) {
            slot = std::make_unique<QSqlQuery>(db);
            slot->setForwardOnly(true);
            slot->prepare(QString::fromLatin1(sqlText(which)));
        }
        return *slot;
    }
};

// What a write transaction has read and changed, written back before COMMIT.
struct HistoryDatabase::Transaction {
    Meta meta;
    std::map<std::int64_t, history::BlockWords> blocks;
};

HistoryDatabase::HistoryDatabase(std::string path, HistoryLimits limits) : path_(std::move(path)) {
    limits.maxEntries =
        std::clamp<std::uint32_t>(limits.maxEntries, 1, HistoryLimits::MOST_ENTRIES);
    limits.maxBytes = std::max<std::uint64_t>(limits.maxBytes, 1);
    limits_ = limits;
}

HistoryDatabase::~HistoryDatabase() {
    closeConnection();
}

bool HistoryDatabase::isAvailable() const {
    return connection_ != nullptr;
}

std::optional<HistoryOpenResult> HistoryDatabase::takeReplacement() {
    return std::exchange(replacement_, std::nullopt);
}

HistoryOpenResult HistoryDatabase::open() {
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
HistoryOpenResult HistoryDatabase::openFresh() {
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
bool HistoryDatabase::prepareFile(std::string& reason, bool* linked) {
    const HistoryFiles files = claimHistoryFiles(path_, reason);
    if (linked != nullptr) {
        *linked = files == HistoryFiles::Linked;
    }
    return files == HistoryFiles::Ours;
}

bool HistoryDatabase::openConnection(std::string& reason, bool& damaged) {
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
        ok = setUpDatabase(connection->db, fileLimitBytes_, reason, damaged) &&
             keepNumbersInRange(connection->db, reason, damaged);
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

void HistoryDatabase::closeConnection() {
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
std::string HistoryDatabase::moveAside() {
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

bool HistoryDatabase::noteError(const QSqlQuery& query) {
    const QSqlError error = query.lastError();
    lastError_ = fromQString(error.text());
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    if (code == SQLITE_CORRUPT_CODE || code == SQLITE_NOTADB_CODE) {
        damaged_ = true;
    }
    return false;
}

// After each call: a file found damaged goes aside and a new one begins.
void HistoryDatabase::afterCall() {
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

bool HistoryDatabase::begin(bool write) {
    QSqlQuery query(connection_->db);
    if (!query.exec(write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))) {
        return noteError(query);
    }
    return true;
}

bool HistoryDatabase::finish(bool ok) {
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

namespace {

bool run(QSqlQuery& query, std::initializer_list<QVariant> values) {
    int i = 0;
    for (const QVariant& value : values) {
        query.bindValue(i++, value);
    }
    return query.exec();
}

}  // namespace

// Runs `body(tx)` in a write transaction with the meta row read, then writes
// the changed index rows and the meta row and commits; all or nothing.
template <class Body>
bool HistoryDatabase::write(Body&& body) {
    if (!connection_) {
        return false;
    }
    Transaction tx;
    bool ok = begin(true);
    if (ok) {
        QSqlQuery& meta = connection_->statement(Sql::ReadMeta);
        ok = (meta.exec() && meta.next()) || noteError(meta);
        if (ok) {
            tx.meta = {meta.value(0).toLongLong(), meta.value(1).toLongLong(),
                       meta.value(2).toLongLong(), meta.value(3).toLongLong()};
            meta.finish();
        }
        ok = ok && body(tx);
        for (auto it = tx.blocks.begin(); ok && it != tx.blocks.end(); ++it) {
            const bool empty =
                std::all_of(it->second.begin(), it->second.end(), [](auto w) { return w == 0; });
            QSqlQuery& store = connection_->statement(empty ? Sql::DropBlock : Sql::StoreBlock);
            ok = (empty ? run(store, {integer(it->first)})
                        : run(store, {integer(it->first), rowBytes(it->second)})) ||
                 noteError(store);
        }
        if (ok) {
            QSqlQuery& store = connection_->statement(Sql::WriteMeta);
            ok = run(store, {integer(tx.meta.nextId), integer(tx.meta.nextSeq),
                             integer(tx.meta.count), integer(tx.meta.bytes)}) ||
                 noteError(store);
        }
        ok = finish(ok);
    }
    afterCall();
    return ok;
}

namespace {

// The index row of `block` as the transaction sees it.
history::BlockWords* blockIn(std::map<std::int64_t, history::BlockWords>& blocks, QSqlQuery& load,
                             std::int64_t block, bool& ok) {
    auto it = blocks.find(block);
    if (it != blocks.end()) {
        return &it->second;
    }
    load.bindValue(0, integer(block));
    if (!load.exec()) {
        ok = false;
        return nullptr;
    }
    history::BlockWords words =
        load.next() ? wordsOfRow(load.value(0)) : history::BlockWords(history::SIGNATURE_BITS, 0);
    load.finish();
    return &blocks.emplace(block, std::move(words)).first->second;
}

}  // namespace

bool HistoryDatabase::deleteEntry(Transaction& tx, std::int64_t id, std::int64_t seq,
                                  std::int64_t size) {
    QSqlQuery& remove = connection_->statement(Sql::DeleteEntry);
    if (!run(remove, {integer(id)})) {
        return noteError(remove);
    }
    bool ok = true;
    QSqlQuery& load = connection_->statement(Sql::LoadBlock);
    history::BlockWords* words = blockIn(tx.blocks, load, history::blockOf(seq), ok);
    if (!ok) {
        return noteError(load);
    }
    history::clearEntry(*words, seq);
    tx.meta.count -= 1;
    tx.meta.bytes -= size;
    return true;
}

// Drops the oldest entries until the history is within its limits.
bool HistoryDatabase::trim(Transaction& tx) {
    const auto over = [&] {
        return tx.meta.count > static_cast<std::int64_t>(limits_.maxEntries) ||
               tx.meta.bytes > static_cast<std::int64_t>(limits_.maxBytes);
    };
    while (over()) {
        QSqlQuery& oldest = connection_->statement(Sql::OldestEntries);
        if (!oldest.exec()) {
            return noteError(oldest);
        }
        std::vector<std::array<std::int64_t, 3>> rows;
        while (oldest.next()) {
            rows.push_back({oldest.value(0).toLongLong(), oldest.value(1).toLongLong(),
                            oldest.value(2).toLongLong()});
        }
        oldest.finish();
        if (rows.empty()) {
            // The counts disagree with the rows: take the rows' word.
            tx.meta.count = 0;
            tx.meta.bytes = 0;
            return true;
        }
        for (const auto& row : rows) {
            if (!over()) {
                break;
            }
            if (!deleteEntry(tx, row[0], row[1], row[2])) {
                return false;
            }
        }
    }
    return true;
}

bool HistoryDatabase::record(std::string_view text, std::string_view ownerClass,
                             std::int64_t timeMs) {
    if (!connection_) {
        return false;
    }
    if (text.size() > limits_.maxBytes) {
        return true;
    }
    const std::int64_t hash = history::textHash(text);
    const history::Signature signature = history::signatureOf(text);
    return write([&](Transaction& tx) {
        Connection& c = *connection_;
        const std::int64_t seq = tx.meta.nextSeq++;
        QSqlQuery& find = c.statement(Sql::FindText);
        if (!run(find,
                 {integer(hash), integer(static_cast<std::int64_t>(text.size())), blob(text)})) {
            return noteError(find);
        }
        const bool present = find.next();
        const std::int64_t id = present ? find.value(0).toLongLong() : tx.meta.nextId++;
        const std::int64_t oldSeq = present ? find.value(1).toLongLong() : -1;
        find.finish();
        bool ok = true;
        QSqlQuery& load = c.statement(Sql::LoadBlock);
        if (present) {
            QSqlQuery& move = c.statement(Sql::MoveEntry);
            if (!run(move, {integer(seq), integer(timeMs), blob(ownerClass), integer(id)})) {
                return noteError(move);
            }
            history::BlockWords* old = blockIn(tx.blocks, load, history::blockOf(oldSeq), ok);
            if (!ok) {
                return noteError(load);
            }
            history::clearEntry(*old, oldSeq);
        } else {
            const bool long_ = text.size() > HEAD_THRESHOLD;
            QSqlQuery& insert = c.statement(Sql::InsertEntry);
            const std::string head = long_ ? firstLineOf(text) : std::string();
            if (!run(insert, {integer(id), integer(seq), integer(timeMs), blob(ownerClass),
                              integer(hash), long_ ? blob(head) : nullBlob(), blob(text)})) {
                return noteError(insert);
            }
            tx.meta.count += 1;
            tx.meta.bytes += static_cast<std::int64_t>(text.size());
        }
        history::BlockWords* words = blockIn(tx.blocks, load, history::blockOf(seq), ok);
        if (!ok) {
            return noteError(load);
        }
        history::markEntry(*words, seq, signature);
        return present || trim(tx);
    });
}

bool HistoryDatabase::remove(std::int64_t id) {
    return write([&](Transaction& tx) {
        QSqlQuery& find = connection_->statement(Sql::EntryById);
        if (!run(find, {integer(id)})) {
            return noteError(find);
        }
        if (!find.next()) {
            return true;
        }
        const std::int64_t seq = find.value(0).toLongLong();
        const std::int64_t size = find.value(1).toLongLong();
        find.finish();
        return deleteEntry(tx, id, seq, size);
    });
}

bool HistoryDatabase::clear() {
    const bool ok = write([&](Transaction& tx) {
        for (const char* sql : {"DELETE FROM entries", "DELETE FROM grams"}) {
            QSqlQuery query(connection_->db);
            if (!query.exec(QString::fromLatin1(sql))) {
                return noteError(query);
            }
        }
        tx.meta.count = 0;
        tx.meta.bytes = 0;
        return true;
    });
    if (ok) {
        // Gives the freed pages back to the file system.
        QSqlQuery(connection_->db).exec(QStringLiteral("PRAGMA incremental_vacuum"));
    }
    return ok;
}

bool HistoryDatabase::setLimits(HistoryLimits limits) {
    limits.maxEntries =
        std::clamp<std::uint32_t>(limits.maxEntries, 1, HistoryLimits::MOST_ENTRIES);
    limits.maxBytes = std::max<std::uint64_t>(limits.maxBytes, 1);
    limits_ = limits;
    return write([&](Transaction& tx) { return trim(tx); });
}

bool HistoryDatabase::limitFileSize(std::uint64_t bytes) {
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

std::uint64_t HistoryDatabase::count() {
    if (!connection_) {
        return 0;
    }
    QSqlQuery& meta = connection_->statement(Sql::ReadMeta);
    const std::uint64_t value = meta.exec() && meta.next() ? meta.value(2).toULongLong() : 0;
    meta.finish();
    return value;
}

std::uint64_t HistoryDatabase::totalBytes() {
    if (!connection_) {
        return 0;
    }
    QSqlQuery& meta = connection_->statement(Sql::ReadMeta);
    const std::uint64_t value = meta.exec() && meta.next() ? meta.value(3).toULongLong() : 0;
    meta.finish();
    return value;
}

std::optional<std::string> HistoryDatabase::text(std::int64_t id) {
    std::string text;
    if (!appendText(id, false, text)) {
        return std::nullopt;
    }
    return text;
}

bool HistoryDatabase::appendText(std::int64_t id, bool lfLineEnds, std::string& out) {
    if (!connection_) {
        return false;
    }
    std::string error;
    const BlobRead read = appendEntryText(connection_->db, id, lfLineEnds, out, error);
    if (read == BlobRead::Failed || read == BlobRead::Damaged) {
        lastError_ = error;
    }
    if (read == BlobRead::Damaged) {
        damaged_ = true;
    }
    afterCall();
    return read == BlobRead::Read;
}

std::vector<HistoryEntry> HistoryDatabase::search(std::string_view filter, std::size_t limit,
                                                  std::size_t offset,
                                                  const std::function<bool()>& stop) {
    std::vector<HistoryEntry> found;
    if (!connection_ || limit == 0 || filter.find('\0') != std::string_view::npos) {
        return found;
    }
    Connection& c = *connection_;
    if (!begin(false)) {
        afterCall();
        return found;
    }
    bool ok = true;
    if (filter.empty()) {
        QSqlQuery& newest = c.statement(Sql::Newest);
        ok = run(newest, {integer(static_cast<std::int64_t>(limit)),
                          integer(static_cast<std::int64_t>(offset))}) ||
             noteError(newest);
        while (ok && newest.next()) {
            found.push_back({newest.value(0).toLongLong(), newest.value(1).toLongLong(),
                             bytesOf(newest.value(2)), firstLineOf(bytesOf(newest.value(4))),
                             newest.value(3).toULongLong()});
        }
    } else {
        const std::string needle = history::folded(filter);
        const std::vector<std::size_t> bits = history::queryBits(needle);
        const std::size_t wanted = offset + limit;
        std::size_t matched = 0;
        std::string buffer;
        std::vector<std::int64_t> candidates;
        // The first batch of candidates is small, so that a common filter
        // answers at once; later ones grow, so that a rare one costs few queries.
        std::size_t batch = wanted + 16;
        const auto check = [&] {
            QString list = QStringLiteral("[");
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                if (i > 0) {
                    list += QLatin1Char(',');
                }
                list += QString::number(candidates[i]);
            }
            list += QLatin1Char(']');
            candidates.clear();
            QSqlQuery& fetch = c.statement(Sql::Candidates);
            if (!run(fetch, {integer(static_cast<std::int64_t>(history::FOLD_PIECE)), list})) {
                return noteError(fetch);
            }
            // Newest first, so that the check stops at the last entry wanted.
            while (matched < wanted && fetch.next()) {
                bool holds = false;
                if (!fetch.isNull(2)) {
                    const QByteArray text = fetch.value(2).toByteArray();
                    holds = history::holdsFolded(
                        std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                        needle, buffer);
                } else {
                    // A long text: read in pieces, never copied whole.
                    history::FoldedFinder finder(needle);
                    std::string error;
                    const BlobRead read = forEachEntryPiece(
                        c.db, fetch.value(1).toLongLong(),
                        [&](std::string_view piece) { return finder.feed(piece); }, error);
                    if (read == BlobRead::Failed || read == BlobRead::Damaged) {
                        lastError_ = error;
                        damaged_ = damaged_ || read == BlobRead::Damaged;
                        return false;
                    }
                    holds = read == BlobRead::Read && finder.finish();
                }
                if (!holds || matched++ < offset) {
                    continue;
                }
                QSqlQuery& entry = c.statement(Sql::EntryBySeq);
                if (!run(entry, {integer(fetch.value(0).toLongLong())})) {
                    return noteError(entry);
                }
                if (entry.next()) {
                    found.push_back({entry.value(0).toLongLong(), entry.value(1).toLongLong(),
                                     bytesOf(entry.value(2)), firstLineOf(bytesOf(entry.value(4))),
                                     entry.value(3).toULongLong()});
                }
                entry.finish();
            }
            if (fetch.lastError().isValid()) {
                return noteError(fetch);
            }
            fetch.finish();
            return true;
        };
        QSqlQuery& blocks = c.statement(Sql::Blocks);
        ok = blocks.exec() || noteError(blocks);
        while (ok && matched < wanted && blocks.next()) {
            if (stop && stop()) {
                break;
            }
            const std::int64_t block = blocks.value(0).toLongLong();
            const QByteArray row = blocks.value(1).toByteArray();
            const std::uint32_t mask = history::candidateSlots(
                std::string_view(row.constData(), static_cast<std::size_t>(row.size())), bits);
            for (int slot = static_cast<int>(history::BLOCK_ENTRIES) - 1; slot >= 0; --slot) {
                if (mask & (1u << slot)) {
                    candidates.push_back(block * static_cast<std::int64_t>(history::BLOCK_ENTRIES) +
                                         slot);
                }
            }
            if (candidates.size() >= batch) {
                ok = check();
                batch = std::min<std::size_t>(batch * 2, 8192);
            }
        }
        if (ok && blocks.lastError().isValid()) {
            ok = noteError(blocks);
        }
        if (ok && matched < wanted && !candidates.empty() && !(stop && stop())) {
            ok = check();
        }
    }
    finish(ok);
    afterCall();
    return found;
}

bool HistoryDatabase::writeRecovery(const RecoveryUpdate& update, std::int64_t timeMs) {
    if (!connection_) {
        return false;
    }
    Connection& c = *connection_;
    if (!begin(true)) {
        afterCall();
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; ok && i < update.changed.size(); ++i) {
        const RecoveryUpdate::Changed& changed = update.changed[i];
        if (changed.index >= update.count) {
            continue;
        }
        // A clip beyond SQLite's length of a row keeps its place without its
        // text (or name): the record stays whole, and that clip is told.
        const auto size = [](const std::shared_ptr<const std::string>& bytes) {
            return static_cast<std::int64_t>(bytes ? bytes->size() : 0);
        };
        const std::int64_t room = c.lengthLimit - static_cast<std::int64_t>(ROW_OVERHEAD);
        const bool nameFits = size(changed.clip.name) <= room;
        const bool textFits =
            size(changed.clip.text) + (nameFits ? size(changed.clip.name) : 0) <= room;
        if (!textFits || !nameFits) {
            unprotected_.push_back(changed.index);
        }
        QSqlQuery& store = c.statement(Sql::StoreRecoveryClip);
        ok = run(store, {integer(changed.index),
                         changed.clip.name && nameFits ? blob(*changed.clip.name) : nullBlob(),
                         changed.clip.text && textFits ? blob(*changed.clip.text) : nullBlob()}) ||
             noteError(store);
    }
    if (ok) {
        QSqlQuery& drop = c.statement(Sql::DropRecoveryClips);
        ok = run(drop, {integer(update.count)}) || noteError(drop);
    }
    // This run's record is not one a close left unsaved.
    if (ok && !unsavedNoteDropped_) {
        QSqlQuery& drop = c.statement(Sql::DropUnsavedNote);
        ok = run(drop, {}) || noteError(drop);
    }
    if (ok) {
        QSqlQuery& state = c.statement(Sql::StoreRecoveryState);
        ok = run(state, {integer(update.count), integer(update.activeIndex), integer(update.mode),
                         integer(timeMs)}) ||
             noteError(state);
    }
    ok = finish(ok);
    unsavedNoteDropped_ = unsavedNoteDropped_ || ok;
    afterCall();
    return ok;
}

std::vector<std::uint32_t> HistoryDatabase::takeUnprotected() {
    return std::exchange(unprotected_, {});
}

void HistoryDatabase::limitRowLength(std::int64_t bytes) {
    if (connection_) {
        connection_->lengthLimit = sqliteLengthLimit(connection_->db, bytes);
    }
}

bool HistoryDatabase::noteUnsaved(const std::string& path) {
    if (!connection_) {
        return false;
    }
    bool ok = begin(true);
    if (ok) {
        QSqlQuery& store = connection_->statement(Sql::StoreUnsavedNote);
        ok = run(store, {blob(path)}) || noteError(store);
        ok = finish(ok);
    }
    afterCall();
    return ok;
}

std::optional<RecoverySnapshot> HistoryDatabase::readRecovery() {
    if (!connection_) {
        return std::nullopt;
    }
    Connection& c = *connection_;
    std::optional<RecoverySnapshot> snapshot;
    if (begin(false)) {
        QSqlQuery& state = c.statement(Sql::ReadRecoveryState);
        bool ok = state.exec() || noteError(state);
        if (ok && state.next()) {
            // A record as written holds one row for each clip, 0 to the
            // count less one, and an active clip among them; anything else
            // is damaged. The list grows with the rows read, never with
            // what the count claims.
            const std::int64_t count = state.value(0).toLongLong();
            const std::int64_t active = state.value(1).toLongLong();
            const std::int64_t mode = state.value(2).toLongLong();
            RecoverySnapshot read;
            read.timeMs = state.value(3).toLongLong();
            state.finish();
            std::string damage;
            if (count < 0 || count > std::int64_t{UINT32_MAX} || active < 0 ||
                active >= std::max<std::int64_t>(count, 1) || mode < 0 || mode > UINT8_MAX) {
                damage = "the recovery record's clip count, active clip or mode is out of range";
            }
            read.activeIndex = static_cast<std::uint32_t>(active);
            read.mode = static_cast<std::uint8_t>(mode);
            QSqlQuery& clips = c.statement(Sql::ReadRecoveryClips);
            ok = damage.empty() && (clips.exec() || noteError(clips));
            while (ok && clips.next()) {
                if (clips.value(0).toLongLong() != static_cast<std::int64_t>(read.clips.size()) ||
                    static_cast<std::int64_t>(read.clips.size()) >= count) {
                    damage =
                        "the recovery record's clips are not numbered from 0 to its clip count";
                    ok = false;
                    break;
                }
                RecoveryClip& clip = read.clips.emplace_back();
                if (!clips.isNull(1)) {
                    clip.name = std::make_shared<const std::string>(bytesOf(clips.value(1)));
                }
                if (!clips.isNull(2)) {
                    clip.text = std::make_shared<const std::string>(bytesOf(clips.value(2)));
                }
            }
            if (ok && clips.lastError().isValid()) {
                ok = noteError(clips);
            }
            if (ok && static_cast<std::int64_t>(read.clips.size()) != count) {
                damage = "the recovery record holds fewer clips than its clip count";
                ok = false;
            }
            if (!damage.empty()) {
                lastError_ = damage;
                damaged_ = true;
            }
            if (ok) {
                clips.finish();
                QSqlQuery& note = c.statement(Sql::ReadUnsavedNote);
                ok = note.exec() || noteError(note);
                if (ok && note.next()) {
                    read.unsavedTo = bytesOf(note.value(0));
                }
                note.finish();
            }
            if (ok) {
                snapshot = std::move(read);
            }
        }
        finish(ok);
    }
    afterCall();
    return snapshot;
}

bool HistoryDatabase::clearRecovery() {
    if (!connection_) {
        return false;
    }
    bool ok = begin(true);
    if (ok) {
        for (const char* sql : {"DELETE FROM recovery_clips", "DELETE FROM recovery_state",
                                "DELETE FROM recovery_note"}) {
            QSqlQuery query(connection_->db);
            ok = ok && (query.exec(QString::fromLatin1(sql)) || noteError(query));
        }
        ok = finish(ok);
    }
    afterCall();
    return ok;
}

void HistoryDatabase::releaseMemory() {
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
