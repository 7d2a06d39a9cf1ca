// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QSqlDatabase;

namespace stashpad::qt {

// How reading a stored text ended.
enum class BlobRead { Read, Missing, Failed, Damaged };

// Appends the text of entry `id` (table `entries`, column `text`) to `out`,
// read from the file in pieces through SQLite's blob handle: the text costs
// its size once, in `out`, and no statement keeps a copy of it. With
// `lfLineEnds`, each CR LF becomes LF on the way. On failure `out` is as it
// was and `error` says why.
BlobRead appendEntryText(const QSqlDatabase& db, std::int64_t id, bool lfLineEnds, std::string& out,
                         std::string& error);

// Calls `piece(bytes)` for the text of entry `id` in consecutive pieces, read
// through SQLite's blob handle, until it returns false or the text ends: no
// copy of the whole text is made. Safe inside a transaction whose statements
// are still stepping (the file's memory map is left as it is).
BlobRead forEachEntryPiece(const QSqlDatabase& db, std::int64_t id,
                           const std::function<bool(std::string_view)>& piece, std::string& error);

}  // namespace stashpad::qt
