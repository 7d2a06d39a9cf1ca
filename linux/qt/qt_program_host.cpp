#include "qt/qt_program_host.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include "posix/close_signals.h"
#include "posix/linux_clock.h"
#include "posix/linux_files.h"
#include "posix/linux_printer_ports.h"
#include "posix/single_instance.h"
#include "qt/qt_dialogs.h"
#include "qt/qt_help_system.h"
#include "qt/qt_main_window.h"
#include "qt/qt_notifier.h"
#include "qt/qt_profile_store.h"
#include "qt/qt_sounds.h"
#include "qt/qt_threads.h"
#include "qt/qt_timers.h"
#include "qt/qt_window_system.h"
#include "x11/display_name.h"
#include "x11/transfer_limits.h"
#include "x11/x11_clipboard.h"

namespace stashpad::qt {
namespace {

bool displayIsUsable() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool usable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return usable;
}

QMessageBox::Icon iconOf(MessageBoxKind kind) {
    switch (kind) {
        case MessageBoxKind::Plain:
            return QMessageBox::NoIcon;
        case MessageBoxKind::Information:
            return QMessageBox::Information;
        case MessageBoxKind::Warning:
            return QMessageBox::Warning;
        case MessageBoxKind::Error:
            break;
    }
    return QMessageBox::Critical;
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
        posix::drainCloseSignals(fd);
        frame.close();
    });
}

}  // namespace

// The desktop facilities besides the window system, and the record that
// hands them to the program.
struct QtProgramHost::Facilities {
    Facilities(QtWindowSystem& windows, std::unique_ptr<x11::X11Clipboard> x11Clipboard)
        : clipboard(std::move(x11Clipboard)),
          timers(windows),
          dialogs(windows),
          profile(defaultUserProfilePath()),
          notifier(windows),
          platform{windows, *clipboard, timers, sounds, dialogs, profile, files, clock} {
        platform.threads = threads;
        platform.printers = printers;
        platform.notifier = &notifier;
    }
    // A print job still running keeps its share of the threads and the
    // ports; from here on its report is dropped.
    ~Facilities() { threads->shutDown(); }

    std::unique_ptr<x11::X11Clipboard> clipboard;
    QtTimers timers;
    QtSounds sounds;
    QtDialogs dialogs;
    QtProfileStore profile;
    posix::LinuxFiles files;
    posix::LinuxClock clock;
    QtNotifier notifier;
    std::shared_ptr<posix::LinuxPrinterPorts> printers =
        std::make_shared<posix::LinuxPrinterPorts>();
    std::shared_ptr<QtThreads> threads = std::make_shared<QtThreads>();
    Platform platform;
};

QtProgramHost::QtProgramHost(int& argc, char** argv) : argc_(argc), argv_(argv) {}

QtProgramHost::~QtProgramHost() = default;

bool QtProgramHost::openWindowSystem() {
    // The clipboard layer speaks X11: on a Wayland session the program runs
    // through XWayland.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::signal(SIGINT, SIG_IGN);  // an interrupt from a terminal does not end it
    if (!displayIsUsable()) {
        return false;
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setApplicationName(QStringLiteral("stashpad"));
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

InstanceLock QtProgramHost::acquireSingleInstanceLock() {
    // One lock per X server, however the display is spelled.
    const char* display = std::getenv("DISPLAY");
    const posix::LockAttempt attempt = posix::acquireSingleInstanceLock(
        posix::lockDirectories(), x11::serverOfDisplay(display ? display : ""));
    switch (attempt.outcome) {
        case posix::LockAttempt::Outcome::Held:
            return {InstanceLock::State::Held, attempt.path, 0};
        case posix::LockAttempt::Outcome::HeldElsewhere:
            return {InstanceLock::State::HeldByAnother, attempt.path, 0};
        case posix::LockAttempt::Outcome::Unusable:
            break;
    }
    return {InstanceLock::State::Unusable, attempt.path, attempt.error};
}

void QtProgramHost::showDesktopMessageBox(std::string_view text, MessageBoxKind kind) {
    QMessageBox box(iconOf(kind), QStringLiteral("Stashpad"), toDisplayText(text), QMessageBox::Ok);
    // The taken lock's box: the only one shown before any window exists.
    box.setObjectName(QStringLiteral("alreadyActive"));
    box.exec();
}

Platform* QtProgramHost::createPlatform() {
    windows_ = std::make_unique<QtWindowSystem>();
    // The limits on other programs' copies, read once from the user profile
    // by a store that writes nothing.
    const x11::TransferLimits limits = [] {
        QtProfileStore profile(defaultUserProfilePath());
        return x11::readTransferLimits(profile);
    }();
    // Without the clipboard there is no usable window system: the program
    // ends with its exit code instead of an uncaught exception.
    std::unique_ptr<x11::X11Clipboard> clipboard = x11::X11Clipboard::create(*windows_, limits);
    if (!clipboard) {
        return nullptr;
    }
    facilities_ = std::make_unique<Facilities>(*windows_, std::move(clipboard));
    // A copy refused for the limits is told as a failure; the same words
    // again take the place of the earlier notice.
    facilities_->clipboard->onRefusedCopy = [this, told = NO_NOTICE,
                                             text = std::string()](std::string_view why) mutable {
        const WindowHandle owner = frame_ ? frame_->handle() : NO_WINDOW;
        told = facilities_->notifier.showFailure(owner, why, text == why ? told : NO_NOTICE);
        text = why;
    };
    return &facilities_->platform;
}

std::optional<MainWindowFrame> QtProgramHost::createMainWindow(WindowProc frameProc,
                                                               WindowProc paneProc) {
    frame_ = std::make_unique<QtMainWindow>(*windows_);
    windows_->setProc(frame_->handle(), [frameProc](std::uint32_t msg, MsgParam p1, MsgParam p2) {
        return frameProc(msg, p1, p2).value_or(0);
    });
    windows_->setProc(frame_->paneHandle(),
                      [paneProc](std::uint32_t msg, MsgParam p1, MsgParam p2) {
                          return paneProc(msg, p1, p2).value_or(0);
                      });
    frame_->pane().setProc(std::move(paneProc));
    frame_->winId();  // the X window exists before the titles are set
    return MainWindowFrame{frame_->handle(), &frame_->pane(), frame_->paneHandle()};
}

std::unique_ptr<HelpSystem> QtProgramHost::createHelpSystem(WindowHandle mainWindow) {
    auto library = QtHelpSystem::findLibrary();
    if (!library) {
        return nullptr;
    }
    return std::make_unique<QtHelpSystem>(*windows_, mainWindow, std::move(*library));
}

int QtProgramHost::runMainWindow() {
    closeOnSignals(*frame_);
    frame_->show();
    const int exitCode = QApplication::exec();
    // The close stored the window state: it reaches the file in one write.
    facilities_->profile.flushUserProfile();
    // A failure of the close (its save) is seen before the program ends.
    facilities_->notifier.finishBeforeExit();
    return exitCode;
}

void QtProgramHost::destroyMainWindow() {
    frame_.reset();
    facilities_->profile.flushUserProfile();
}

}  // namespace stashpad::qt
