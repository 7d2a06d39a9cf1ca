// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QThread>

#include "qt/history/history_database.h"
#include "qt/history/recovery_database.h"

namespace stashpad::qt {

// The history database, or a recovery record, on a thread of its own.
// Every call returns at once, posting the work; nothing waits for SQLite
// except flush(). Answers come back as queued calls on the thread that made
// the worker, and only while the `context` object given with the request
// (which lives on that thread) still exists.
class HistoryWorker {
public:
    static constexpr std::chrono::milliseconds CLOSE_WAIT{2000};

    // Told on the listener's context thread.
    struct Listener {
        QObject* context = nullptr;
        // Once the database is open, and again when a damaged file found
        // later was moved aside (or no new one could be made).
        std::function<void(const HistoryOpenResult&)> opened;
        // The first write that failed after a success (or after opening);
        // the failures after it stay silent until a write succeeds again.
        std::function<void(const std::string& reason)> writeFailed;
        // A write of the recovery record kept these clips' places without
        // their texts: too long for it.
        std::function<void(std::vector<std::uint32_t> clipIndexes)> unprotected;
    };

    // Which file the worker keeps: the history (record, search, text...) or
    // a recovery record (noteClipsChanged, readRecovery...).
    enum class Kind { History, Recovery };

    // Opens the file at `path` on the worker's thread. Changes of the
    // recovery record are written `recoveryDelay` after the first of a burst.
    HistoryWorker(std::string path, HistoryLimits limits, Listener listener,
                  std::chrono::milliseconds recoveryDelay = std::chrono::milliseconds(50),
                  Kind kind = Kind::History);
    // Finishes the writes already posted (texts, removals, the recovery
    // record's pending changes), drops the searches and reads still waiting
    // and the answers not yet delivered, and joins the thread. After
    // CLOSE_WAIT, what SQLite still runs is interrupted (it fails).
    ~HistoryWorker();
    HistoryWorker(const HistoryWorker&) = delete;
    HistoryWorker& operator=(const HistoryWorker&) = delete;

    // `done(stored)`, when given, says whether the write succeeded.
    void record(std::shared_ptr<const std::string> text, std::string ownerClass,
                std::int64_t timeMs, QObject* context = nullptr,
                std::function<void(bool stored)> done = {});
    // Only the newest search answers: one still waiting or running when
    // another is posted is abandoned, and its `done` is never called.
    void search(std::string filter, std::size_t limit, std::size_t offset, QObject* context,
                std::function<void(std::vector<HistoryEntry>)> done);
    void text(std::int64_t id, QObject* context,
              std::function<void(std::optional<std::string>)> done);
    void totals(QObject* context,
                std::function<void(std::uint64_t count, std::uint64_t bytes)> done);
    // Runs `work` with the database on the worker's thread, in turn with
    // everything posted, never abandoned for a newer search; then `done`.
    void run(std::function<void(HistoryDatabase&)> work, QObject* context,
             std::function<void()> done);
    void run(std::function<void(RecoveryDatabase&)> work, QObject* context,
             std::function<void()> done);
    void remove(std::int64_t id);
    // `done(cleared)`, when given, says whether the history was emptied.
    void clear(QObject* context = nullptr, std::function<void(bool cleared)> done = {});
    void setLimits(HistoryLimits limits);
    void limitFileSize(std::uint64_t bytes);

    // Changes of the clips for the recovery record: merged with those not yet
    // written, and written off this thread within `recoveryDelay`.
    void noteClipsChanged(RecoveryUpdate update, std::int64_t timeMs);
    // Empties the record; changes noted before and not yet written are
    // dropped.
    void clearRecovery();
    // After the changes not yet written: notes where the clips of a close
    // that could not save them would have gone. `written`, when given, is
    // called on the worker's thread with whether the changes and the note
    // were written, and the database's words when not (read it after
    // flush()).
    void noteUnsaved(std::string path,
                     std::function<void(bool ok, const std::string& reason)> written = {});
    void readRecovery(QObject* context, std::function<void(std::optional<RecoverySnapshot>)> done);
    // Waits until everything posted before has been done, the recovery
    // record's pending changes written at once; after CLOSE_WAIT, interrupts
    // what SQLite still runs. Not on the worker's thread.
    void flush();
    // How many times the recovery record was written, for tests and figures.
    std::uint64_t recoveryWrites() const { return recoveryWrites_; }

private:
    struct Engine;
    struct Pending;

    void post(std::function<void()> task);
    QPointer<QObject> guardOf(QObject* context) const;
    void deliver(const QPointer<QObject>& context, std::function<void()> answer);
    void wrote(bool ok);
    void afterTask();
    void releaseAfter(std::size_t bytes);
    bool writePendingRecovery();
    void waitInterrupting(const std::function<bool(std::chrono::milliseconds)>& waitFor);

    std::unique_ptr<Engine> engine_;  // used on the worker's thread only
    std::shared_ptr<HistoryInterrupter> interrupter_;
    std::unique_ptr<Pending> pending_;
    std::atomic<std::uint64_t> latestSearch_{0};
    std::atomic<bool> closing_{false};
    std::atomic<std::uint64_t> recoveryWrites_{0};
    std::chrono::milliseconds recoveryDelay_;
    Listener listener_;
    QObject* courier_ = nullptr;  // on the creating thread: the way back
    QObject* host_ = nullptr;     // on the worker's thread: where tasks run
    QThread thread_;
};

}  // namespace stashpad::qt
