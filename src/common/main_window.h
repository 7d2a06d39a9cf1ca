#pragma once

#include <memory>

#include "common/main_state.h"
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
};

}  // namespace stashpad
