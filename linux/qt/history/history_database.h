// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qt/history/history_file.h"

namespace stashpad::qt {

// Where the history lives: $XDG_DATA_HOME/stashpad/history.sqlite when
// XDG_DATA_HOME is absolute, else under $HOME/.local/share (HOME from the
// environment or the password database). Empty when there is no home.
std::string defaultHistoryPath();

// How much history is kept; the oldest entries go first.
struct HistoryLimits {
    static constexpr std::uint32_t MOST_ENTRIES = 100000;
    std::uint32_t maxEntries = 1000;     // 1 to MOST_ENTRIES
    std::uint64_t maxBytes = 268435456;  // the texts' sizes added up
};

// One line of the history list.
struct HistoryEntry {
    std::int64_t id = 0;
    std::int64_t timeMs = 0;  // when it was copied, ms since the epoch
    std::string ownerClass;   // WM_CLASS of the program that copied it; may be empty
    std::string firstLine;    // its first line that is not blank, at most FIRST_LINE_CHARS
    std::uint64_t size = 0;   // bytes of the whole text
};

// The history of copied texts, in one SQLite file (see HistoryFile).
class HistoryDatabase : public HistoryFile {
public:
    static constexpr std::size_t FIRST_LINE_CHARS = 200;

    explicit HistoryDatabase(std::string path, HistoryLimits limits = {});
    ~HistoryDatabase() override;

    // Adds a copied text as the newest entry, or moves the entry holding the
    // same bytes to the top with this time and owner. Then drops the oldest
    // entries beyond the limits. A text larger than maxBytes is not kept.
    // False when the write failed (the history is as it was).
    bool record(std::string_view text, std::string_view ownerClass, std::int64_t timeMs);

    // Newest first: the entries whose text holds `filter` anywhere, case
    // folded (ASCII, and Unicode simple case folding for well-formed UTF-8;
    // other bytes match only themselves). An empty filter: the newest
    // entries. `stop`, asked between steps, abandons the search (the result
    // is then incomplete).
    std::vector<HistoryEntry> search(std::string_view filter, std::size_t limit,
                                     std::size_t offset = 0,
                                     const std::function<bool()>& stop = {});
    std::optional<std::string> text(std::int64_t id);
    // Appends the text of entry `id` to `out`, read in pieces (with
    // `lfLineEnds`, each CR LF as LF): it costs its size once. False when
    // there is no such entry or it cannot be read (`out` is as it was).
    bool appendText(std::int64_t id, bool lfLineEnds, std::string& out);
    bool remove(std::int64_t id);
    bool clear();
    std::uint64_t count();
    std::uint64_t totalBytes();
    // Applies new limits at once.
    bool setLimits(HistoryLimits limits);
    HistoryLimits limits() const { return limits_; }

protected:
    bool checkOpened(QSqlDatabase& db, std::string& reason, bool& damaged) override;

private:
    struct Transaction;

    template <class Body>
    bool write(Body&& body);
    bool trim(Transaction& tx);
    bool deleteEntry(Transaction& tx, std::int64_t id, std::int64_t seq, std::int64_t size);

    HistoryLimits limits_;
};

}  // namespace stashpad::qt
