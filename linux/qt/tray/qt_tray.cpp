// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/tray/qt_tray.h"

#include <sys/stat.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "logging/log_categories.h"
#include "qt/base/qt_text.h"
#include "x11/xcb_atoms.h"

namespace stashpad::qt {
namespace {

// The clips the menu lists: the first ones and the active one. More would
// make a menu no one can read, and one that takes long to open.
constexpr std::size_t MENU_CLIPS = 20;
// Characters of a clip's line a menu item shows at most.
constexpr int ITEM_CHARACTERS = 60;

// The capture modes, with their items' texts.
struct ModeItem {
    CaptureMode mode;
    const char* text;
    const char* objectName;
};
constexpr std::array<ModeItem, 4> MODES{{
    {CaptureMode::Sliding, "Sliding", "trayModeSliding"},
    {CaptureMode::Fixed, "Fixed", "trayModeFixed"},
    {CaptureMode::Append, "Append", "trayModeAppend"},
    {CaptureMode::Rotate, "Rotate", "trayModeRotate"},
}};

const QString WATCHER_SERVICE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");

const char* modeText(CaptureMode mode) {
    for (const ModeItem& item : MODES) {
        if (item.mode == mode) {
            return item.text;
        }
    }
    return "";
}

// A menu item's text for a clip's line: shortened when long, '&' shown as
// itself rather than as a mnemonic.
QString itemText(const QFontMetrics& metrics, std::string_view line) {
    QString shown = metrics.elidedText(toDisplayText(line), Qt::ElideRight,
                                       metrics.averageCharWidth() * ITEM_CHARACTERS);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

xcb_connection_t* x11Connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A session bus this process may use: the one its environment names, or the
// user's bus in the runtime directory. Never one that would be started for it.
bool sessionBusReachable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat info {};
    const std::string bus = std::string(runtime) + "/bus";
    return ::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

// The XEmbed tray manager of the screen: the owner of the selection
// _NET_SYSTEM_TRAY_S<screen>, watched on Qt's own X connection through
// XFixes, so that a tray that starts or ends is seen at once.
class XEmbedTrayWatch : public QAbstractNativeEventFilter {
public:
    static std::unique_ptr<XEmbedTrayWatch> create(std::function<void()> changed) {
        xcb_connection_t* connection = x11Connection();
        if (connection == nullptr) {
            return nullptr;
        }
        const xcb_query_extension_reply_t* xfixes =
            xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (xfixes == nullptr || !xfixes->present) {
            return nullptr;
        }
        // Qt has asked for the version already; asking again for the same
        // one changes nothing and does not rely on it.
        std::free(xcb_xfixes_query_version_reply(
            connection,
            xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION,
                                     XCB_XFIXES_MINOR_VERSION),
            nullptr));
        // The screen Qt puts its windows on: the display name's.
        int screenNumber = 0;
        char* host = nullptr;
        int server = 0;
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || xcb_parse_display(display, &host, &server, &screenNumber) == 0) {
            screenNumber = 0;
        }
        std::free(host);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
            xcb_screen_next(&screens);
        }
        if (screens.rem == 0) {
            return nullptr;
        }
        const xcb_atom_t selection =
            x11::internAtom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
        if (selection == XCB_ATOM_NONE) {
            return nullptr;
        }
        return std::unique_ptr<XEmbedTrayWatch>(new XEmbedTrayWatch(
            connection, screens.data->root, selection, xfixes->first_event, std::move(changed)));
    }

    ~XEmbedTrayWatch() override {
        // The connection is the application's: it is gone with it.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(this);
            xcb_xfixes_select_selection_input(connection_, root_, selection_, 0);
            xcb_flush(connection_);
        }
    }

    XEmbedTrayWatch(const XEmbedTrayWatch&) = delete;
    XEmbedTrayWatch& operator=(const XEmbedTrayWatch&) = delete;

    bool present() const { return owner_ != XCB_NONE; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            return false;
        }
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != selection_) {
            return false;
        }
        // A new owner names itself; a tray that ended leaves none.
        owner_ = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ? notify->owner
                                                                                   : XCB_NONE;
        // After Qt has seen the event too: its own tray tracker may need it.
        QTimer::singleShot(0, &context_, changed_);
        return false;
    }

private:
    XEmbedTrayWatch(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t selection,
                    std::uint8_t firstEvent, std::function<void()> changed)
        : connection_(connection),
          root_(root),
          selection_(selection),
          firstEvent_(firstEvent),
          changed_(std::move(changed)) {
        // Watch first, then ask: no change falls between the two.
        xcb_xfixes_select_selection_input(
            connection_, root_, selection_,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        owner_ = owner != nullptr ? owner->owner : XCB_NONE;
        std::free(owner);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t selection_;
    std::uint8_t firstEvent_;
    std::function<void()> changed_;
    xcb_window_t owner_ = XCB_NONE;
    QObject context_;  // ends the queued calls with the watch
};

// The StatusNotifierItem watcher on the session bus, and whether a tray (a
// host) has registered with it: Qt takes the D-Bus way only then.
class StatusNotifierWatch : public QObject {
    Q_OBJECT
public:
    StatusNotifierWatch(QDBusConnection bus, std::function<void()> changed)
        : bus_(std::move(bus)),
          services_(WATCHER_SERVICE, bus_, QDBusServiceWatcher::WatchForOwnerChange),
          changed_(std::move(changed)) {
        connect(&services_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
            watcherPresent_ = true;
            hostRegistered_ = false;
            askForHost();
            changed_();
        });
        connect(&services_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            watcherPresent_ = false;
            hostRegistered_ = false;
            changed_();
        });
        bus_.connect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_SERVICE,
                     QStringLiteral("StatusNotifierHostRegistered"), this,
                     SLOT(onHostRegistered()));
        // At start the answer is needed at once: whether the window may stay
        // hidden depends on it.
        QDBusConnectionInterface* daemon = bus_.interface();
        watcherPresent_ = daemon != nullptr && daemon->isServiceRegistered(WATCHER_SERVICE);
        if (watcherPresent_) {
            const QDBusMessage reply = bus_.call(hostQuestion(), QDBus::Block, START_TIMEOUT_MS);
            hostRegistered_ = reply.type() == QDBusMessage::ReplyMessage &&
                              !reply.arguments().isEmpty() &&
                              reply.arguments().front().value<QDBusVariant>().variant().toBool();
        }
    }

    bool watcherPresent() const { return watcherPresent_; }
    bool ready() const { return watcherPresent_ && hostRegistered_; }

private slots:
    void onHostRegistered() {
        if (!hostRegistered_) {
            hostRegistered_ = true;
            watcherPresent_ = true;
            changed_();
        }
    }

private:
    static constexpr int START_TIMEOUT_MS = 1000;

    static QDBusMessage hostQuestion() {
        QDBusMessage question = QDBusMessage::createMethodCall(
            WATCHER_SERVICE, WATCHER_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        question << WATCHER_SERVICE << QStringLiteral("IsStatusNotifierHostRegistered");
        return question;
    }

    void askForHost() {
        auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(hostQuestion()), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<QDBusVariant> reply = *w;
            w->deleteLater();
            if (reply.isValid() && reply.value().variant().toBool()) {
                onHostRegistered();
            }
        });
    }

    QDBusConnection bus_;
    QDBusServiceWatcher services_;
    std::function<void()> changed_;
    bool watcherPresent_ = false;
    bool hostRegistered_ = false;
};

struct QtTray::State {
    enum class Kind : std::uint8_t { None, StatusNotifier, XEmbed };

    QtTray& tray;
    ProgramInterface& program;
    Hooks hooks;
    std::unique_ptr<XEmbedTrayWatch> xembed;
    std::unique_ptr<StatusNotifierWatch> statusNotifier;
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QObject> menuItems;  // owns the items of the open menu
    QSystemTrayIcon* icon = nullptr;     // a child of the tray object
    Kind kind = Kind::None;
    bool told = false;  // appeared() was emitted, and the tray is still there
    ProgramStatus capture;
    std::optional<bool> iconPaused;

    State(QtTray& owner, ProgramInterface& givenProgram, Hooks givenHooks)
        : tray(owner), program(givenProgram), hooks(std::move(givenHooks)) {}

    bool available() const {
        switch (kind) {
            case Kind::None:
                return false;
            case Kind::StatusNotifier:
                return statusNotifier && statusNotifier->watcherPresent();
            case Kind::XEmbed:
                return xembed && xembed->present();
        }
        return false;
    }

    // A tray came or went. Qt decides once, when the icon is made, which kind
    // of tray it serves, and puts the icon back into a tray of that kind that
    // returns: the icon is made once.
    void trayChanged() {
        if (icon == nullptr) {
            if (statusNotifier && statusNotifier->ready()) {
                createIcon(Kind::StatusNotifier);
            } else if (xembed && xembed->present()) {
                createIcon(Kind::XEmbed);
            }
        }
        const bool arrived = available() && !told;
        told = available();
        if (arrived) {
            emit tray.appeared();
        }
    }

    void createIcon(Kind how) {
        kind = how;
        icon = new QSystemTrayIcon(&tray);
        icon->setObjectName(QStringLiteral("trayIcon"));
        icon->setContextMenu(menu.get());
        QObject::connect(icon, &QSystemTrayIcon::activated, &tray,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             qCDebug(lcTray) << "icon activated:" << reason;
                             if (reason == QSystemTrayIcon::Trigger) {
                                 program.toggle();
                             } else if (reason == QSystemTrayIcon::MiddleClick) {
                                 program.pick();
                             }
                         });
        showCapture();
        icon->show();
        qCDebug(lcTray, "icon shown (%s)", how == Kind::XEmbed ? "XEmbed" : "StatusNotifierItem");
    }

    void refresh() {
        if (const ProgramStatus now = program.status(); now.ready) {
            capture = now;
        }
        showCapture();
    }

    void showCapture() {
        if (icon == nullptr) {
            return;
        }
        QString tip = hooks.taskListTitle ? hooks.taskListTitle() : QString();
        tip += QStringLiteral("\nMode: ") + QLatin1String(modeText(capture.mode));
        if (capture.paused) {
            tip += QStringLiteral(", paused");
        }
        if (icon->toolTip() != tip) {
            icon->setToolTip(tip);
        }
        if (iconPaused != capture.paused) {
            iconPaused = capture.paused;
            icon->setIcon(QIcon(capture.paused ? QStringLiteral(":/stashpad/icon-paused-32.png")
                                               : QStringLiteral(":/stashpad/icon-32.png")));
        }
    }

    // An item whose choice runs `act` once the menu has closed, so that a
    // dialog it opens or a window it hides is not the menu's business.
    QAction* addItem(const QString& itemText, const char* objectName, std::function<void()> act) {
        auto* action = new QAction(itemText, menuItems.get());
        action->setObjectName(QLatin1String(objectName));
        QObject::connect(action, &QAction::triggered, &tray, [this, act = std::move(act), action] {
            qCDebug(lcTray) << "menu item chosen:" << action->objectName();
            QTimer::singleShot(0, &tray, act);
        });
        menu->addAction(action);
        return action;
    }

    // The program's command `act`, once the menu has closed.
    std::function<void()> command(std::function<void(ProgramInterface&)> act) {
        return [this, act = std::move(act)] { act(program); };
    }

    // The menu anew each time it opens: the clips, the capture modes and the
    // program's own items.
    void fillMenu() {
        menu->clear();
        menuItems = std::make_unique<QObject>();
        const ProgramSnapshot snapshot = program.snapshot(MENU_CLIPS);
        if (snapshot.status.ready) {
            capture = snapshot.status;
        }
        showCapture();

        auto* clipGroup = new QActionGroup(menuItems.get());
        const QFontMetrics metrics = menu->fontMetrics();
        for (const ClipEntry& clip : snapshot.clips) {
            const std::string objectName = "trayClip" + std::to_string(clip.number);
            QAction* item = addItem(itemText(metrics, clip.label), objectName.c_str(),
                                    command([number = clip.number](ProgramInterface& program) {
                                        program.select(ClipChoice::numbered(number));
                                    }));
            item->setCheckable(true);
            item->setChecked(clip.active);
            clipGroup->addAction(item);
        }
        if (snapshot.status.clipCount > snapshot.clips.size()) {
            addItem(QStringLiteral("More..."), "trayMoreClips",
                    command([](ProgramInterface& program) { program.pick(); }));
        }
        menu->addSeparator();

        auto* modeGroup = new QActionGroup(menuItems.get());
        for (const ModeItem& mode : MODES) {
            QAction* item = addItem(
                QLatin1String(mode.text), mode.objectName,
                command([mode = mode.mode](ProgramInterface& program) { program.setMode(mode); }));
            item->setCheckable(true);
            item->setChecked(capture.mode == mode.mode);
            modeGroup->addAction(item);
        }
        QAction* pause = addItem(QStringLiteral("Pause capture"), "trayPause",
                                 command([paused = capture.paused](ProgramInterface& program) {
                                     program.setPaused(!paused);
                                 }));
        pause->setCheckable(true);
        pause->setChecked(capture.paused);
        menu->addSeparator();

        addItem(QStringLiteral("Show Stashpad"), "trayShow",
                command([](ProgramInterface& program) { program.show(); }));
        addItem(QStringLiteral("History..."), "trayHistory",
                command([](ProgramInterface& program) { program.openHistoryWindow(); }));
        addItem(QStringLiteral("Save Now"), "traySave",
                command([](ProgramInterface& program) { program.save(); }));
        addItem(QStringLiteral("Settings..."), "traySettings",
                command([](ProgramInterface& program) { program.openSettings(); }));
        menu->addSeparator();
        addItem(QStringLiteral("Quit"), "trayQuit",
                command([](ProgramInterface& program) { program.quit(); }));
    }
};

QtTray::QtTray(ProgramInterface& program, Hooks hooks, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>(*this, program, std::move(hooks))) {
    State& state = *state_;
    state.menu = std::make_unique<QMenu>();
    state.menu->setObjectName(QStringLiteral("trayMenu"));
    state.menu->setAccessibleName(QStringLiteral("Stashpad"));
    connect(state.menu.get(), &QMenu::aboutToShow, this, [&state] { state.fillMenu(); });
    const auto changed = [&state] { state.trayChanged(); };
    state.xembed = XEmbedTrayWatch::create(changed);
    if (sessionBusReachable()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            state.statusNotifier = std::make_unique<StatusNotifierWatch>(bus, changed);
        }
    }
    state.trayChanged();
}

QtTray::~QtTray() {
    // The icon leaves the tray before its menu goes.
    delete state_->icon;
    state_->icon = nullptr;
}

bool QtTray::available() const {
    return state_->available();
}

void QtTray::whenNoneComes(int waitMs, std::function<void()> none) {
    if (available()) {
        return;
    }
    auto* wait = new QTimer(this);
    wait->setSingleShot(true);
    wait->setTimerType(Qt::PreciseTimer);  // the whole wait, not 5 % less
    connect(this, &QtTray::appeared, wait, [wait] {
        wait->stop();
        wait->deleteLater();
    });
    connect(wait, &QTimer::timeout, this, [wait, none = std::move(none)] {
        wait->deleteLater();
        none();
    });
    wait->start(waitMs);
}

void QtTray::refresh() {
    state_->refresh();
}

}  // namespace stashpad::qt

#include "qt_tray.moc"
