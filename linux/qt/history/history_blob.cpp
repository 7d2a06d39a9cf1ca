// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/history_blob.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include "qt/history/sqlite_handle.h"
#include "text/line_ends.h"

namespace stashpad::qt {

namespace {

constexpr int PIECE = 1 << 16;
// From this size on, a text is read past the file's memory map: its pages
// would stay resident beside the copy the caller keeps.
constexpr int LARGE = 1 << 20;

// SQLite's memory map of the main file off while it lives, so that a large
// text is read through the bounded page cache; set back after, which maps
// the file anew with nothing of it resident.
class UnmappedFile {
public:
    explicit UnmappedFile(sqlite3* handle) : handle_(handle) {
        sqlite3_file_control(handle_, "main", SQLITE_FCNTL_MMAP_SIZE, &limit_);
        sqlite3_int64 none = 0;
        sqlite3_file_control(handle_, "main", SQLITE_FCNTL_MMAP_SIZE, &none);
    }
    ~UnmappedFile() { sqlite3_file_control(handle_, "main", SQLITE_FCNTL_MMAP_SIZE, &limit_); }
    UnmappedFile(const UnmappedFile&) = delete;
    UnmappedFile& operator=(const UnmappedFile&) = delete;

private:
    sqlite3* handle_;
    sqlite3_int64 limit_ = -1;  // asked for as -1, answered with the limit
};

// Appends `piece` with each CR LF as LF; a CR at its end waits in `heldCr`
// for the next piece's first byte.
void appendLf(std::string& out, const char* piece, std::size_t size, bool& heldCr) {
    std::string_view text(piece, size);
    if (heldCr && !text.empty()) {
        heldCr = false;
        if (text.front() != '\n') {
            out.push_back('\r');  // a lone CR; before an LF it goes
        }
    }
    if (text.ends_with('\r')) {
        heldCr = true;
        text.remove_suffix(1);
    }
    forEachLfPiece(text, [&](std::string_view lf) { out.append(lf); });
}

BlobRead failure(sqlite3* handle, int code, std::string& error) {
    error = sqlite3_errmsg(handle);
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? BlobRead::Damaged
                                                                 : BlobRead::Failed;
}

// Opens entry `id`'s text for reading: Read with `blob` set, or what kept it
// from opening.
BlobRead openEntryText(sqlite3* handle, std::int64_t id, sqlite3_blob*& blob, std::string& error) {
    if (handle == nullptr) {
        error = "the history's connection is not open";
        return BlobRead::Failed;
    }
    blob = nullptr;
    const int opened = sqlite3_blob_open(handle, "main", "entries", "text", id, 0, &blob);
    if (opened != SQLITE_OK) {
        sqlite3_blob_close(blob);
        blob = nullptr;
        // A row that is not there is no error: the entry went meanwhile.
        if (std::strstr(sqlite3_errmsg(handle), "no such rowid") != nullptr) {
            return BlobRead::Missing;
        }
        return failure(handle, opened, error);
    }
    return BlobRead::Read;
}

}  // namespace

BlobRead appendEntryText(const QSqlDatabase& db, std::int64_t id, bool lfLineEnds, std::string& out,
                         std::string& error) {
    sqlite3* handle = sqliteHandleOf(db);
    sqlite3_blob* blob = nullptr;
    if (const BlobRead opened = openEntryText(handle, id, blob, error); opened != BlobRead::Read) {
        return opened;
    }
    const std::size_t start = out.size();
    const int total = sqlite3_blob_bytes(blob);
    std::optional<UnmappedFile> unmapped;
    if (total >= LARGE) {
        // The map can change only while no page of it is in use.
        sqlite3_blob_close(blob);
        blob = nullptr;
        unmapped.emplace(handle);
        const int reopened = sqlite3_blob_open(handle, "main", "entries", "text", id, 0, &blob);
        if (reopened != SQLITE_OK || sqlite3_blob_bytes(blob) != total) {
            sqlite3_blob_close(blob);
            error = reopened != SQLITE_OK ? sqlite3_errmsg(handle) : "the entry changed";
            return BlobRead::Failed;
        }
    }
    out.reserve(start + static_cast<std::size_t>(total) + 1);
    std::array<char, PIECE> piece;
    bool heldCr = false;
    int code = SQLITE_OK;
    for (int at = 0; at < total && code == SQLITE_OK; at += PIECE) {
        const int size = std::min(PIECE, total - at);
        if (lfLineEnds) {
            code = sqlite3_blob_read(blob, piece.data(), size, at);
            if (code == SQLITE_OK) {
                appendLf(out, piece.data(), static_cast<std::size_t>(size), heldCr);
            }
        } else {
            const std::size_t end = out.size();
            out.resize(end + static_cast<std::size_t>(size));
            code = sqlite3_blob_read(blob, out.data() + end, size, at);
        }
    }
    if (heldCr) {
        out.push_back('\r');
    }
    if (code != SQLITE_OK) {
        const BlobRead result = failure(handle, code, error);
        sqlite3_blob_close(blob);
        out.resize(start);
        return result;
    }
    sqlite3_blob_close(blob);
    return BlobRead::Read;
}

BlobRead forEachEntryPiece(const QSqlDatabase& db, std::int64_t id,
                           const std::function<bool(std::string_view)>& piece, std::string& error) {
    sqlite3* handle = sqliteHandleOf(db);
    sqlite3_blob* blob = nullptr;
    if (const BlobRead opened = openEntryText(handle, id, blob, error); opened != BlobRead::Read) {
        return opened;
    }
    const int total = sqlite3_blob_bytes(blob);
    std::array<char, PIECE> buffer;
    int code = SQLITE_OK;
    for (int at = 0; at < total; at += PIECE) {
        const int size = std::min(PIECE, total - at);
        code = sqlite3_blob_read(blob, buffer.data(), size, at);
        if (code != SQLITE_OK ||
            !piece(std::string_view(buffer.data(), static_cast<std::size_t>(size)))) {
            break;
        }
    }
    if (code != SQLITE_OK) {
        const BlobRead result = failure(handle, code, error);
        sqlite3_blob_close(blob);
        return result;
    }
    sqlite3_blob_close(blob);
    return BlobRead::Read;
}

}  // namespace stashpad::qt
