// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/shortcuts/portal_shortcuts.h"

#include <utility>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>

namespace stashpad::qt {
namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DESKTOP_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SHORTCUTS_INTERFACE = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");
const QString SESSION_INTERFACE = QStringLiteral("org.freedesktop.portal.Session");

// One shortcut as BindShortcuts takes it: (sa{sv}).
struct WireShortcut {
    // Comes back as the second argument of Activated, which tells the shortcuts apart.
    QString id;
    QVariantMap properties;
};

// The order of the two fields inside the structure is the wire format.
QDBusArgument& operator<<(QDBusArgument& argument, const WireShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// This class only sends the type, but registering it with Qt D-Bus takes both operators.
const QDBusArgument& operator>>(const QDBusArgument& argument, WireShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// An object path the portal gives as a string (as its specification has
// it) or as an object path.
QString pathOf(const QVariant& value) {
    // toString() would give an empty string for an object path. A missing value also ends up
    // empty, which the callers take as no session.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

}  // namespace

PortalShortcuts::PortalShortcuts(QDBusConnection bus, Hooks hooks, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), hooks_(std::move(hooks)) {
    // Registered before a list of shortcuts can be put into a message; Qt D-Bus cannot marshal an
    // unregistered type.
    qDBusRegisterMetaType<WireShortcut>();
    qDBusRegisterMetaType<QList<WireShortcut>>();
    // One subscription serves every session in turn; onActivated compares the session path.
    bus_.connect(SERVICE, DESKTOP_PATH, SHORTCUTS_INTERFACE, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusMessage)));
}

PortalShortcuts::~PortalShortcuts() {
    closeSession();
}

// Replaces the whole set: the old session is closed and a new one created. An empty list just
// turns the shortcuts off.
void PortalShortcuts::bind(std::vector<Shortcut> shortcuts) {
    // Raised first, so that an answer to an earlier CreateSession is recognised as stale. If bind
    // runs again while generation 1 waits, its callbacks find 1 != 2.
    ++generation_;
    closeSession();
    shortcuts_ = std::move(shortcuts);
    if (shortcuts_.empty()) {
        return;
    }
    if (!bus_.isConnected()) {
        hooks_.unavailable();
        return;
    }
    createSession(generation_);
}

void PortalShortcuts::createSession(unsigned generation) {
    // The session and the request each take a token from the same counter: on the first bind the
    // session gets "stashpad1" and the request "stashpad2".
    request(
        QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), QStringLiteral("stashpad%1").arg(++tokens_)}},
        [this, generation] {
            // The failure of a replaced bind says nothing about the current one.
            if (generation == generation_) {
                hooks_.unavailable();
            }
        },
        [this, generation](uint response, const QVariantMap& results) {
            const QString session = pathOf(results.value(QStringLiteral("session_handle")));
            if (generation != generation_) {
                // A later bind replaced this one while the portal answered.
                if (response == 0 && !session.isEmpty()) {
                    // Nothing else holds the path of this late session, so it is closed here or it
                    // would stay open in the portal.
                    bus_.asyncCall(QDBusMessage::createMethodCall(
                        SERVICE, session, SESSION_INTERFACE, QStringLiteral("Close")));
                }
                return;
            }
            if (response != 0 || session.isEmpty()) {
                return;  // the user or the desktop said no
            }
            // Set before bindShortcuts(), which sends this path.
            session_ = session;
            bindShortcuts();
        });
}

void PortalShortcuts::bindShortcuts() {
    QList<WireShortcut> wire;
    for (const Shortcut& shortcut : shortcuts_) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        if (!shortcut.trigger.isEmpty()) {
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.trigger);
        }
        wire.append({shortcut.id, properties});
    }
    // request() appends the options as the last argument, after the session, the list and the
    // parent window.
    request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(wire),
         QString()},  // no parent window the portal could place a dialog over
        // What the user bound in the portal's dialog is theirs; the presses
        // tell the rest.
        {}, [] {}, [](uint, const QVariantMap&) {});
}

// Calls a portal method whose result arrives later, in a Response signal. `then` gets that result;
// `failed` runs instead when the call itself returns an error.
void PortalShortcuts::request(const QString& method, QVariantList arguments, QVariantMap options,
                              std::function<void()> failed, Then then) {
    // The request object's path follows from the token, so the answer is
    // watched for before the call: it may come before the call's reply.
    const QString token = QStringLiteral("stashpad%1").arg(++tokens_);
    options.insert(QStringLiteral("handle_token"), token);
    // A unique name such as ":1.42" becomes "1_42", so the path ends in "/request/1_42/stashpad2".
    const QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        DESKTOP_PATH + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    watchRequest(path, std::move(then));
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, DESKTOP_PATH, SHORTCUTS_INTERFACE, method);
    arguments.append(options);
    call.setArguments(arguments);
    // As a child of this object the watcher is destroyed with it, and the callback cannot run
    // afterwards.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, path, failed = std::move(failed)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                if (reply.isError()) {
                    // No Response follows a failed call, so the waiting entry is dropped.
                    unwatchRequest(path);
                    failed();
                    return;
                }
                // An older portal chooses the request's path itself.
                const QString handle = reply.value().path();
                const auto waiting = requests_.find(path);
                // The entry is already gone if the Response came before this reply. Otherwise its
                // callback is moved out before unwatchRequest() erases it, then filed under the
                // path the portal returned.
                if (handle != path && waiting != requests_.end()) {
                    Then then = std::move(waiting->second);
                    unwatchRequest(path);
                    watchRequest(handle, std::move(then));
                }
            });
}

void PortalShortcuts::watchRequest(const QString& path, Then then) {
    // Stored before the signal is connected, so that onResponse finds the callback by the
    // message's path.
    requests_[path] = std::move(then);
    bus_.connect(SERVICE, path, REQUEST_INTERFACE, QStringLiteral("Response"), this,
                 SLOT(onResponse(QDBusMessage)));
}

void PortalShortcuts::unwatchRequest(const QString& path) {
    requests_.erase(path);
    bus_.disconnect(SERVICE, path, REQUEST_INTERFACE, QStringLiteral("Response"), this,
                    SLOT(onResponse(QDBusMessage)));
}

void PortalShortcuts::onResponse(const QDBusMessage& message) {
    const auto waiting = requests_.find(message.path());
    if (waiting == requests_.end()) {
        return;
    }
    // Moved out and unwatched before it runs: a request is answered once, and the callback may
    // itself start a request that changes the map, as the one for CreateSession does.
    const Then then = std::move(waiting->second);
    unwatchRequest(message.path());
    const QVariantList arguments = message.arguments();
    // The results may still be packed as a D-Bus argument; qdbus_cast unpacks them into a map.
    then(arguments.value(0).toUInt(), qdbus_cast<QVariantMap>(arguments.value(1)));
}

void PortalShortcuts::onActivated(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // Drops presses that belong to another session, or that arrive while none is open.
    if (session_.isEmpty() || pathOf(arguments.value(0)) != session_) {
        return;
    }
    hooks_.activated(arguments.value(1).toString());
}

void PortalShortcuts::closeSession() {
    if (session_.isEmpty()) {
        return;
    }
    // The reply is not waited for. The path is cleared at once, so a press still on its way from
    // the old session is ignored.
    bus_.asyncCall(QDBusMessage::createMethodCall(SERVICE, session_, SESSION_INTERFACE,
                                                  QStringLiteral("Close")));
    session_.clear();
}

}  // namespace stashpad::qt
