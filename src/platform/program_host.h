// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dialogs.h"
#include "platform/help_system.h"
#include "platform/platform.h"
#include "platform/text_pane.h"
#include "platform/window_system.h"

namespace stashpad {

// A procedure the program supplies for one of its windows: a result, or
// PASS_ON for the default handling.
using WindowProc = std::function<ProcResult(std::uint32_t msg, MsgParam p1, MsgParam p2)>;

// The main window as the desktop made it: the frame and the pane filling it.
struct MainWindowFrame {
    WindowHandle handle = NO_WINDOW;
    TextPane* pane = nullptr;
    WindowHandle paneHandle = NO_WINDOW;
};

// What became of the single-instance lock.
struct InstanceLock {
    enum class State {
        Held,           // by this process, from now on
        HeldByAnother,  // another instance runs on this desktop
        Unusable,       // no lock file could be made
    };
    State state = State::Held;
    std::string path;  // Unusable: the lock file last tried
    int error = 0;     // Unusable: the system's error code for it
};

// What the program entry needs of the desktop, asked for in this order. The
// host keeps what it creates until it goes away itself, except the help
// system, which the caller owns.
class ProgramHost {
public:
    virtual ~ProgramHost() = default;

    // Connects to the window system; false when it is not usable.
    virtual bool openWindowSystem() = 0;
    // The lock that allows one Stashpad per desktop, held until the process
    // ends.
    virtual InstanceLock acquireSingleInstanceLock() = 0;
    // A movable box titled "Stashpad" with an OK button, owned by the
    // desktop: for when the program has no window yet.
    virtual void showDesktopMessageBox(std::string_view text, MessageBoxKind kind) = 0;

    // The desktop facilities, or null when they are not usable.
    virtual Platform* createPlatform() = 0;
    // The main window's frame, not shown yet, whose messages go to `frameProc`
    // and its pane's to `paneProc`; nothing when it cannot be made.
    virtual std::optional<MainWindowFrame> createMainWindow(WindowProc frameProc,
                                                            WindowProc paneProc) = 0;
    // The help system serving the main window, or null when the help library
    // is missing.
    virtual std::unique_ptr<HelpSystem> createHelpSystem(WindowHandle mainWindow) = 0;

    // Shows the main window and runs it until it is closed: by the user, or as
    // by a close request when the process is asked to end. Returns the exit
    // code.
    virtual int runMainWindow() = 0;
    virtual void destroyMainWindow() = 0;
};

}  // namespace stashpad
