// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "clipboard/clipboard_link.h"
#include "common/ids.h"
#include "pane/pane.h"
#include "persist/clip_file.h"
#include "persist/emergency_copy.h"
#include "persist/recovery.h"
#include "persist/settings.h"

namespace stashpad {

void onMainWindowInit(MainWindow& window) {
    Platform& platform = window.platform;
    WindowSystem& windows = platform.windows;

    createInstanceData(window);
    MainState& state = *window.state;
    const bool loaded = loadClips(window, state);

    windows.attachAccelerators(window.handle, IDA_MAIN);
    windows.attachMenuBar(window.handle, IDR_MAINMENU);
    windows.setWindowIcon(window.handle, IDI_MAIN);
    setUpPane(window);
    state.paneMenu = windows.loadPopupMenu(window.handle, IDR_PANEMENU);
    windows.addTaskListEntry(window.handle, "Stashpad");

    mergeStartupClipboard(window, state, loaded);
    loadSettings(window);
    // A close that could not save left its clips in a copy of their own; a run
    // that ended without closing may have left newer clips than the file.
    if (!offerEmergencyCopy(window)) {
        offerRecoveredClips(window);
    }
    if (const auto position = platform.profile.readData(USER_PROFILE, APP_NAME, KEY_POS_WINDOW)) {
        windows.setWindowGeometry(window.handle, *position);
    }
    platform.timers.startTimer(window.handle, TID_NIGHTLY, NIGHTLY_PERIOD_MS);
    publishActiveClip(window, state);
    showActiveClip(window);
    state.initDone = true;
}

}  // namespace stashpad
