#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_host.h"
#include "qt/command_server.h"

class QApplication;

namespace stashpad::qt {

class InstanceMark;
class QtGlobalShortcuts;
class QtHistory;
class QtHistoryWindow;
class QtMainWindow;
class QtTray;
class QtWindowSystem;

// The program entry's desktop on an X display, through Qt: the application
// object, the X11 clipboard and the Qt facilities, the main window's frame
// and the help window. What it creates lives until it goes away itself.
class QtProgramHost : public ProgramHost {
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

private:
    struct Facilities;

    // The command line's requests, once the lock is held: the program
    // answers them, and the window does what only it can.
    void serveCommandLine(std::uint64_t maxRequestBytes);
    void answerCommandLine(std::string request, const CommandServer::Reply& reply);
    // A verb from the tray or a desktop-wide shortcut, run as the command
    // line's would be; what follows its reply runs once the caller is done.
    RemoteReply runVerb(const std::vector<std::string>& words);
    // The command line's `history`: its entries, its window, or emptied;
    // `done` gets the reply, at once or from the history's thread.
    void answerHistory(const HistoryQuery& query, std::function<void(RemoteReply)> done);
    // The clip list at the mouse pointer, over the program that has the
    // focus, which gets it back when the list closes.
    void pickAtPointer();
    // The tray, the desktop-wide shortcuts and the option that closing the
    // window leaves the program in the tray.
    void startDesktopSurfaces();
    void openSettings();
    // A close signal or the command line's `quit`: every dialog, box and
    // menu ends as Cancel would, then the window closes as its Close does.
    void requestClose();
    // A notice the user must read: a notification, else a box, else (when
    // the program is closing) a box at the next start.
    void tellUser(NoticeUrgency urgency, std::string_view text);
    void openHistoryWindow();
    // The tray's tooltip and icon anew, once the events at hand are done.
    void refreshTraySoon();
    bool startsHidden() const;

    int& argc_;
    char** argv_;
    std::string server_;         // the X server, as the lock names it
    std::string lockDirectory_;  // where the lock is held, and the command socket goes
    // In the order of creation, so that they go away in reverse.
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<InstanceMark> instance_;  // the X server's mark of this instance
    std::unique_ptr<QtWindowSystem> windows_;
    std::unique_ptr<Facilities> facilities_;
    std::unique_ptr<QtHistory> history_;  // none when there is no home for it
    std::unique_ptr<QtMainWindow> frame_;
    std::unique_ptr<QtHistoryWindow> historyWindow_;
    std::unique_ptr<CommandServer> commands_;
    std::unique_ptr<QtTray> tray_;
    std::unique_ptr<QtGlobalShortcuts> shortcuts_;
    bool closeToTray_ = false;
    bool trayRefreshDue_ = false;
    bool running_ = false;  // the main loop runs
};

}  // namespace stashpad::qt
