// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/history/qt_history.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QDateTime>
#include <QTimer>

#include "app/remote_commands.h"
#include "persist/options_table.h"
#include "platform/profile_store.h"
#include "qt/history/history_worker.h"

namespace stashpad::qt {
namespace {

// How long the command line waits for the history's thread.
constexpr int ANSWER_TIMEOUT_MS = 30000;

std::int64_t now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The time zone is that of the running process, so the same entry prints differently on a machine
// set to another zone. Both the recovery record's `writtenAt` and the command line's listing come
// through here.
std::string localTime(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
        .toStdString();
}

// The prefix marks who speaks on the command line: refused("the history is not available") replies
// "stashpad: the history is not available".
RemoteReply refused(std::string why) {
    return {RemoteStatus::Refused, "stashpad: " + std::move(why)};
}

}  // namespace

// The database's own defaults are the options'.
static_assert(HistoryLimits{}.maxEntries == defaultNumber(HISTORY_MAX_ENTRIES));
static_assert(HistoryLimits{}.maxBytes == defaultNumber(HISTORY_MAX_BYTES));
// answer() takes MOST_ENTRIES as the limit of a query that gives none. Were the option allowed to
// go higher, such a query would leave out entries the history may hold.
static_assert(HistoryLimits::MOST_ENTRIES == HISTORY_MAX_ENTRIES.most);

HistorySettings historySettingsOf(const ProgramOptions& options) {
    HistorySettings settings;
    settings.enabled = options.historyEnabled;
    settings.limits.maxEntries = options.historyMaxEntries;
    settings.limits.maxBytes = options.historyMaxBytes;
    return settings;
}

// Only these three options are read from the profile; the rest of `options` is not looked at.
// Going through historySettingsOf() keeps one mapping for both callers' ways in.
HistorySettings readHistorySettings(ProfileStore& profile) {
    ProgramOptions options;
    options.historyEnabled = readFlag(profile, HISTORY_ENABLED);
    options.historyMaxEntries =
        static_cast<std::uint32_t>(readNumber(profile, HISTORY_MAX_ENTRIES));
    options.historyMaxBytes = readNumber(profile, HISTORY_MAX_BYTES);
    return historySettingsOf(options);
}

// The record lies beside the history, one for each server name. With "/data/history.sqlite" and
// server "a/b" the result is "/data/recovery.a_b.sqlite"; an empty server gives
// "recovery.default.sqlite". A slash left in the name would point into another directory.
std::string recoveryPathFor(const std::string& historyPath, const std::string& server) {
    std::string name = server.empty() ? std::string("default") : server;
    std::replace(name.begin(), name.end(), '/', '_');
    const std::size_t slash = historyPath.rfind('/');
    const std::string directory =
        slash == std::string::npos ? std::string(".") : historyPath.substr(0, slash);
    // A history directly under the root leaves `directory` empty, and the slash added here still
    // makes a right path: "/h.sqlite" gives "/recovery.default.sqlite".
    return directory + "/recovery." + name + ".sqlite";
}

QtHistory::QtHistory(std::string historyPath, std::string recoveryPath, HistorySettings settings,
                     std::function<void(std::string_view)> tell)
    : settings_(settings), tell_(std::move(tell)) {
    // Called directly while constructing, and later from the workers' queued answers, which also
    // arrive on this thread. So `tell_` needs no lock.
    const auto told = [this](const HistoryOpenResult& result) {
        switch (result.state) {
            case HistoryOpenResult::State::Opened:
                break;
            case HistoryOpenResult::State::Replaced:
                // Cuts the moved file's name back to the original: "x.sqlite.damaged" gives
                // "x.sqlite". The last ".damaged" is sought, so that one in a directory's name is
                // left alone.
                tell_("Stashpad's file " +
                      result.movedTo.substr(0, result.movedTo.rfind(".damaged")) +
                      " was damaged (" + result.reason + "). It was moved to " + result.movedTo +
                      " and a new one begun.");
                break;
            case HistoryOpenResult::State::Unavailable:
                tell_("Stashpad cannot keep its history: " + result.reason);
                break;
        }
    };
    // Used only inside this constructor, hence the capture by reference. The listener's own
    // lambdas outlive it and therefore hold copies of `told` and of the pointer, which must point
    // to a member or be null.
    const auto startWorker = [&](std::string path, bool* unavailable, HistoryWorker::Kind kind) {
        HistoryWorker::Listener listener;
        listener.context = this;
        listener.opened = [told, unavailable](const HistoryOpenResult& result) {
            // Set on each report, not just the first: a damaged file found later may turn the
            // history unavailable, and answer() then refuses at once.
            if (unavailable != nullptr) {
                *unavailable = result.state == HistoryOpenResult::State::Unavailable;
            }
            told(result);
        };
        // One notice for the failures of both files: a full disk fails them alike.
        listener.writeFailed = [this](const std::string& reason) {
            // The exchange marks the notice as given and tells whether it already was.
            // noteUnsaved() sets the same flag to silence a notice that would repeat its own
            // result.
            if (!std::exchange(toldWriteFailure_, true)) {
                tell_("Stashpad could not write to its history: " + reason);
            }
        };
        listener.unprotected = [this](const std::vector<std::uint32_t>& clipIndexes) {
            for (const std::uint32_t index : clipIndexes) {
                // Clips are counted from zero inside and from one for the user: index 0 is told as
                // "Clip 1".
                tell_("Clip " + std::to_string(index + 1) +
                      " is too large for the recovery record: it is not protected if Stashpad "
                      "ends without closing.");
            }
        };
        // The program already waits before it hands over the clips' changes.
        return std::make_unique<HistoryWorker>(std::move(path), settings_.limits,
                                               std::move(listener), std::chrono::milliseconds(0),
                                               kind);
    };
    bool recoveryAvailable = false;
    {
        // What the last run left, read at once: the start-up asks for it
        // before anything is written.
        RecoveryDatabase db(recoveryPath);
        // This connection lives only in the block, so it is gone before the recovery worker opens
        // the same file on its own thread.
        const HistoryOpenResult opened = db.open();
        told(opened);
        recoveryAvailable = opened.state != HistoryOpenResult::State::Unavailable;
        if (recoveryAvailable) {
            // Kept in memory from here on, so read() still gives what the last run left after the
            // worker has begun to overwrite the file.
            leftOver_ = db.readRecovery();
            // A damaged record went aside with its file; the start goes on.
            if (const std::optional<HistoryOpenResult> replaced = db.takeReplacement()) {
                told(*replaced);
                // Moving the damaged file aside can succeed while making a new one fails; then no
                // recovery worker is started, and write() and clear() do nothing.
                recoveryAvailable = replaced->state != HistoryOpenResult::State::Unavailable;
            }
        }
    }
    if (recoveryAvailable) {
        recoveryWorker_ =
            startWorker(std::move(recoveryPath), nullptr, HistoryWorker::Kind::Recovery);
    }
    if (settings_.enabled) {
        // Opened on its thread, which tells what it found.
        worker_ =
            startWorker(std::move(historyPath), &historyUnavailable_, HistoryWorker::Kind::History);
    } else {
        // A history turned off is deleted.
        HistoryDatabase db(historyPath, settings_.limits);
        // Done on this thread, before the constructor returns. `worker_` stays null afterwards,
        // which is how the other methods know that no history is kept.
        if (db.open().state != HistoryOpenResult::State::Unavailable) {
            db.clear();
        }
    }
}

// Each worker finishes the writes already posted and joins its thread, so this can block for a
// while. Answers not yet delivered are dropped with it.
QtHistory::~QtHistory() = default;

void QtHistory::record(std::shared_ptr<const std::string> text, std::string ownerClass) {
    if (worker_) {
        worker_->record(std::move(text), std::move(ownerClass), now(), this, [this](bool stored) {
            // `changed_` is looked up when the answer arrives, so a watcher set after the copy was
            // recorded is still told. A failed write changes nothing and is not announced.
            if (stored && changed_) {
                changed_();
            }
        });
    }
}

// Copies the clips instead of moving them, so it can be called again with the same result.
std::optional<RecoveryRecord> QtHistory::read() {
    if (!leftOver_) {
        return std::nullopt;
    }
    RecoveryRecord record;
    record.clips = leftOver_->clips;
    record.activeIndex = leftOver_->activeIndex;
    record.mode = leftOver_->mode;
    record.writtenAt = localTime(leftOver_->timeMs);
    record.unsavedTo = leftOver_->unsavedTo;
    return record;
}

// The time is taken here, when the change is handed over. When several updates are merged before a
// write, the newest time is the one kept.
void QtHistory::write(RecoveryUpdate update) {
    if (recoveryWorker_) {
        recoveryWorker_->noteClipsChanged(std::move(update), now());
    }
}

// Changes noted earlier and not yet written are dropped too. The flush makes the call wait for the
// worker, so the clearing has been tried when it returns. `leftOver_` is not touched.
void QtHistory::clear() {
    if (recoveryWorker_) {
        recoveryWorker_->clearRecovery();
        recoveryWorker_->flush();
    }
}

RecoveryWritten QtHistory::noteUnsaved(std::string path) {
    // A record that could not be opened was told at start.
    if (!recoveryWorker_) {
        return {};
    }
    // Read after flush(), which waits for the worker's task: the program
    // ends soon after, so the caller tells what failed, not a queued notice.
    auto written = std::make_shared<std::optional<RecoveryWritten>>();
    // This callback runs on the worker's thread. flush() posts its own task behind it and waits
    // for that one, so the value is in place before this thread reads it, without a lock.
    recoveryWorker_->noteUnsaved(std::move(path), [written](bool ok, const std::string& reason) {
        *written = RecoveryWritten{ok, reason};
    });
    recoveryWorker_->flush();
    if (!written->has_value()) {
        return {false, "the recovery record did not answer in time"};
    }
    // The worker's notice is still queued for this thread and cannot run before this method
    // returns, so the flag is set in time.
    if (!(*written)->ok) {
        // This failure is told by the caller; the worker's notice of it
        // would repeat it.
        toldWriteFailure_ = true;
    }
    return **written;
}

// `limit` must not be negative, as it is cast to an unsigned size. `done` never runs inside this
// call: without a history, the timer still answers from the event loop, as the worker would.
void QtHistory::search(std::string filter, int limit,
                       std::function<void(std::vector<HistoryLine>)> done) {
    if (!worker_) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done({}); });
        return;
    }
    // The worker answers only the newest of these: the window asks anew
    // with each key.
    worker_->search(std::move(filter), static_cast<std::size_t>(limit), 0, this,
                    [done = std::move(done)](std::vector<HistoryEntry> entries) {
                        std::vector<HistoryLine> lines;
                        lines.reserve(entries.size());
                        for (HistoryEntry& entry : entries) {
                            lines.push_back({entry.id, entry.timeMs, std::move(entry.ownerClass),
                                             std::move(entry.firstLine)});
                        }
                        done(std::move(lines));
                    });
}

void QtHistory::fetchText(std::int64_t id,
                          std::function<void(std::shared_ptr<const std::string>)> done) {
    if (!worker_) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(nullptr); });
        return;
    }
    // A null pointer stands for both no history and no text found, so `done` must check for it.
    // Unlike searches, these requests are not abandoned for newer ones.
    worker_->text(id, this, [done = std::move(done)](std::optional<std::string> text) {
        done(text ? std::make_shared<const std::string>(std::move(*text)) : nullptr);
    });
}

// Nothing is reported back and `changed_` is not called; a failure shows only through the worker's
// write notice.
void QtHistory::remove(std::int64_t id) {
    if (worker_) {
        worker_->remove(id);
    }
}

// There is one watcher: a later call replaces the earlier, and an empty function ends the
// watching.
void QtHistory::watch(std::function<void()> changed) {
    changed_ = std::move(changed);
}

void QtHistory::answer(const HistoryQuery& query, std::function<void(RemoteReply)> done) {
    if (!settings_.enabled) {
        done(refused("the history is turned off (Enabled=false in [History])"));
        return;
    }
    if (!worker_ || historyUnavailable_) {
        done(refused("the history is not available"));
        return;
    }
    // The first of the worker's answer and the time-out replies.
    auto pending = std::make_shared<std::function<void(RemoteReply)>>(std::move(done));
    // All copies of `reply` share one function, which the first call takes out; later calls find
    // it empty. Both callers run on this thread, so no lock is needed. The timer is never stopped:
    // after an answer it fires and does nothing.
    const auto reply = [pending](RemoteReply answered) {
        if (auto send = std::exchange(*pending, nullptr)) {
            send(std::move(answered));
        }
    };
    QTimer::singleShot(ANSWER_TIMEOUT_MS, this,
                       [reply] { reply(refused("the history did not answer in time")); });
    if (query.kind == HistoryQuery::Kind::Clear) {
        worker_->clear(this, [this, reply](bool) {
            if (changed_) {
                changed_();
            }
            reply({});
        });
        return;
    }
    // Read and written out on the worker's thread, in one turn: a long
    // history costs the window nothing, and no other query comes between.
    struct Found {
        // Filled on the worker's thread and read in the last lambda, which is queued only after
        // the work has ended, so the two never touch it together.
        std::string bytes;
        bool available = true;
    };
    auto found = std::make_shared<Found>();
    // A limit of 0 asks for everything, which is at most the largest size the options allow.
    const std::size_t limit = query.limit != 0 ? query.limit : HistoryLimits::MOST_ENTRIES;
    // run() takes no search ticket, so typing in the window neither abandons this query nor is
    // disturbed by it.
    worker_->run(
        [found, filter = query.filter, limit, texts = query.nullSeparated](HistoryDatabase& db) {
            for (const HistoryEntry& entry : db.search(filter, limit)) {
                if (!texts) {
                    found->bytes += localTime(entry.timeMs) + '\t' + entry.ownerClass + '\t' +
                                    entry.firstLine + '\n';
                } else if (db.appendText(entry.id, true, found->bytes)) {
                    // Whole texts may hold tabs and line breaks, so a zero byte ends each one. An
                    // entry whose text could not be appended gets none.
                    found->bytes.push_back('\0');
                }
            }
            // Asked after the reads, since they may be what finds the file unusable. The bytes
            // gathered so far are then not sent.
            found->available = db.isAvailable();
        },
        this,
        [found, reply] {
            if (!found->available) {
                reply(refused("the history is not available"));
                return;
            }
            RemoteReply answered;
            answered.bytes = std::move(found->bytes);
            reply(std::move(answered));
        });
}

}  // namespace stashpad::qt
