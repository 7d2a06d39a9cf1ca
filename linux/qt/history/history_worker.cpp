// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/history_worker.h"

#include <malloc.h>

#include <map>
#include <mutex>
#include <utility>

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QTimer>

#include "logging/log_categories.h"
#include "x11/queued_call.h"

namespace stashpad::qt {
namespace {

// Recovery changes merged: the newest clip at each index, and the newest
// count, active clip, mode and time.
struct RecoveryBatch {
    std::map<std::uint32_t, RecoveryClip> changed;
    std::uint32_t count = 0;
    std::uint32_t activeIndex = 0;
    std::uint8_t mode = 0;
    std::int64_t timeMs = 0;
    bool any = false;
};

// Lays `newer` over `base`: clips beyond the newer count are gone.
void overlay(RecoveryBatch& base, RecoveryBatch&& newer) {
    if (!newer.any) {
        return;
    }
    base.changed.erase(base.changed.lower_bound(newer.count), base.changed.end());
    for (auto& [index, clip] : newer.changed) {
        base.changed[index] = std::move(clip);
    }
    base.count = newer.count;
    base.activeIndex = newer.activeIndex;
    base.mode = newer.mode;
    base.timeMs = newer.timeMs;
    base.any = true;
}

RecoveryBatch batchOf(RecoveryUpdate&& update, std::int64_t timeMs) {
    RecoveryBatch batch;
    for (RecoveryUpdate::Changed& changed : update.changed) {
        if (changed.index < update.count) {
            batch.changed[changed.index] = std::move(changed.clip);
        }
    }
    batch.count = update.count;
    batch.activeIndex = update.activeIndex;
    batch.mode = update.mode;
    batch.timeMs = timeMs;
    batch.any = true;
    return batch;
}

RecoveryUpdate updateOf(const RecoveryBatch& batch) {
    RecoveryUpdate update;
    update.changed.reserve(batch.changed.size());
    for (const auto& [index, clip] : batch.changed) {
        update.changed.push_back({index, clip});
    }
    update.count = batch.count;
    update.activeIndex = batch.activeIndex;
    update.mode = batch.mode;
    return update;
}

}  // namespace

// What lives on the worker's thread.
struct HistoryWorker::Engine {
    // Both made, the one of the worker's kind opened: calls of the other
    // kind find no database and do nothing.
    std::unique_ptr<HistoryDatabase> history;
    std::unique_ptr<RecoveryDatabase> recovery;
    HistoryFile* file = nullptr;  // the one opened
    std::unique_ptr<QTimer> recoveryTimer;
    QPointer<QObject> listenerContext;
    bool failing = false;
};

// The recovery changes not yet written, shared between the threads.
struct HistoryWorker::Pending {
    std::mutex mutex;
    RecoveryBatch batch;
    bool scheduled = false;  // a write is on its way
};

HistoryWorker::HistoryWorker(std::string path, HistoryLimits limits, Listener listener,
                             std::chrono::milliseconds recoveryDelay, Kind kind)
    : engine_(std::make_unique<Engine>()),
      interrupter_(std::make_shared<HistoryInterrupter>()),
      pending_(std::make_unique<Pending>()),
      recoveryDelay_(recoveryDelay),
      listener_(std::move(listener)),
      courier_(new QObject),
      host_(new QObject) {
    engine_->listenerContext = listener_.context;
    thread_.setObjectName(QStringLiteral("stashpad-history"));
    host_->moveToThread(&thread_);
    thread_.start();
    post([this, path = std::move(path), limits, kind] {
        engine_->history =
            std::make_unique<HistoryDatabase>(kind == Kind::History ? path : std::string(), limits);
        engine_->recovery =
            std::make_unique<RecoveryDatabase>(kind == Kind::Recovery ? path : std::string());
        engine_->file = kind == Kind::History ? static_cast<HistoryFile*>(engine_->history.get())
                                              : engine_->recovery.get();
        engine_->file->setInterrupter(interrupter_);
        engine_->recoveryTimer = std::make_unique<QTimer>();
        engine_->recoveryTimer->setSingleShot(true);
        QObject::connect(engine_->recoveryTimer.get(), &QTimer::timeout, host_,
                         [this] { writePendingRecovery(); });
        const HistoryOpenResult result = engine_->file->open();
        if (listener_.opened) {
            deliver(engine_->listenerContext,
                    [opened = listener_.opened, result] { opened(result); });
        }
    });
}

HistoryWorker::~HistoryWorker() {
    closing_ = true;
    // The last task: what was posted before it has run; the thread ends
    // with it, before anything posted later.
    post([this] {
        writePendingRecovery();
        engine_->recoveryTimer.reset();
        engine_->file = nullptr;
        engine_->history.reset();
        engine_->recovery.reset();
        QThread::currentThread()->quit();
    });
    waitInterrupting(
        [this](std::chrono::milliseconds ms) { return thread_.wait(QDeadlineTimer(ms.count())); });
    delete host_;
    // Answers not yet delivered go with it.
    delete courier_;
}

void HistoryWorker::post(std::function<void()> task) {
    x11::queueCall(host_, std::move(task));
}

// On the asking thread: answers go to the creating thread, so the context
// must live there.
QPointer<QObject> HistoryWorker::guardOf(QObject* context) const {
    Q_ASSERT(context == nullptr || context->thread() == courier_->thread());
    return QPointer<QObject>(context);
}

// On the worker's thread: `answer` runs on the creating thread, if `context`
// still exists then. The guard was made on that thread, when it surely did.
void HistoryWorker::deliver(const QPointer<QObject>& context, std::function<void()> answer) {
    if (context.isNull() || !answer) {
        return;
    }
    x11::queueCall(courier_, [context, answer = std::move(answer)] {
        if (!context.isNull()) {
            answer();
        }
    });
}

// After each task: a damaged file found on the way is told as at opening.
// After a write of a large text: SQLite's cache and this thread's heap give
// their memory back, so that one large copy does not stay held two more times.
void HistoryWorker::releaseAfter(std::size_t bytes) {
    constexpr std::size_t LARGE_WRITE = 1 << 20;
    if (bytes >= LARGE_WRITE) {
        engine_->file->releaseMemory();
        malloc_trim(0);
    }
}

void HistoryWorker::afterTask() {
    if (std::optional<HistoryOpenResult> replaced = engine_->file->takeReplacement()) {
        engine_->failing = false;
        if (listener_.opened) {
            deliver(engine_->listenerContext,
                    [opened = listener_.opened, result = *replaced] { opened(result); });
        }
    }
}

// After each write: the first failure after a success is told, once.
void HistoryWorker::wrote(bool ok) {
    afterTask();
    if (ok) {
        engine_->failing = false;
        return;
    }
    // An unavailable history was told when it was opened.
    if (engine_->failing || !engine_->file->isAvailable()) {
        return;
    }
    engine_->failing = true;
    qCDebug(lcHistory, "a write failed: %s", engine_->file->lastError().c_str());
    if (listener_.writeFailed) {
        deliver(engine_->listenerContext,
                [writeFailed = listener_.writeFailed, reason = engine_->file->lastError()] {
                    writeFailed(reason);
                });
    }
}

void HistoryWorker::record(std::shared_ptr<const std::string> text, std::string ownerClass,
                           std::int64_t timeMs, QObject* context,
                           std::function<void(bool stored)> done) {
    if (!text) {
        return;
    }
    post([this, text = std::move(text), ownerClass = std::move(ownerClass), timeMs,
          guard = guardOf(context), done = std::move(done)] {
        const bool ok = engine_->history->record(*text, ownerClass, timeMs);
        qCDebug(lcHistory, "entry of %zu bytes %s", text->size(), ok ? "kept" : "not kept");
        wrote(ok);
        releaseAfter(text->size());
        if (done) {
            deliver(guard, [done, ok] { done(ok); });
        }
    });
}

void HistoryWorker::search(std::string filter, std::size_t limit, std::size_t offset,
                           QObject* context, std::function<void(std::vector<HistoryEntry>)> done) {
    const std::uint64_t ticket = ++latestSearch_;
    post([this, ticket, filter = std::move(filter), limit, offset, guard = guardOf(context),
          done = std::move(done)] {
        const auto superseded = [this, ticket] { return closing_ || latestSearch_ != ticket; };
        if (superseded()) {
            return;
        }
        std::vector<HistoryEntry> entries =
            engine_->history->search(filter, limit, offset, superseded);
        afterTask();
        if (!superseded()) {
            deliver(guard, [done, entries = std::move(entries)] { done(entries); });
        }
    });
}

void HistoryWorker::text(std::int64_t id, QObject* context,
                         std::function<void(std::optional<std::string>)> done) {
    post([this, id, guard = guardOf(context), done = std::move(done)] {
        if (closing_) {
            return;
        }
        auto text = std::make_shared<std::optional<std::string>>(engine_->history->text(id));
        afterTask();
        deliver(guard, [done, text] { done(std::move(*text)); });
    });
}

void HistoryWorker::totals(QObject* context,
                           std::function<void(std::uint64_t count, std::uint64_t bytes)> done) {
    post([this, guard = guardOf(context), done = std::move(done)] {
        if (closing_) {
            return;
        }
        const std::uint64_t count = engine_->history->count();
        const std::uint64_t bytes = engine_->history->totalBytes();
        afterTask();
        deliver(guard, [done, count, bytes] { done(count, bytes); });
    });
}

void HistoryWorker::run(std::function<void(HistoryDatabase&)> work, QObject* context,
                        std::function<void()> done) {
    post([this, work = std::move(work), guard = guardOf(context), done = std::move(done)] {
        if (closing_) {
            return;
        }
        work(*engine_->history);
        afterTask();
        deliver(guard, done);
    });
}

void HistoryWorker::run(std::function<void(RecoveryDatabase&)> work, QObject* context,
                        std::function<void()> done) {
    post([this, work = std::move(work), guard = guardOf(context), done = std::move(done)] {
        if (closing_) {
            return;
        }
        work(*engine_->recovery);
        afterTask();
        deliver(guard, done);
    });
}

void HistoryWorker::remove(std::int64_t id) {
    post([this, id] { wrote(engine_->history->remove(id)); });
}

void HistoryWorker::clear(QObject* context, std::function<void(bool cleared)> done) {
    post([this, guard = guardOf(context), done = std::move(done)] {
        const bool ok = engine_->history->clear();
        wrote(ok);
        if (done) {
            deliver(guard, [done, ok] { done(ok); });
        }
    });
}

void HistoryWorker::setLimits(HistoryLimits limits) {
    post([this, limits] { wrote(engine_->history->setLimits(limits)); });
}

void HistoryWorker::limitFileSize(std::uint64_t bytes) {
    post([this, bytes] { wrote(engine_->file->limitFileSize(bytes)); });
}

void HistoryWorker::noteClipsChanged(RecoveryUpdate update, std::int64_t timeMs) {
    bool schedule = false;
    {
        std::lock_guard lock(pending_->mutex);
        overlay(pending_->batch, batchOf(std::move(update), timeMs));
        schedule = !pending_->scheduled;
        pending_->scheduled = true;
    }
    if (schedule) {
        post([this] {
            if (!engine_->recoveryTimer->isActive()) {
                engine_->recoveryTimer->start(recoveryDelay_);
            }
        });
    }
}

// On the worker's thread: writes the pending changes now. Those that could
// not be written wait under any newer ones for the next write. False when
// they could not be written.
bool HistoryWorker::writePendingRecovery() {
    RecoveryBatch batch;
    {
        std::lock_guard lock(pending_->mutex);
        batch = std::exchange(pending_->batch, RecoveryBatch{});
        pending_->scheduled = false;
    }
    if (engine_->recoveryTimer) {
        engine_->recoveryTimer->stop();
    }
    if (!batch.any) {
        return true;
    }
    const bool ok = engine_->recovery->writeRecovery(updateOf(batch), batch.timeMs);
    qCDebug(lcHistory, "recovery record: %zu clips changed, %s", batch.changed.size(),
            ok ? "written" : "not written");
    ++recoveryWrites_;
    wrote(ok);
    std::vector<std::uint32_t> unprotected = engine_->recovery->takeUnprotected();
    if (ok && !unprotected.empty() && listener_.unprotected) {
        deliver(engine_->listenerContext,
                [told = listener_.unprotected, unprotected = std::move(unprotected)] {
                    told(unprotected);
                });
    }
    std::size_t bytes = 0;
    for (const auto& [index, clip] : batch.changed) {
        bytes += (clip.text ? clip.text->size() : 0) + (clip.name ? clip.name->size() : 0);
    }
    releaseAfter(bytes);
    if (!ok && engine_->file->isAvailable()) {
        std::lock_guard lock(pending_->mutex);
        RecoveryBatch newer = std::exchange(pending_->batch, std::move(batch));
        overlay(pending_->batch, std::move(newer));
    }
    return ok;
}

void HistoryWorker::clearRecovery() {
    {
        std::lock_guard lock(pending_->mutex);
        pending_->batch = RecoveryBatch{};
    }
    post([this] { wrote(engine_->recovery->clearRecovery()); });
}

void HistoryWorker::noteUnsaved(std::string path,
                                std::function<void(bool ok, const std::string& reason)> written) {
    post([this, path = std::move(path), written = std::move(written)] {
        const bool clipsWritten = writePendingRecovery();
        std::string reason = clipsWritten ? std::string() : engine_->file->lastError();
        const bool noted = engine_->recovery->noteUnsaved(path);
        if (!noted && reason.empty()) {
            reason = engine_->file->lastError();
        }
        wrote(noted);
        if (written) {
            written(clipsWritten && noted, reason);
        }
    });
}

void HistoryWorker::readRecovery(QObject* context,
                                 std::function<void(std::optional<RecoverySnapshot>)> done) {
    post([this, guard = guardOf(context), done = std::move(done)] {
        if (closing_) {
            return;
        }
        auto snapshot =
            std::make_shared<std::optional<RecoverySnapshot>>(engine_->recovery->readRecovery());
        afterTask();
        deliver(guard, [done, snapshot] { done(std::move(*snapshot)); });
    });
}

void HistoryWorker::flush() {
    Q_ASSERT(QThread::currentThread() != &thread_);
    auto done = std::make_shared<QSemaphore>();
    post([this, done] {
        writePendingRecovery();
        done->release();
    });
    waitInterrupting([&done](std::chrono::milliseconds ms) {
        return done->tryAcquire(1, static_cast<int>(ms.count()));
    });
}

// Waits CLOSE_WAIT for `waitFor`; then, until it comes, interrupts what the
// connection runs, again and again: each statement still to come fails at
// once, and the worker goes on to the end of its queue.
void HistoryWorker::waitInterrupting(
    const std::function<bool(std::chrono::milliseconds)>& waitFor) {
    if (waitFor(CLOSE_WAIT)) {
        return;
    }
    do {
        interrupter_->interrupt();
    } while (!waitFor(std::chrono::milliseconds(20)));
}

}  // namespace stashpad::qt
