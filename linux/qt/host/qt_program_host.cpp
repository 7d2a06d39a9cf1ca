// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/host/qt_program_host.h"

#include <malloc.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "common/ids.h"
#include "help/help.h"
#include "persist/options_table.h"
#include "posix/close_signals.h"
#include "posix/command_client.h"
#include "posix/linux_clock.h"
#include "posix/linux_files.h"
#include "posix/linux_printer_ports.h"
#include "posix/single_instance.h"
#include "qt/base/qt_profile_store.h"
#include "qt/base/qt_sounds.h"
#include "qt/base/qt_threads.h"
#include "qt/base/qt_timers.h"
#include "qt/history/qt_history.h"
#include "qt/history/qt_history_window.h"
#include "qt/host/instance_mark.h"
#include "qt/notify/kept_notices.h"
#include "qt/notify/qt_notifier.h"
#include "qt/shortcuts/qt_global_shortcuts.h"
#include "qt/tray/qt_tray.h"
#include "qt/windows/modal_loops.h"
#include "qt/windows/qt_dialogs.h"
#include "qt/windows/qt_help_system.h"
#include "qt/windows/qt_main_window.h"
#include "qt/windows/qt_settings_dialog.h"
#include "qt/windows/qt_window_manager.h"
#include "qt/windows/qt_window_system.h"
#include "wayland/make_clipboard.h"
#include "x11/clipboard_manager.h"
#include "x11/display_name.h"
#include "x11/primary_selection.h"
#include "x11/transfer_limits.h"
#include "x11/x11_clipboard.h"

namespace stashpad::qt {
namespace {

// How long a start with --hidden waits for a tray before the window shows:
// at login the tray may come seconds after the programs of the session.
constexpr int TRAY_WAIT_MS = 10000;

// True when the display can be opened; otherwise says on standard error
// which one could not be, as nothing else can tell it without a display.
bool displayIsUsable() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool usable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!usable) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0') {
            std::fprintf(stderr, "stashpad: cannot open a display: DISPLAY is not set\n");
        } else {
            std::fprintf(stderr, "stashpad: cannot open the display \"%s\"\n", display);
        }
    }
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

// SIGTERM and SIGHUP (logout) run `close`, as a close request does, so
// nothing unsaved is lost.
void closeOnSignals(QObject& owner, std::function<void()> close) {
    const int fd = posix::watchCloseSignals();
    if (fd < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [fd, close = std::move(close)] {
        posix::drainCloseSignals(fd);
        close();
    });
}

// What the program does when it ends because its X server went away: Qt
// then ends the process with exit(), so this runs from atexit().
std::function<void()>& lostDisplayHandler() {
    static std::function<void()> handler;
    return handler;
}

void endWithoutDisplay() {
    if (std::function<void()> handler = std::exchange(lostDisplayHandler(), nullptr)) {
        handler();
    }
}

}  // namespace

// The desktop facilities besides the window system, and the record that
// hands them to the program.
struct QtProgramHost::Facilities {
    Facilities(QtWindowSystem& windows, std::unique_ptr<SystemClipboard> systemClipboard,
               std::unique_ptr<QtProfileStore> userProfile, ProgramOptions startOptions)
        : clipboard(std::move(systemClipboard)),
          timers(windows),
          dialogs(windows, &loops),
          profileStore(std::move(userProfile)),
          profile(*profileStore),
          options(std::move(startOptions)),
          notifier(windows),
          platform{windows, *clipboard, timers, sounds, dialogs, profile, files, clock} {
        platform.threads = threads;
        platform.printers = printers;
        platform.notifier = &notifier;
    }
    // A print job still running keeps its share of the threads and the
    // ports; from here on its report is dropped.
    ~Facilities() { threads->shutDown(); }

    std::unique_ptr<SystemClipboard> clipboard;
    ModalLoops loops;
    x11::PrimarySelection primary;  // what the user selects in the pane
    QtTimers timers;
    QtSounds sounds;
    QtDialogs dialogs;
    std::unique_ptr<QtProfileStore> profileStore;
    QtProfileStore& profile;
    // The options of [Options], [Shortcuts] and [History], as read at the
    // start and after each OK of the settings.
    ProgramOptions options;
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
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no thread runs yet
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::signal(SIGINT, SIG_IGN);  // an interrupt from a terminal does not end it
#if defined(__GLIBC__)
    // Blocks of a megabyte and more (the copies of a large text the
    // clipboard, the history and the recovery record make while they work)
    // go back to the system once freed, on every thread: a heap of a
    // worker thread would keep them for good.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // NOLINT(concurrency-mt-unsafe): no thread runs yet
#endif
    if (!displayIsUsable()) {
        return false;
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setApplicationName(QStringLiteral("stashpad"));
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

InstanceLock QtProgramHost::acquireSingleInstanceLock() {
    // One lock per X server as the display's name gives it (":N", ":N.0"
    // and "unix:N" are one), and the server's own word for the rest.
    const char* display = std::getenv("DISPLAY");
    server_ = x11::serverOfDisplay(display ? display : "");
    const posix::LockAttempt attempt =
        posix::acquireSingleInstanceLock(posix::lockDirectories(), server_);
    std::string running = server_;
    switch (attempt.outcome) {
        case posix::LockAttempt::Outcome::Held:
            // The lock file guards this spelling's files; the X server knows
            // of an instance under any other ("localhost:N" beside ":N"), and
            // of two starts at once under two spellings, one gets its mark.
            // Unreachable: the display Qt opened is gone, and the program
            // ends as soon as it notices.
            instance_ = std::make_unique<InstanceMark>();
            if (instance_->acquire(display, server_) !=
                x11::InstanceSelection::Outcome::OwnedElsewhere) {
                lockDirectory_ = attempt.directory;
                return {InstanceLock::State::Held, attempt.path, 0};
            }
            if (!instance_->ownersServer().empty()) {
                running = instance_->ownersServer();
            }
            [[fallthrough]];
        case posix::LockAttempt::Outcome::HeldElsewhere:
            // The running window comes to the front before the box says why
            // this start ends.
            posix::askRunningInstance(running, RemoteRequest{{"show"}, std::nullopt}, 2000);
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
    // The user profile, read once: the options go from here to their users.
    auto profile = std::make_unique<QtProfileStore>(defaultUserProfilePath());
    ProgramOptions options = readProgramOptions(*profile);
    const x11::TransferLimits limits = x11::transferLimitsOf(options);
    // The compositor's data control where a Wayland session offers it, else
    // the X11 clipboard.
    std::string onX11Instead;
    std::unique_ptr<SystemClipboard> clipboard =
        wayland::makeWaylandClipboard(*windows_, limits, &onX11Instead);
    if (!clipboard) {
        auto x11Clipboard = x11::X11Clipboard::create(*windows_, limits);
        if (x11Clipboard) {
            x11Clipboard->watchPastes(options.rotateOnPaste, options.notAPaste);
        }
        clipboard = std::move(x11Clipboard);
    }
    // Without the clipboard there is no usable window system: the program
    // ends with its exit code instead of an uncaught exception.
    if (!clipboard) {
        return nullptr;
    }
    facilities_ = std::make_unique<Facilities>(*windows_, std::move(clipboard), std::move(profile),
                                               std::move(options));
    facilities_->platform.desktop = this;
    x11Clipboard_ = dynamic_cast<x11::X11Clipboard*>(facilities_->clipboard.get());
    applyClipboardManager();
    windowManager_ = std::make_unique<QtWindowManager>();
    if (!onX11Instead.empty()) {
        QTimer::singleShot(0, app_.get(),
                           [this, onX11Instead] { tellUser(NoticeUrgency::Normal, onX11Instead); });
    }
    // From here on a close signal closes, also while a start-up dialog runs.
    closeOnSignals(*app_, [this] { requestClose(); });
    // The history and the clips' recovery record, beside the clips.
    if (const std::string path = defaultHistoryPath(); !path.empty()) {
        history_ = std::make_unique<QtHistory>(
            path, recoveryPathFor(path, server_), historySettingsOf(facilities_->options),
            [this](std::string_view text) { tellUser(NoticeUrgency::Critical, text); });
        facilities_->platform.history = history_.get();
        facilities_->platform.recovery = history_.get();
    }
    serveCommandLine(static_cast<std::uint64_t>(limits.maxBytes));
    // A copy refused for the limits is told as a failure; the same words
    // again take the place of the earlier notice.
    wayland::refusedCopyHandler(*facilities_->clipboard) =
        [this, told = NO_NOTICE, text = std::string()](std::string_view why) mutable {
            const WindowHandle owner = frame_ ? frame_->handle() : NO_WINDOW;
            told = facilities_->notifier.showFailure(owner, NoticeUrgency::Normal, why,
                                                     text == why ? told : NO_NOTICE);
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
    QObject::connect(frame_.get(), &QWidget::windowIconTextChanged, frame_.get(),
                     [this] { refreshTraySoon(); });
    windows_->setProc(frame_->paneHandle(),
                      [paneProc](std::uint32_t msg, MsgParam p1, MsgParam p2) {
                          return paneProc(msg, p1, p2).value_or(0);
                      });
    frame_->pane().setProc(std::move(paneProc));
    frame_->pane().onTextSelected = [this](std::shared_ptr<const std::string> text,
                                           std::size_t first, std::size_t last) {
        facilities_->primary.offer(std::move(text), first, last);
    };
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
    frame_->onClose = [this] { facilities_->notifier.beginClose(); };
    startDesktopSurfaces();
    // At login the window may stay out of sight: the tray's icon brings it.
    // The tray often starts a moment after the program does, so the window
    // waits a while for one and shows only when none has come.
    if (startsHidden() && tray_) {
        tray_->whenNoneComes(TRAY_WAIT_MS, [this] { frame_->show(); });
    } else {
        frame_->show();
    }
    // What the last run could not tell, in a box now.
    for (const std::string& text : takeKeptNotices(facilities_->profile)) {
        facilities_->notifier.showKept(frame_->handle(), text);
    }
    running_ = true;
    if (facilities_->loops.closing()) {
        // A close signal came while the program started.
        QTimer::singleShot(0, frame_.get(), [this] { frame_->quit(); });
    }
    // An X server that goes away ends the process from inside the loop: the
    // clips are stored as a close stores them, before the process is gone.
    lostDisplayHandler() = [this] {
        std::fprintf(stderr, "stashpad: the display is gone; closing as the window's Close does\n");
        frame_->closeWithoutDisplay();
        facilities_->profile.flushUserProfile();
    };
    static const bool registered = std::atexit(endWithoutDisplay) == 0;
    if (!registered) {
        std::fprintf(stderr, "stashpad: cannot store the clips should the display go away\n");
    }
    const int exitCode = QApplication::exec();
    lostDisplayHandler() = nullptr;
    // A failure of the close (its save) is seen, in a notification or at the
    // next start; no box holds the end. The close stored the window state:
    // it reaches the file in the same write.
    keepNotices(facilities_->profile, facilities_->notifier.finishBeforeExit());
    facilities_->profile.flushUserProfile();
    return exitCode;
}

void QtProgramHost::serveCommandLine(std::uint64_t maxRequestBytes) {
    // A text as large as a copy may be, and the words with it.
    constexpr std::uint64_t WORDS_ALLOWANCE = 1 << 20;
    commands_ = std::make_unique<CommandServer>(
        maxRequestBytes + WORDS_ALLOWANCE, [this](std::string request, CommandServer::Reply reply) {
            router_.answer(std::move(request), std::move(reply));
        });
    const std::string path = posix::commandSocketPath(lockDirectory_, server_);
    if (!commands_->listen(path)) {
        const int error = errno;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the main thread; workers use strerror_r
        std::fprintf(stderr, "stashpad: the command line cannot reach this instance: %s: %s\n",
                     // NOLINTNEXTLINE(concurrency-mt-unsafe): the main thread
                     path.c_str(), std::strerror(error));
        commands_.reset();
    }
}

void QtProgramHost::attachProgram(ProgramInterface* program) {
    if (program_ != nullptr) {
        program_->unwatch(programWatch_);
        // The surfaces that drive the program go with it.
        shortcuts_.reset();
        tray_.reset();
        historyWindow_.reset();
    }
    program_ = program;
    router_.setProgram(program);
    if (program_ != nullptr) {
        // A mode, a clip, a name may have changed.
        programWatch_ = program_->watch([this] { refreshTraySoon(); });
    }
}

void QtProgramHost::showWindow() {
    if (frame_) {
        windowManager_->bringToFront(*frame_);
    }
}

void QtProgramHost::hideWindow() {
    if (frame_) {
        frame_->hide();
    }
}

void QtProgramHost::toggleWindow() {
    if (frame_) {
        windowManager_->toggle(*frame_);
    }
}

void QtProgramHost::closeProgram() {
    requestClose();
}

void QtProgramHost::answerHistory(const HistoryQuery& query,
                                  std::function<void(HistoryAnswer)> done) {
    if (!history_) {
        done({false, "stashpad: the history is not available"});
        return;
    }
    if (query.kind == HistoryQuery::Kind::Window) {
        QTimer::singleShot(0, frame_.get(), [this] { openHistoryWindow(); });
        done({});
        return;
    }
    history_->answer(query, [done = std::move(done)](const RemoteReply& reply) {
        done({reply.status == RemoteStatus::Done, reply.bytes});
    });
}

void QtProgramHost::openHistoryWindow() {
    if (!history_ || !frame_ || program_ == nullptr) {
        return;
    }
    if (!historyWindow_) {
        historyWindow_ = std::make_unique<QtHistoryWindow>(
            *history_, *program_,
            QtHistoryWindow::Hooks{
                .showHelp =
                    [this] {
                        windows_->postMessage(frame_->handle(), UM_SHOW_HELP, HELP_PANEL_HISTORY,
                                              0);
                    },
            });
    }
    historyWindow_->open();
    windowManager_->bringToFront(*historyWindow_);
}

void QtProgramHost::pickAtPointer(const std::function<WindowHandle()>& openList) {
    if (!frame_ || !windowManager_->reachable()) {
        return;
    }
    const std::uint32_t focused = windowManager_->focusedWindow();
    if (auto* list = qobject_cast<QDialog*>(windows_->widget(openList()))) {
        windowManager_->placeAtPointer(*list, frame_.get(), focused);
    }
}

void QtProgramHost::startDesktopSurfaces() {
    closeToTray_ = facilities_->options.closeToTray;
    frame_->hidesOnClose = [this] { return closeToTray_ && tray_ && tray_->available(); };
    if (program_ == nullptr) {
        return;
    }
    tray_ = std::make_unique<QtTray>(
        *program_,
        QtTray::Hooks{
            .taskListTitle = [this] { return frame_ ? frame_->windowIconText() : QString(); },
        });
    tray_->refresh();
    shortcuts_ = std::make_unique<QtGlobalShortcuts>(
        *program_,
        QtGlobalShortcuts::Hooks{
            .tellOnce = [this](std::string_view text) { tellUser(NoticeUrgency::Normal, text); },
        });
    shortcuts_->bind(shortcutsOf(facilities_->options));
}

void QtProgramHost::requestClose() {
    facilities_->notifier.beginClose();
    // Every dialog, box and menu ends as Cancel would; the window closes
    // once their loops have returned.
    facilities_->loops.close([this] {
        if (running_ && frame_) {
            frame_->quit();
        }
    });
}

void QtProgramHost::tellUser(NoticeUrgency urgency, std::string_view text) {
    facilities_->notifier.showFailure(frame_ ? frame_->handle() : NO_WINDOW, urgency, text,
                                      NO_NOTICE);
}

void QtProgramHost::openSettings() {
    ProfileStore& profile = facilities_->profile;
    const bool accepted = runSettingsDialog(
        frame_.get(), profile,
        {
            .recording =
                [this](bool recording) {
                    if (shortcuts_) {
                        shortcuts_->setSuspended(recording);
                    }
                },
            .showHelp =
                [this] {
                    windows_->postMessage(frame_->handle(), UM_SHOW_HELP, HELP_PANEL_SETTINGS, 0);
                },
        },
        &facilities_->loops);
    if (!accepted) {
        return;
    }
    facilities_->profile.flushUserProfile();
    facilities_->options = readProgramOptions(profile);
    closeToTray_ = facilities_->options.closeToTray;
    if (auto* x11Clipboard = dynamic_cast<x11::X11Clipboard*>(facilities_->clipboard.get())) {
        x11Clipboard->watchPastes(facilities_->options.rotateOnPaste,
                                  facilities_->options.notAPaste);
    }
    applyClipboardManager();
    if (shortcuts_) {
        shortcuts_->bind(shortcutsOf(facilities_->options));
    }
}

void QtProgramHost::applyClipboardManager() {
    // On the X11 clipboard only: the compositor's data control has no say in
    // the X selections.
    const bool wanted = x11Clipboard_ != nullptr && facilities_->options.clipboardManager;
    if (!wanted) {
        clipboardManager_.reset();
    } else if (!clipboardManager_) {
        clipboardManager_ = x11::ClipboardManager::create(
            nullptr, [clipboard = x11Clipboard_] { return clipboard->keepExitingOwner(); });
    }
}

void QtProgramHost::refreshTraySoon() {
    if (!tray_ || trayRefreshDue_) {
        return;
    }
    trayRefreshDue_ = true;
    QTimer::singleShot(0, tray_.get(), [this] {
        trayRefreshDue_ = false;
        tray_->refresh();  // reads the status: it changes nothing
    });
}

bool QtProgramHost::startsHidden() const {
    for (int i = 1; i < argc_; ++i) {
        if (std::string_view(argv_[i]) == "--hidden") {
            return true;
        }
    }
    return false;
}

void QtProgramHost::destroyMainWindow() {
    // No request reaches a window that is going; no program that exits
    // waits for an answer the ended event loop would never give.
    clipboardManager_.reset();
    commands_.reset();
    shortcuts_.reset();
    tray_.reset();
    historyWindow_.reset();
    frame_.reset();
    facilities_->profile.flushUserProfile();
}

}  // namespace stashpad::qt
