// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "app/remote_protocol.h"
#include "persist/options_table.h"
#include "platform/history.h"
#include "platform/recovery_store.h"
#include "qt/history/history_database.h"
#include "qt/history/qt_history_window.h"
#include "qt/history/recovery_database.h"

namespace stashpad {
class ProfileStore;
}  // namespace stashpad

namespace stashpad::qt {

class HistoryWorker;

// The [History] group of the user profile: Enabled (true unless "false"),
// MaxEntries (1000, up to 100000) and MaxBytes (268435456).
struct HistorySettings {
    bool enabled = defaultFlag(HISTORY_ENABLED);
    HistoryLimits limits;
};
HistorySettings historySettingsOf(const ProgramOptions& options);
HistorySettings readHistorySettings(ProfileStore& profile);

// The recovery record of the instance on X server `server`, beside the
// history at `historyPath`.
std::string recoveryPathFor(const std::string& historyPath, const std::string& server);

// The history of copies, in one database for all of the user's displays, and
// the clips' recovery record, in a database of this display's instance; each
// kept by a worker on a thread of its own. The record the last run left is
// read once, before the worker starts. A history that is turned off holds no
// entries (they are deleted) while the recovery record goes on.
class QtHistory : public QObject, public CopyHistory, public RecoveryStore, public HistorySource {
public:
    // `tell` shows the user, once each, what went wrong with the database.
    QtHistory(std::string historyPath, std::string recoveryPath, HistorySettings settings,
              std::function<void(std::string_view)> tell);
    ~QtHistory() override;

    bool enabled() const { return settings_.enabled; }

    void record(std::shared_ptr<const std::string> text, std::string ownerClass) override;

    std::optional<RecoveryRecord> read() override;
    void write(RecoveryUpdate update) override;
    void clear() override;
    RecoveryWritten noteUnsaved(std::string path) override;

    void search(std::string filter, int limit,
                std::function<void(std::vector<HistoryLine>)> done) override;
    void fetchText(std::int64_t id,
                   std::function<void(std::shared_ptr<const std::string>)> done) override;
    void remove(std::int64_t id) override;
    void watch(std::function<void()> changed) override;

    // The command line's `history` with entries or clear: `done` gets the
    // reply once the worker has it (or after 30 s without one). Each query
    // is answered, however many come at once.
    void answer(const HistoryQuery& query, std::function<void(RemoteReply)> done);

private:
    HistorySettings settings_;
    std::function<void(std::string_view)> tell_;
    std::optional<RecoverySnapshot> leftOver_;
    std::unique_ptr<HistoryWorker> worker_;          // the history; none when off
    std::unique_ptr<HistoryWorker> recoveryWorker_;  // the recovery record
    std::function<void()> changed_;                  // the window's, while it watches
    bool toldWriteFailure_ = false;
    bool historyUnavailable_ = false;  // its file could not be opened nor made
};

}  // namespace stashpad::qt
