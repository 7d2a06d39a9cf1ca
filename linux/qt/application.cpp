/*
 * Starts the program on an X display and runs its event loop until it ends. runStashpad first
 * makes sure the display answers, then creates the QApplication, takes the instance lock, builds
 * the platform services and hands them to one main window, whose messages it routes to
 * mainWindowProc and paneProc. The services, the frame and the window are locals that the message
 * handlers reach by reference, so they have to live as long as the loop. Close signals arrive
 * through a file descriptor and end up as an ordinary close of the frame.
 */
#include "qt/application.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include "app/main_window.h"
#include "pane/pane_proc.h"
#include "posix/close_signals.h"
#include "posix/linux_clock.h"
#include "posix/linux_files.h"
#include "posix/linux_printer_ports.h"
#include "posix/single_instance.h"
#include "qt/qt_dialogs.h"
#include "qt/qt_help_system.h"
#include "qt/qt_main_window.h"
#include "qt/qt_profile_store.h"
#include "qt/qt_sounds.h"
#include "qt/qt_threads.h"
#include "qt/qt_timers.h"
#include "qt/qt_window_system.h"
#include "x11/x11_clipboard.h"

namespace stashpad::qt {
namespace {

constexpr int EXIT_ALREADY_ACTIVE = 1;
constexpr int EXIT_NO_DISPLAY = 31;

// xcb_connect returns a connection object even when it fails, so the error is read from that
// object and it is disconnected either way. The probe runs before QApplication is built, since Qt
// ends the process itself when its platform plugin finds no display.
bool displayIsUsable() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool usable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return usable;
}

// SIGTERM and SIGHUP (logout) close the program as a close request does, so
// nothing unsaved is lost.
void closeOnSignals(QtMainWindow& frame) {
    const int fd = posix::watchCloseSignals();
    if (fd < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &frame);
    QObject::connect(notifier, &QSocketNotifier::activated, &frame, [&frame, fd] {
        // The notifier fires again for as long as the descriptor is readable, so it is emptied
        // before the close.
        posix::drainCloseSignals(fd);
        frame.close();
    });
}

}  // namespace

int runStashpad(int argc, char** argv) {
    // The clipboard layer speaks X11: on a Wayland session the program runs
    // through XWayland.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::signal(SIGINT, SIG_IGN);  // an interrupt from a terminal does not end it
    if (!displayIsUsable()) {
        return EXIT_NO_DISPLAY;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("stashpad"));
    // Closing the last window does not end exec(); the loop runs until something asks the
    // application to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    const char* display = std::getenv("DISPLAY");
    if (!posix::acquireSingleInstanceLock(display ? display : "")) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Stashpad"),
                        QStringLiteral("Stashpad is already active!"), QMessageBox::Ok);
        box.setObjectName(QStringLiteral("alreadyActive"));
        box.exec();
        return EXIT_ALREADY_ACTIVE;
    }

    QtWindowSystem windows;
    if (!x11::X11Clipboard::isUsable()) {
        return EXIT_NO_DISPLAY;
    }
    x11::X11Clipboard clipboard(windows);
    QtTimers timers(windows);
    QtSounds sounds;
    QtDialogs dialogs(windows);
    QtProfileStore profile(defaultUserProfilePath());
    posix::LinuxFiles files;
    posix::LinuxClock clock;
    posix::LinuxPrinterPorts printers;
    QtThreads threads;
    Platform platform{windows, clipboard, timers, sounds, dialogs, profile, files, clock};
    platform.threads = &threads;
    platform.printers = &printers;

    QtMainWindow frame(windows);
    MainWindow window{frame.handle(), platform, &frame.pane(), nullptr, frame.paneHandle()};
    windows.setProc(frame.handle(), [&window](std::uint32_t msg, MsgParam p1, MsgParam p2) {
        return mainWindowProc(window, msg, p1, p2).value_or(0);
    });
    windows.setProc(frame.paneHandle(), [&window](std::uint32_t msg, MsgParam p1, MsgParam p2) {
        return paneProc(window, msg, p1, p2).value_or(0);
    });
    frame.pane().setProc([&window](std::uint32_t msg, MsgParam p1, MsgParam p2) {
        return paneProc(window, msg, p1, p2);
    });
    frame.winId();  // the X window exists before the titles are set
    // MSG_INIT goes out once the procs are set, so the handlers are in place when it arrives;
    // platform.help is assigned only after it.
    windows.sendMessage(frame.handle(), MSG_INIT, 0, 0);

    std::unique_ptr<QtHelpSystem> help;
    if (auto library = QtHelpSystem::findLibrary()) {
        help = std::make_unique<QtHelpSystem>(windows, frame.handle(), std::move(*library));
        platform.help = help.get();
    } else {
        dialogs.messageBox(frame.handle(), "Help cannot be initialized", MessageBoxKind::Error,
                           MessageBoxButtons::Ok);
    }
    closeOnSignals(frame);
    frame.show();
    return QApplication::exec();
}

}  // namespace stashpad::qt
