// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "common/failure_notices.h"
#include "common/main_state.h"
#include "common/recovery_bookkeeping.h"
#include "common/save_bookkeeping.h"
#include "platform/platform.h"
#include "platform/text_pane.h"
#include "platform/window_system.h"

namespace stashpad {

// The main window as the program's handlers see it: its handle, the desktop
// facilities, its pane and its instance data. `state` is null until the
// window's initialisation has created it.
struct MainWindow {
    WindowHandle handle;
    Platform& platform;
    TextPane* pane = nullptr;
    std::unique_ptr<MainState> state;
    WindowHandle paneHandle = NO_WINDOW;
    // The close could not save the clips: the run ends with a non-zero status.
    bool closeLostSave = false;
    FailureNotices failureNotices{};  // what was told of the failures so far
    SaveBookkeeping saves{};
    RecoveryBookkeeping recovery{};
    bool capturePaused = false;  // copies are not captured (the command line's pause)
};

// A run's instance data made afresh: `MainState` and the records beside it.
inline void createInstanceData(MainWindow& window) {
    window.state = std::make_unique<MainState>();
    window.failureNotices = FailureNotices{};
    window.saves = SaveBookkeeping{};
    window.recovery = RecoveryBookkeeping{};
    window.capturePaused = false;
}

}  // namespace stashpad
