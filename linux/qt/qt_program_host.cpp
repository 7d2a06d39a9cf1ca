#include "qt/qt_program_host.h"

#include <malloc.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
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

#include "app/main_window.h"
#include "app/remote_commands.h"
#include "help/help.h"
#include "posix/close_signals.h"
#include "posix/command_client.h"
#include "posix/linux_clock.h"
#include "posix/linux_files.h"
#include "posix/linux_printer_ports.h"
#include "posix/single_instance.h"
#include "qt/instance_mark.h"
#include "qt/kept_notices.h"
#include "qt/modal_loops.h"
#include "qt/pointer_placement.h"
#include "qt/qt_dialogs.h"
#include "qt/qt_global_shortcuts.h"
#include "qt/qt_help_system.h"
#include "qt/qt_history.h"
#include "qt/qt_history_window.h"
#include "qt/qt_main_window.h"
#include "qt/qt_notifier.h"
#include "qt/qt_profile_store.h"
#include "qt/qt_settings_dialog.h"
#include "qt/qt_sounds.h"
#include "qt/qt_threads.h"
#include "qt/qt_timers.h"
#include "qt/qt_tray.h"
#include "qt/qt_window_system.h"
#include "wayland/make_clipboard.h"
#include "x11/display_name.h"
#include "x11/primary_selection.h"
#include "x11/transfer_limits.h"
#include "x11/x11_clipboard.h"
#include "x11/xcb_atoms.h"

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

xcb_connection_t* x11Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Asks the window manager to do `message` for `window`, as a task list
// does (source indication 2): the user asked for it, from the command line.
void askWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                      xcb_atom_t message, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = message;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

std::optional<std::uint32_t> cardinalProperty(xcb_connection_t* connection, xcb_window_t window,
                                              xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::optional<std::uint32_t> value;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 4) {
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
}

// True when the X server gives the keyboard to the window or a window inside
// it: the server's word, not the focus events Qt may not have seen yet.
bool hasInputFocus(QWidget& frame) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return frame.isActiveWindow();
    }
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    xcb_window_t window = focus != nullptr ? focus->focus : XCB_NONE;
    std::free(focus);
    const auto frameWindow = static_cast<xcb_window_t>(frame.winId());
    // Up from the focus to the root, a few levels at most.
    for (int level = 0; level < 8 && window != XCB_NONE; ++level) {
        if (window == frameWindow) {
            return true;
        }
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        const xcb_window_t parent =
            tree != nullptr && tree->parent != tree->root ? tree->parent : XCB_NONE;
        std::free(tree);
        window = parent;
    }
    return false;
}

// The window comes to the front on the desktop the user looks at, leaves
// the task bar if it was iconified, and takes the focus. A window manager
// keeps a program from taking the focus by itself; this is the user's
// request, so it goes as the task bar's would.
void bringToFront(QWidget& frame) {
    if (frame.isMinimized()) {
        frame.setWindowState(frame.windowState() & ~Qt::WindowMinimized);
    }
    frame.show();
    frame.raise();
    frame.activateWindow();
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(frame.winId());
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (tree == nullptr) {
        return;
    }
    const xcb_window_t root = tree->root;
    std::free(tree);
    const auto atoms = x11::internAtoms(
        connection, {"_NET_CURRENT_DESKTOP", "_NET_WM_DESKTOP", "_NET_ACTIVE_WINDOW"});
    if (const auto desktop = cardinalProperty(connection, root, atoms[0])) {
        askWindowManager(connection, root, window, atoms[1], {*desktop, 2, 0, 0, 0});
    }
    askWindowManager(connection, root, window, atoms[2], {2, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(connection);
}

// The window that has the keyboard focus, as the X server says.
xcb_window_t inputFocus(xcb_connection_t* connection) {
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t window = focus != nullptr ? focus->focus : XCB_NONE;
    std::free(focus);
    return window;
}

// True when `window` is one of the program's own or no window at all: the
// focus is not another program's.
bool isOwnOrNoWindow(xcb_window_t window) {
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) {
        return true;
    }
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [window](const QWidget* widget) {
        return widget->testAttribute(Qt::WA_WState_Created) &&
               static_cast<xcb_window_t>(widget->winId()) == window;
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
    Facilities(QtWindowSystem& windows, std::unique_ptr<SystemClipboard> systemClipboard)
        : clipboard(std::move(systemClipboard)),
          timers(windows),
          dialogs(windows, &loops),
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

    std::unique_ptr<SystemClipboard> clipboard;
    ModalLoops loops;
    x11::PrimarySelection primary;  // what the user selects in the pane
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
#if defined(__GLIBC__)
    // Blocks of a megabyte and more (the copies of a large text the
    // clipboard, the history and the recovery record make while they work)
    // go back to the system once freed, on every thread: a heap of a
    // worker thread would keep them for good.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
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
    // The limits on other programs' copies, read once from the user profile
    // by a store that writes nothing.
    const x11::TransferLimits limits = [] {
        QtProfileStore profile(defaultUserProfilePath());
        return x11::readTransferLimits(profile);
    }();
    // The compositor's data control where a Wayland session offers it, else
    // the X11 clipboard.
    std::string onX11Instead;
    std::unique_ptr<SystemClipboard> clipboard =
        wayland::makeWaylandClipboard(*windows_, limits, &onX11Instead);
    if (!clipboard) {
        clipboard = x11::X11Clipboard::create(*windows_, limits);
    }
    // Without the clipboard there is no usable window system: the program
    // ends with its exit code instead of an uncaught exception.
    if (!clipboard) {
        return nullptr;
    }
    facilities_ = std::make_unique<Facilities>(*windows_, std::move(clipboard));
    if (!onX11Instead.empty()) {
        QTimer::singleShot(0, app_.get(),
                           [this, onX11Instead] { tellUser(NoticeUrgency::Normal, onX11Instead); });
    }
    // From here on a close signal closes, also while a start-up dialog runs.
    closeOnSignals(*app_, [this] { requestClose(); });
    // The history and the clips' recovery record, beside the clips.
    if (const std::string path = defaultHistoryPath(); !path.empty()) {
        history_ = std::make_unique<QtHistory>(
            path, recoveryPathFor(path, server_), readHistorySettings(facilities_->profile),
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
    windows_->setProc(frame_->handle(),
                      [this, frameProc](std::uint32_t msg, MsgParam p1, MsgParam p2) {
                          // The settings are the desktop's own; the program
                          // never sees their command.
                          if (msg == MSG_COMMAND && p1 == IDM_SETTINGS) {
                              openSettings();
                              return MsgResult{0};
                          }
                          if (msg == MSG_COMMAND && p1 == IDM_HISTORY) {
                              openHistoryWindow();
                              return MsgResult{0};
                          }
                          const MsgResult result = frameProc(msg, p1, p2).value_or(0);
                          if (msg == MSG_COMMAND) {
                              refreshTraySoon();  // a mode, a clip, a name may have changed
                          }
                          return result;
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
    if (startsHidden()) {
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
            answerCommandLine(std::move(request), std::move(reply));
        });
    const std::string path = posix::commandSocketPath(lockDirectory_, server_);
    if (!commands_->listen(path)) {
        const int error = errno;
        std::fprintf(stderr, "stashpad: the command line cannot reach this instance: %s: %s\n",
                     path.c_str(), std::strerror(error));
        commands_.reset();
    }
}

void QtProgramHost::answerCommandLine(std::string request, CommandServer::Reply reply) {
    RemoteExchange exchange;
    exchange.request = std::move(request);
    if (frame_) {
        windows_->sendMessage(frame_->handle(), UM_REMOTE_COMMAND,
                              reinterpret_cast<MsgParam>(&exchange), 0);
    }
    if (!exchange.answered) {
        exchange.reply = {RemoteStatus::Refused,
                          "stashpad: Stashpad is still starting up; try again"};
        reply({std::move(exchange.reply), {}});
        return;
    }
    CommandServer::Answer answer{std::move(exchange.reply), {}};
    QtMainWindow& frame = *frame_;
    switch (exchange.window) {
        case WindowRequest::None:
            break;
        case WindowRequest::Show:
            bringToFront(frame);
            break;
        case WindowRequest::Hide:
            frame.hide();
            break;
        case WindowRequest::Toggle:
            if (frame.isVisible() && !frame.isMinimized() && hasInputFocus(frame)) {
                frame.hide();
            } else {
                bringToFront(frame);
            }
            break;
        case WindowRequest::History:
            // The history's entries come from its thread, later.
            answerHistory(exchange.history, [reply](RemoteReply answered) {
                reply({std::move(answered), {}});
            });
            refreshTraySoon();
            return;
        case WindowRequest::Pick:
            // Once the client has its reply: the list may stay open long.
            answer.afterReply = [this] { pickAtPointer(); };
            break;
        case WindowRequest::Quit:
            // Once the client has its reply: the close ends the program.
            answer.afterReply = [this] { requestClose(); };
            break;
    }
    refreshTraySoon();
    reply(std::move(answer));
}

void QtProgramHost::answerHistory(const HistoryQuery& query,
                                  std::function<void(RemoteReply)> done) {
    if (!history_) {
        done({RemoteStatus::Refused, "stashpad: the history is not available"});
        return;
    }
    if (query.kind == HistoryQuery::Kind::Window) {
        QTimer::singleShot(0, frame_.get(), [this] { openHistoryWindow(); });
        done({});
        return;
    }
    history_->answer(query, std::move(done));
}

void QtProgramHost::openHistoryWindow() {
    if (!history_ || !frame_) {
        return;
    }
    if (!historyWindow_) {
        const auto pick = [this](std::shared_ptr<const std::string> text, bool intoActiveClip) {
            HistoryPick chosen{std::move(text), intoActiveClip};
            windows_->sendMessage(frame_->handle(), UM_HISTORY_PICK,
                                  reinterpret_cast<MsgParam>(&chosen), 0);
        };
        historyWindow_ = std::make_unique<QtHistoryWindow>(
            *history_, QtHistoryWindow::Hooks{
                           .putOnClipboard = [pick](auto text) { pick(std::move(text), false); },
                           .putIntoActiveClip = [pick](auto text) { pick(std::move(text), true); },
                           .showHelp =
                               [this] {
                                   windows_->postMessage(frame_->handle(), UM_SHOW_HELP,
                                                         HELP_PANEL_HISTORY, 0);
                               },
                       });
    }
    historyWindow_->open();
    bringToFront(*historyWindow_);
}

RemoteReply QtProgramHost::runVerb(const std::vector<std::string>& words) {
    // The verbs of the tray and the shortcuts are answered at once; one that
    // is answered later (the history's entries) has its reply dropped.
    auto answered = std::make_shared<std::optional<CommandServer::Answer>>();
    answerCommandLine(encodeRequest({words, std::nullopt}),
                      [answered](CommandServer::Answer answer) { *answered = std::move(answer); });
    if (!*answered) {
        return {};
    }
    CommandServer::Answer& answer = **answered;
    if (answer.afterReply) {
        QTimer::singleShot(0, frame_.get(), std::move(answer.afterReply));
    }
    return std::move(answer.reply);
}

void QtProgramHost::pickAtPointer() {
    xcb_connection_t* connection = x11Connection();
    if (!frame_ || connection == nullptr) {
        return;
    }
    const xcb_window_t focused = inputFocus(connection);
    const auto lists = [] {
        QList<QDialog*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("clipList") && widget->isVisible()) {
                found.append(qobject_cast<QDialog*>(widget));
            }
        }
        return found;
    };
    const QList<QDialog*> before = lists();
    windows_->sendMessage(frame_->handle(), MSG_COMMAND, IDM_LIST, CMDSRC_MENU);
    QDialog* list = nullptr;
    for (QDialog* candidate : lists()) {
        if (candidate != nullptr && !before.contains(candidate)) {
            list = candidate;
        }
    }
    if (list == nullptr) {
        return;
    }
    placeAtPointer(*list, frame_.get());
    bringToFront(*list);
    if (isOwnOrNoWindow(focused)) {
        return;
    }
    // The program the user was in gets the keyboard back, unless the user
    // went to another one meanwhile.
    QObject::connect(list, &QDialog::finished, frame_.get(), [focused] {
        xcb_connection_t* connection = x11Connection();
        if (connection == nullptr || !isOwnOrNoWindow(inputFocus(connection))) {
            return;
        }
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, focused, XCB_CURRENT_TIME);
        xcb_flush(connection);
    });
}

void QtProgramHost::startDesktopSurfaces() {
    ProfileStore& profile = facilities_->profile;
    closeToTray_ = readCloseToTray(profile);
    frame_->hidesOnClose = [this] { return closeToTray_ && tray_ && tray_->available(); };
    tray_ = std::make_unique<QtTray>(QtTray::Hooks{
        .run = [this](const std::vector<std::string>& words) { return runVerb(words); },
        .taskListTitle = [this] { return frame_ ? frame_->windowIconText() : QString(); },
        .openSettings = [this] { openSettings(); },
    });
    tray_->refresh();
    shortcuts_ = std::make_unique<QtGlobalShortcuts>(QtGlobalShortcuts::Hooks{
        .run = [this](const std::vector<std::string>& words) { runVerb(words); },
        .tellOnce = [this](std::string_view text) { tellUser(NoticeUrgency::Normal, text); },
    });
    shortcuts_->bind(readShortcuts(profile));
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
    closeToTray_ = readCloseToTray(profile);
    if (shortcuts_) {
        shortcuts_->bind(readShortcuts(profile));
    }
}

void QtProgramHost::refreshTraySoon() {
    if (!tray_ || trayRefreshDue_) {
        return;
    }
    trayRefreshDue_ = true;
    QTimer::singleShot(0, tray_.get(), [this] {
        // The verbs the refresh runs ask for no refresh of their own.
        tray_->refresh();
        trayRefreshDue_ = false;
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
    // No request reaches a window that is going.
    commands_.reset();
    shortcuts_.reset();
    tray_.reset();
    historyWindow_.reset();
    frame_.reset();
    facilities_->profile.flushUserProfile();
}

}  // namespace stashpad::qt
