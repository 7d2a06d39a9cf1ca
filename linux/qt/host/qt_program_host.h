// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/program_desktop.h"
#include "platform/program_host.h"
#include "qt/commands/command_router.h"
#include "qt/commands/command_server.h"

class QApplication;

namespace stashpad::x11 {
class ClipboardManager;
class X11Clipboard;
}  // namespace stashpad::x11

namespace stashpad::qt {

class InstanceMark;
class QtGlobalShortcuts;
class QtHistory;
class QtHistoryWindow;
class QtMainWindow;
class QtTray;
class QtWindowManager;
class QtWindowSystem;

// The program entry's desktop on an X display, through Qt: the application
// object, the X11 clipboard and the Qt facilities, the main window's frame
// and the help window, and the surfaces that drive the program through its
// interface (the tray, the shortcuts, the command line, the history window).
// What it creates lives until it goes away itself.
class QtProgramHost : public ProgramHost, public ProgramSurfaces, private ProgramDesktop {
public:
    // `argc` and `argv` are the process's own; the application object keeps
    // referring to them.
    QtProgramHost(int& argc, char** argv);
    ~QtProgramHost() override;

    bool openWindowSystem() override;
    InstanceLock acquireSingleInstanceLock() override;
    void showDesktopMessageBox(std::string_view text, MessageBoxKind kind) override;
    Platform* createPlatform() override;
    std::optional<MainWindowFrame> createMainWindow(WindowProc frameProc,
                                                    WindowProc paneProc) override;
    std::unique_ptr<HelpSystem> createHelpSystem(WindowHandle mainWindow) override;
    int runMainWindow() override;
    void destroyMainWindow() override;

    void attachProgram(ProgramInterface* program) override;

private:
    struct Facilities;

    // The command line's requests, once the lock is held: the router
    // answers them through the program's interface.
    void serveCommandLine(std::uint64_t maxRequestBytes);

    // The program's commands' desktop part.
    void showWindow() override;
    void hideWindow() override;
    void toggleWindow() override;
    void pickAtPointer(const std::function<WindowHandle()>& openList) override;
    void closeProgram() override;
    void openSettings() override;
    void openHistoryWindow() override;
    void answerHistory(const HistoryQuery& query, std::function<void(HistoryAnswer)> done) override;

    // The tray, the desktop-wide shortcuts and the option that closing the
    // window leaves the program in the tray.
    void startDesktopSurfaces();
    // A close signal or the command line's `quit`: every dialog, box and
    // menu ends as Cancel would, then the window closes as its Close does.
    void requestClose();
    // A notice the user must read: a notification, else a box, else (when
    // the program is closing) a box at the next start.
    void tellUser(NoticeUrgency urgency, std::string_view text);
    // The tray's tooltip and icon anew, once the events at hand are done.
    void refreshTraySoon();
    bool startsHidden() const;
    // Takes or lets go CLIPBOARD_MANAGER as the option now says.
    void applyClipboardManager();

    int& argc_;
    char** argv_;
    std::string server_;         // the X server, as the lock names it
    std::string lockDirectory_;  // where the lock is held, and the command socket goes
    // In the order of creation, so that they go away in reverse.
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<InstanceMark> instance_;  // the X server's mark of this instance
    std::unique_ptr<QtWindowSystem> windows_;
    std::unique_ptr<Facilities> facilities_;
    x11::X11Clipboard* x11Clipboard_ = nullptr;  // the system clipboard, when it is X11's
    // Keeps the clipboard of programs that exit; let go before the clipboard goes.
    std::unique_ptr<x11::ClipboardManager> clipboardManager_;
    std::unique_ptr<QtWindowManager> windowManager_;
    std::unique_ptr<QtHistory> history_;  // none when there is no home for it
    std::unique_ptr<QtMainWindow> frame_;
    std::unique_ptr<QtHistoryWindow> historyWindow_;
    CommandRouter router_;  // outlives the server it answers for
    std::unique_ptr<CommandServer> commands_;
    ProgramInterface* program_ = nullptr;  // while attached
    ProgramInterface::WatchId programWatch_ = 0;
    std::unique_ptr<QtTray> tray_;
    std::unique_ptr<QtGlobalShortcuts> shortcuts_;
    bool closeToTray_ = false;
    bool trayRefreshDue_ = false;
    bool running_ = false;  // the main loop runs
};

}  // namespace stashpad::qt
