// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/history_database.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "history/case_fold.h"
#include "history/entry_text.h"
#include "history/signature_index.h"
#include "posix/home_directory.h"
#include "qt/history/history_blob.h"
#include "qt/history/history_values.h"

namespace stashpad::qt {
namespace {

// Texts longer than this keep their first line in a column of its own, so
// that listing them never reads the whole text.
constexpr std::size_t HEAD_THRESHOLD = 4096;

// SQLite's extended result codes keep the primary code in their low byte, so failedIn() masks with
// 0xFF before comparing: 267 (11 + 256) counts as 11.
constexpr int SQLITE_CORRUPT_CODE = 11;
constexpr int SQLITE_NOTADB_CODE = 26;

std::string fromQString(const QString& text) {
    return text.toStdString();
}

// The index row of a block as stored, and back.
QByteArray rowBytes(const history::BlockWords& words) {
    return QByteArray::fromStdString(history::rowOf(words));
}

// The view points into `bytes`, which therefore has to stay alive until wordsOf() has returned.
history::BlockWords wordsOfRow(const QVariant& value) {
    const QByteArray bytes = value.toByteArray();
    return history::wordsOf(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string firstLineOf(std::string_view text) {
    return history::firstLineOf(text, HistoryDatabase::FIRST_LINE_CHARS);
}

// The single counts row as read by ReadMeta; WriteMeta binds the same four numbers in this order.
// `count` and `bytes` are running totals, so the limits can be checked without adding up the rows.
struct Meta {
    std::int64_t nextId = 1;
    std::int64_t nextSeq = 0;
    std::int64_t count = 0;
    std::int64_t bytes = 0;
};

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
    // Takes the error out of `where` before the ROLLBACK runs. The first check happens before
    // BEGIN; there the ROLLBACK has nothing to undo and its own failure is ignored.
    const auto failedIn = [&](const QSqlQuery& where, std::string what) {
        const QSqlError error = where.lastError();
        const int code = error.nativeErrorCode().toInt() & 0xFF;
        damaged = code == SQLITE_CORRUPT_CODE || code == SQLITE_NOTADB_CODE;
        reason = std::move(what) + ": " + fromQString(error.text());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    const auto failed = [&](std::string what) { return failedIn(query, std::move(what)); };
    // Empty when the query fails, else whether the numbers are fit to count on from. The largest
    // place must be below nextSeq and the largest id below nextId, or the next entry would
    // collide: with nextSeq 10, a stored place 10 fails and 9 passes. An empty history needs its
    // two next numbers in range and nothing more.
    const auto inRange = [&] {
        if (!query.exec(QString::fromLatin1(sql::RENUMBER_CHECK)) || !query.next()) {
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
        // Ends the read before the caller goes on to BEGIN or COMMIT, and frees `query` for its
        // next statement.
        query.finish();
        return std::optional<bool>(ok);
    };
    std::optional<bool> ok = inRange();
    if (!ok) {
        return failed("cannot read the file");
    }
    // Has to come before the test of `ok`, which does not look at the smallest id: with ids from
    // -5 to 3 and nextId 4, `ok` is true and the ids are still damage. Renumbering gives entries
    // new places and could not mend that.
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
    // Asked again under the write lock: another connection may have renumbered, or added entries,
    // between the first check and BEGIN IMMEDIATE.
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
    for (const char* sql : sql::RENUMBER) {
        if (!query.exec(QString::fromLatin1(sql))) {
            return failed("cannot renumber the history");
        }
    }
    // The index anew, a block at a time, in the new order.
    QSqlQuery texts(db);
    texts.setForwardOnly(true);
    // A second statement, because `texts` is still being stepped while finished blocks are
    // written.
    QSqlQuery store(db);
    store.prepare(QString::fromLatin1(sql::text(sql::Statement::StoreBlock)));
    if (!texts.exec(QString::fromLatin1(sql::TEXTS_IN_ORDER))) {
        return failedIn(texts, "cannot renumber the history");
    }
    history::BlockWords words(history::SIGNATURE_BITS, 0);
    // -1 stands for no block gathered yet. storeBlock() then succeeds without writing, which
    // covers both the first change of block and a history without entries.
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
    // Relies on the texts coming in order of their places, so that a block's entries arrive
    // together. The first entry of another block stores the finished one and empties `words`,
    // which keeps a single block in memory however long the history is.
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
    // The loop stores a block when the next one begins, so the last is still waiting here. If a
    // store in the loop failed, the short circuit leaves the statement's error in place for
    // failedIn().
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
    // Without the test, an empty base directory would turn into the path /stashpad/history.sqlite
    // at the root of the file system.
    return data.empty() ? std::string() : data + "/stashpad/history.sqlite";
}

// What a write transaction has read and changed, written back before COMMIT.
struct HistoryDatabase::Transaction {
    // Changed in memory by the bodies passed to write(), which stores it once at the end.
    Meta meta;
    // Index rows by block number, loaded by blockIn() on first use. A std::map keeps its elements
    // in place, so a pointer to one row outlasts the loading of another.
    std::map<std::int64_t, history::BlockWords> blocks;
};

HistoryDatabase::HistoryDatabase(std::string path, HistoryLimits limits)
    : HistoryFile(std::move(path), sql::historySchema()) {
    // At least one entry and one byte, whatever the caller asks: with a limit of 0, trim() would
    // drop the very entry that record() has just added.
    limits.maxEntries =
        std::clamp<std::uint32_t>(limits.maxEntries, 1, HistoryLimits::MOST_ENTRIES);
    limits.maxBytes = std::max<std::uint64_t>(limits.maxBytes, 1);
    limits_ = limits;
}

HistoryDatabase::~HistoryDatabase() = default;

// The counts must be there, and the numbers in range.
bool HistoryDatabase::checkOpened(QSqlDatabase& db, std::string& reason, bool& damaged) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // A query that fails, a missing row and a number other than 1 are treated alike, as damage,
    // because the limits and the next id cannot be relied on without the counts.
    if (!query.exec(QString::fromLatin1(sql::COUNTS_PRESENT)) || !query.next() ||
        query.value(0).toLongLong() != 1) {
        damaged = true;
        reason = "the history has lost its counts";
        return false;
    }
    // Ends this read first, since keepNumbersInRange() may start a write transaction on the same
    // connection.
    query.finish();
    return keepNumbersInRange(db, reason, damaged);
}

// Runs `body(tx)` in a write transaction with the meta row read, then writes
// the changed index rows and the meta row and commits; all or nothing.
template <class Body>
bool HistoryDatabase::write(Body&& body) {
    if (!connected()) {
        return false;
    }
    Transaction tx;
    bool ok = begin(true);
    if (ok) {
        // Read inside the write transaction, so no other connection can hand out the same id or
        // place before this one commits.
        QSqlQuery& meta = statement(sql::Statement::ReadMeta);
        ok = (meta.exec() && meta.next()) || noteError(meta);
        if (ok) {
            tx.meta = {meta.value(0).toLongLong(), meta.value(1).toLongLong(),
                       meta.value(2).toLongLong(), meta.value(3).toLongLong()};
            meta.finish();
        }
        // The body changes the entries' rows at once but index rows and counts in `tx` alone. When
        // it returns false, the steps below are skipped and finish() is told of the failure.
        ok = ok && body(tx);
        // A block whose last entry has gone is dropped rather than stored as zeros, so search()
        // does not step over empty rows. blockIn() matches this by reading a missing row as zeros.
        for (auto it = tx.blocks.begin(); ok && it != tx.blocks.end(); ++it) {
            const bool empty =
                std::all_of(it->second.begin(), it->second.end(), [](auto w) { return w == 0; });
            QSqlQuery& store =
                statement(empty ? sql::Statement::DropBlock : sql::Statement::StoreBlock);
            ok = (empty ? run(store, {integer(it->first)})
                        : run(store, {integer(it->first), rowBytes(it->second)})) ||
                 noteError(store);
        }
        if (ok) {
            QSqlQuery& store = statement(sql::Statement::WriteMeta);
            ok = run(store, {integer(tx.meta.nextId), integer(tx.meta.nextSeq),
                             integer(tx.meta.count), integer(tx.meta.bytes)}) ||
                 noteError(store);
        }
        // finish() gets the outcome of the steps so far, and its answer becomes the result, so a
        // failure at the end of the transaction is reported too.
        ok = finish(ok);
    }
    afterCall();
    return ok;
}

namespace {

// The index row of `block` as the transaction sees it.
history::BlockWords* blockIn(std::map<std::int64_t, history::BlockWords>& blocks, QSqlQuery& load,
                             std::int64_t block, bool& ok) {
    // The copy in the map comes first, because it may hold changes the file does not have yet;
    // loading the row again would lose them. When an entry moves within one block, its old slot is
    // cleared and its new one marked in this same copy.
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

// `seq` and `size` must be the stored row's own: they are not checked here, and a wrong one would
// clear another entry's slot or put the byte total out.
bool HistoryDatabase::deleteEntry(Transaction& tx, std::int64_t id, std::int64_t seq,
                                  std::int64_t size) {
    QSqlQuery& remove = statement(sql::Statement::DeleteEntry);
    if (!run(remove, {integer(id)})) {
        return noteError(remove);
    }
    bool ok = true;
    QSqlQuery& load = statement(sql::Statement::LoadBlock);
    history::BlockWords* words = blockIn(tx.blocks, load, history::blockOf(seq), ok);
    if (!ok) {
        return noteError(load);
    }
    // A slot left marked would keep coming up as a candidate in search(), and its block would not
    // become empty and be dropped.
    history::clearEntry(*words, seq);
    tx.meta.count -= 1;
    tx.meta.bytes -= size;
    return true;
}

// Drops the oldest entries until the history is within its limits.
bool HistoryDatabase::trim(Transaction& tx) {
    // Being exactly at a limit is allowed: with maxEntries 1000, the count 1001 drops one entry
    // and 1000 drops none.
    const auto over = [&] {
        return tx.meta.count > static_cast<std::int64_t>(limits_.maxEntries) ||
               tx.meta.bytes > static_cast<std::int64_t>(limits_.maxBytes);
    };
    while (over()) {
        QSqlQuery& oldest = statement(sql::Statement::OldestEntries);
        if (!oldest.exec()) {
            return noteError(oldest);
        }
        // The batch (id, place, size) is copied out and the statement finished before rows are
        // deleted, so that the table does not change under a statement still stepping.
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
            // Asked before each deletion, so trimming can stop inside a batch; if the whole batch
            // was not enough, the outer loop fetches the next oldest.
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
    if (!connected()) {
        return false;
    }
    // Skipping is reported as success, since nothing went wrong. If such a text were added, trim()
    // would drop the older entries for it and then the text itself.
    if (text.size() > limits_.maxBytes) {
        return true;
    }
    // The hash and the signature go through the whole text, so they are worked out before write()
    // takes the lock.
    const std::int64_t hash = history::textHash(text);
    const history::Signature signature = history::signatureOf(text);
    return write([&](Transaction& tx) {
        // A place is used up even when the text is already there: the entry moves to the new
        // number and its old one stays a gap. Places therefore give the order but not the count.
        const std::int64_t seq = tx.meta.nextSeq++;
        QSqlQuery& find = statement(sql::Statement::FindText);
        if (!run(find,
                 {integer(hash), integer(static_cast<std::int64_t>(text.size())), blob(text)})) {
            return noteError(find);
        }
        const bool present = find.next();
        // An entry that moves keeps its id, so an id the caller holds still leads to the same
        // text. nextId is counted on for new texts alone.
        const std::int64_t id = present ? find.value(0).toLongLong() : tx.meta.nextId++;
        const std::int64_t oldSeq = present ? find.value(1).toLongLong() : -1;
        find.finish();
        bool ok = true;
        QSqlQuery& load = statement(sql::Statement::LoadBlock);
        if (present) {
            QSqlQuery& move = statement(sql::Statement::MoveEntry);
            if (!run(move, {integer(seq), integer(timeMs), blob(ownerClass), integer(id)})) {
                return noteError(move);
            }
            // The index goes by place, so the old slot has to be cleared as well as the new one
            // marked below.
            history::BlockWords* old = blockIn(tx.blocks, load, history::blockOf(oldSeq), ok);
            if (!ok) {
                return noteError(load);
            }
            history::clearEntry(*old, oldSeq);
        } else {
            // A text of exactly 4096 bytes gets no head and its column is null; from 4097 bytes
            // on, its first line is stored.
            const bool long_ = text.size() > HEAD_THRESHOLD;
            QSqlQuery& insert = statement(sql::Statement::InsertEntry);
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
        // A move adds neither an entry nor bytes, so there is nothing to trim.
        return present || trim(tx);
    });
}

bool HistoryDatabase::remove(std::int64_t id) {
    return write([&](Transaction& tx) {
        QSqlQuery& find = statement(sql::Statement::EntryById);
        if (!run(find, {integer(id)})) {
            return noteError(find);
        }
        // An id that is not there counts as removed; the transaction then writes the counts back
        // unchanged.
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
        for (const char* sql : sql::CLEAR_HISTORY) {
            QSqlQuery query(database());
            if (!query.exec(QString::fromLatin1(sql))) {
                return noteError(query);
            }
        }
        // nextId and nextSeq are left to count on, so an id from before the clearing does not come
        // to mean a new text.
        tx.meta.count = 0;
        tx.meta.bytes = 0;
        return true;
    });
    // Run after the transaction has ended. Its outcome is ignored, because the entries are already
    // gone and the call has done its work.
    if (ok) {
        // Gives the freed pages back to the file system.
        QSqlQuery(database()).exec(QStringLiteral("PRAGMA incremental_vacuum"));
    }
    return ok;
}

bool HistoryDatabase::setLimits(HistoryLimits limits) {
    limits.maxEntries =
        std::clamp<std::uint32_t>(limits.maxEntries, 1, HistoryLimits::MOST_ENTRIES);
    limits.maxBytes = std::max<std::uint64_t>(limits.maxBytes, 1);
    // Kept even if the write below fails or the file is not open; the next new text that record()
    // adds is then trimmed to these limits.
    limits_ = limits;
    return write([&](Transaction& tx) { return trim(tx); });
}

std::uint64_t HistoryDatabase::count() {
    if (!connected()) {
        return 0;
    }
    QSqlQuery& meta = statement(sql::Statement::ReadMeta);
    // A failed read and an empty history both give 0 here, as they do in totalBytes(); neither
    // call notes an error.
    const std::uint64_t value = meta.exec() && meta.next() ? meta.value(2).toULongLong() : 0;
    meta.finish();
    return value;
}

std::uint64_t HistoryDatabase::totalBytes() {
    if (!connected()) {
        return 0;
    }
    QSqlQuery& meta = statement(sql::Statement::ReadMeta);
    const std::uint64_t value = meta.exec() && meta.next() ? meta.value(3).toULongLong() : 0;
    meta.finish();
    return value;
}

std::optional<std::string> HistoryDatabase::text(std::int64_t id) {
    std::string text;
    // An entry with an empty text gives an empty string, while one that is missing or cannot be
    // read gives nullopt.
    if (!appendText(id, false, text)) {
        return std::nullopt;
    }
    return text;
}

bool HistoryDatabase::appendText(std::int64_t id, bool lfLineEnds, std::string& out) {
    if (!connected()) {
        return false;
    }
    std::string error;
    const BlobRead read = appendEntryText(database(), id, lfLineEnds, out, error);
    // Missing is not noted as a failure, since the entry may simply have been trimmed or removed
    // since the caller got its id. The call still returns false.
    if (read == BlobRead::Failed || read == BlobRead::Damaged) {
        noteFailure(error, read == BlobRead::Damaged);
    }
    afterCall();
    return read == BlobRead::Read;
}

std::vector<HistoryEntry> HistoryDatabase::search(std::string_view filter, std::size_t limit,
                                                  std::size_t offset,
                                                  const std::function<bool()>& stop) {
    std::vector<HistoryEntry> found;
    if (!connected() || limit == 0 || filter.find('\0') != std::string_view::npos) {
        return found;
    }
    // One read transaction around the whole search, so that the index rows, the texts and the
    // entries come from the same state even if another connection writes meanwhile.
    if (!begin(false)) {
        afterCall();
        return found;
    }
    bool ok = true;
    if (filter.empty()) {
        QSqlQuery& newest = statement(sql::Statement::Newest);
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
        // The index can rule entries out but not confirm them: a slot with these bits set is a
        // candidate, and check() then looks for the needle in its text.
        const std::vector<std::size_t> bits = history::queryBits(needle);
        // Matches skipped for the offset count too: offset 20 and limit 10 need 30 matches, of
        // which the last 10 are returned.
        const std::size_t wanted = offset + limit;
        std::size_t matched = 0;
        std::string buffer;
        std::vector<std::int64_t> candidates;
        // The first batch of candidates is small, so that a common filter
        // answers at once; later ones grow, so that a rare one costs few queries.
        std::size_t batch = wanted + 16;
        // Tests the gathered candidates against their texts and adds the matches to `found`. Their
        // places go in as one bound list such as [95,94,90], so the same prepared statement serves
        // batches of differing sizes. False means an error that has been noted.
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
            QSqlQuery& fetch = statement(sql::Statement::Candidates);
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
                    // The pieces stop as soon as feed() returns false, so the rest of a long text
                    // need not be read. This way of reading leaves the memory map alone, which
                    // matters because `blocks` and `fetch` are still stepping.
                    const BlobRead read = forEachEntryPiece(
                        database(), fetch.value(1).toLongLong(),
                        [&](std::string_view piece) { return finder.feed(piece); }, error);
                    if (read == BlobRead::Failed || read == BlobRead::Damaged) {
                        noteFailure(error, read == BlobRead::Damaged);
                        return false;
                    }
                    // An entry whose text is missing is passed over as no match, without failing
                    // the search.
                    holds = read == BlobRead::Read && finder.finish();
                }
                // `matched` counts up for matches alone, as the short circuit skips it otherwise.
                // With offset 2, the first two matches compare 0 and 1 and are skipped; the third
                // compares 2 and is kept.
                if (!holds || matched++ < offset) {
                    continue;
                }
                QSqlQuery& entry = statement(sql::Statement::EntryBySeq);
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
            // next() returns false both at the end of the rows and on an error; the error left
            // behind tells them apart.
            if (fetch.lastError().isValid()) {
                return noteError(fetch);
            }
            fetch.finish();
            return true;
        };
        QSqlQuery& blocks = statement(sql::Statement::Blocks);
        ok = blocks.exec() || noteError(blocks);
        while (ok && matched < wanted && blocks.next()) {
            // Asked once for each index row and again before the last batch, but not within
            // check(), so a batch under way is finished first. What was found so far is still
            // returned.
            if (stop && stop()) {
                break;
            }
            const std::int64_t block = blocks.value(0).toLongLong();
            const QByteArray row = blocks.value(1).toByteArray();
            const std::uint32_t mask = history::candidateSlots(
                std::string_view(row.constData(), static_cast<std::size_t>(row.size())), bits);
            // From the highest slot down, because a higher place is newer and paging counts
            // matches newest first. A mask of binary 101 in block 3 gives slot 2, then slot 0,
            // each turned back into a place as block times BLOCK_ENTRIES plus slot.
            for (int slot = static_cast<int>(history::BLOCK_ENTRIES) - 1; slot >= 0; --slot) {
                if (mask & (1u << slot)) {
                    candidates.push_back(block * static_cast<std::int64_t>(history::BLOCK_ENTRIES) +
                                         slot);
                }
            }
            if (candidates.size() >= batch) {
                ok = check();
                // With offset 0 and limit 50, the first batch is 66 candidates, then 132, 264 and
                // so on up to 8192, which bounds the length of the list. A batch can run over by
                // the rest of its last block.
                batch = std::min<std::size_t>(batch * 2, 8192);
            }
        }
        if (ok && blocks.lastError().isValid()) {
            ok = noteError(blocks);
        }
        // The candidates left when the index ends before a batch is full; without this step, the
        // oldest matches would be missing from a short history.
        if (ok && matched < wanted && !candidates.empty() && !(stop && stop())) {
            ok = check();
        }
    }
    // The result is not used: nothing was written, and the matches gathered before an error are
    // returned as they are.
    finish(ok);
    afterCall();
    return found;
}

}  // namespace stashpad::qt
