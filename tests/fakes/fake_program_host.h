// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program entry's desktop in memory, built on the fakes of fakes.h.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fakes.h"
#include "fakes/harness.h"
#include "platform/platform.h"
#include "platform/program_host.h"

namespace stashpad::fakes {

// Each step can be made to fail; what the program asked for, what the main
// window was told and what went away are logged in order: "open window
// system", "lock", "desktop box", "platform", "main window", "init", "help",
// "run", "close", "destroy help", "destroy main window".
class FakeProgramHost : public ProgramHost, public FakeDesktop {
public:
    // The main window is MAIN_WINDOW; this is its pane.
    static constexpr WindowHandle PANE = 0x101;

    struct DesktopBox {
        std::string text;
        MessageBoxKind kind;
    };

    bool openWindowSystem() override;
    InstanceLock acquireSingleInstanceLock() override;
    void showDesktopMessageBox(std::string_view text, MessageBoxKind kind) override;
    Platform* createPlatform() override;
    std::optional<MainWindowFrame> createMainWindow(WindowProc frameProc,
                                                    WindowProc paneProc) override;
    std::unique_ptr<HelpSystem> createHelpSystem(WindowHandle mainWindow) override;
    // Runs `whileRunning`, then the user closes the window as the frame passes
    // a close request on: the state is stored, then the window is destroyed.
    int runMainWindow() override;
    void destroyMainWindow() override;

    // What the desktop allows.
    bool windowSystemUsable = true;
    bool lockFree = true;    // false: another instance holds it
    bool lockUsable = true;  // false: no lock file can be made
    bool platformUsable = true;
    bool mainWindowCreatable = true;
    bool helpLibraryFound = true;

    std::function<void()> whileRunning;
    int runResult = 0;  // what the run returns once the window is closed

    std::vector<std::string> steps;
    std::vector<DesktopBox> desktopBoxes;
    FakeHelp* help = nullptr;  // the help system made, while it exists
};

}  // namespace stashpad::fakes
