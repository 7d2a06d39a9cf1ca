#pragma once

#include <memory>

#include "clips/clips.h"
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
};

// Hands the viewer role back and saves the clips when "On closing" is on.
void onMainWindowDestroy(MainWindow& window);

// The main window procedure: routes every message to its handler. Returns
// PASS_ON for messages that go on to the default handling.
ProcResult mainWindowProc(MainWindow& window, std::uint32_t msg, MsgParam p1, MsgParam p2);

}  // namespace stashpad
