// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "common/main_state.h"
#include "common/main_window.h"
#include "common/recovery_bookkeeping.h"

namespace stashpad {

// How long after a message the clips' changes go to the recovery record: a
// burst of changes is one write, and a run that dies loses at most this
// much, plus the write itself.
inline constexpr std::uint32_t RECOVERY_DELAY_MS = 50;

// The clips, the active clip and the mode as they differ from what the
// record holds (`seen`; everything at the first call), and takes them as
// held. Nothing when nothing changed.
std::optional<RecoveryUpdate> takeRecoveryChanges(RecoverySeen& seen, const MainState& state);

// After each message the window or its dialogs handled: the changes go to
// the record once RECOVERY_DELAY_MS have passed.
void scheduleRecoveryWrite(MainWindow& window, std::uint32_t msg, MsgParam p1);
// TID_RECOVERY: writes what changed.
void writeRecoveryChanges(MainWindow& window);

// At start-up, once the clip file and the settings are loaded: when the last
// run left a record, asks whether to restore the clips as they were, and does
// so on Yes. True when they were restored.
bool offerRecoveredClips(MainWindow& window);

// A close whose save failed, after the last changes went to the record: the
// record says where the clips would have gone. A record that cannot be
// written is told.
void noteUnsavedClips(MainWindow& window);

// A normal end, after the save: the record is emptied.
void closeRecoveryRecord(MainWindow& window);

}  // namespace stashpad
