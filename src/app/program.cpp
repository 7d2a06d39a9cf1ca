// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program.h"

#include <cstring>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/program_commands.h"
#include "common/main_window.h"
#include "pane/pane_proc.h"

namespace stashpad {

int runProgram(ProgramHost& host, ProgramSurfaces* surfaces) {
    if (!host.openWindowSystem()) {
        return EXIT_NO_WINDOW_SYSTEM;
    }
    const InstanceLock lock = host.acquireSingleInstanceLock();
    if (lock.state == InstanceLock::State::HeldByAnother) {
        host.showDesktopMessageBox("Stashpad is already active!", MessageBoxKind::Error);
        return EXIT_ALREADY_ACTIVE;
    }
    if (lock.state == InstanceLock::State::Unusable) {
        // Not another instance: say what is wrong, so the user can mend it.
        host.showDesktopMessageBox("Stashpad cannot start: its instance lock " + lock.path +
                                       // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread yet
                                       " cannot be made (" + std::strerror(lock.error) + ").",
                                   MessageBoxKind::Error);
        return EXIT_ALREADY_ACTIVE;
    }
    Platform* platform = host.createPlatform();
    if (platform == nullptr) {
        return EXIT_NO_WINDOW_SYSTEM;
    }

    // The window's two procedures route its messages and its pane's to the
    // program; the record they serve outlives the frame.
    MainWindow window{NO_WINDOW, *platform, nullptr, nullptr, NO_WINDOW};
    ProgramCommands program(window);
    const auto frame = host.createMainWindow(
        [&window, &program](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            const ProcResult result = mainWindowProc(window, msg, p1, p2);
            program.afterMessage(msg);
            return result;
        },
        [&window](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return paneProc(window, msg, p1, p2);
        });
    if (!frame) {
        return EXIT_NO_WINDOW_SYSTEM;
    }
    window.handle = frame->handle;
    window.pane = frame->pane;
    window.paneHandle = frame->paneHandle;
    platform->windows.sendMessage(window.handle, MSG_INIT, 0, 0);

    // Help exists only once the window has initialised; without it the
    // program runs on and help commands do nothing.
    std::unique_ptr<HelpSystem> help = host.createHelpSystem(window.handle);
    platform->help = help.get();
    if (!help) {
        platform->dialogs.messageBox(window.handle, "Help cannot be initialized",
                                     MessageBoxKind::Error, MessageBoxButtons::Ok);
    }

    if (surfaces != nullptr) {
        surfaces->attachProgram(&program);
    }
    const int exitCode = host.runMainWindow();
    if (surfaces != nullptr) {
        surfaces->attachProgram(nullptr);
    }

    // Help goes before the window it serves.
    platform->help = nullptr;
    help.reset();
    host.destroyMainWindow();
    // A close that could not save ends as a failure, whatever the loop said.
    return window.closeLostSave ? EXIT_UNSAVED_AT_CLOSE : exitCode;
}

}  // namespace stashpad
