// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop-wide shortcuts on a Wayland session: through a desktop portal of
// the tests' own (org.freedesktop.portal.Desktop with GlobalShortcuts) on a
// private D-Bus session bus, and the message where no portal answers.

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "fakes/fake_program.h"
#include "offscreen_application.h"
#include "private_bus.h"
#include "qt/shortcuts/qt_global_shortcuts.h"

namespace stashpad::testing {
namespace {

// Long enough for a loaded machine; no test measures time.
constexpr int PATIENCE_MS = 20000;

// The name, path and interface that FakePortal answers under. They can be claimed here because the
// private bus lets any connection own any name.
const QString PORTAL = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DESKTOP_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SHORTCUTS = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Not owned: main sets it before the tests run and clears it after them. FakePortal dereferences
// it, so one can be made only in between.
PrivateBus* bus = nullptr;

// One entry of a BindShortcuts call as it came over the bus. The default comparison lets a test
// check all three fields at once.
struct BoundShortcut {
    QString id, description, trigger;
    friend bool operator==(const BoundShortcut&, const BoundShortcut&) = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a readable entry when a comparison
// fails.
void PrintTo(const BoundShortcut& s, std::ostream* out) {
    *out << s.id.toStdString() << " (" << s.description.toStdString() << ", "
         << s.trigger.toStdString() << ")";
}

// The portal: answers CreateSession and BindShortcuts as the desktop's does,
// with the Response signal on the request object the caller's token names,
// records what was bound and closed, and sends Activated when told to.
class FakePortal : public QDBusVirtualObject {
public:
    // Connects under a name of its own, so that it is a separate client of the bus. SubPath also
    // brings it the calls to paths below DESKTOP_PATH, which is how a Close on a session's path
    // arrives. The object is registered before the service name, so whoever sees the name finds
    // the object there.
    FakePortal()
        : connection_(QDBusConnection::connectToBus(bus->address(), QStringLiteral("portal"))) {
        connection_.registerVirtualObject(DESKTOP_PATH, this, QDBusConnection::SubPath);
        registered_ = connection_.registerService(PORTAL);
    }
    // Disconnecting frees the connection name "portal"; otherwise connectToBus would hand the next
    // test's portal this same connection.
    ~FakePortal() override {
        connection_.unregisterService(PORTAL);
        connection_.unregisterObject(DESKTOP_PATH, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    bool registered() const { return registered_; }

    QString introspect(const QString&) const override { return {}; }

    // Returning false leaves the message unhandled, and QtDBus answers the caller with an error.
    // CreateSession and BindShortcuts share the tail of the method: a reply with the request's
    // path, then the Response signal on that path.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList arguments = message.arguments();
        // A unique name becomes a path element as the portal interface prescribes: ":1.42" gives
        // "1_42".
        const QString caller = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        // Checked ahead of SHORTCUTS because Close belongs to another interface. It has no
        // arguments of use here: the object path says which session ends.
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Session") &&
            message.member() == QStringLiteral("Close")) {
            closed.push_back(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != SHORTCUTS) {
            return false;
        }
        QVariantMap results;
        QVariantMap options;
        if (message.member() == QStringLiteral("CreateSession")) {
            options = qdbus_cast<QVariantMap>(arguments.value(0));
            // Built from the caller and its token, so two sessions differ only if the caller picks
            // a new token for each.
            const QString session =
                DESKTOP_PATH +
                QStringLiteral("/session/%1/%2")
                    .arg(caller, options.value(QStringLiteral("session_handle_token")).toString());
            sessions.push_back(session);
            results.insert(QStringLiteral("session_handle"), session);
        } else if (message.member() == QStringLiteral("BindShortcuts")) {
            boundSession.push_back(qdbus_cast<QDBusObjectPath>(arguments.value(0)).path());
            std::vector<BoundShortcut> shortcuts;
            // QtDBus leaves the array of structures undecoded. It is read in wire order, id and
            // then properties, and each begin needs its matching end.
            const QDBusArgument list = qvariant_cast<QDBusArgument>(arguments.value(1));
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                shortcuts.push_back(
                    {id, properties.value(QStringLiteral("description")).toString(),
                     properties.value(QStringLiteral("preferred_trigger")).toString()});
            }
            list.endArray();
            bound.push_back(shortcuts);
            // The options come last in BindShortcuts, after the session, the shortcuts and the
            // parent window; in CreateSession they are the first argument.
            options = qdbus_cast<QVariantMap>(arguments.value(3));
        } else {
            return false;
        }
        // The caller can work out this path from its own name and token, and so can listen for
        // Response before it makes the call.
        const QString request =
            DESKTOP_PATH +
            QStringLiteral("/request/%1/%2")
                .arg(caller, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // Code 0 means success. The suffix matters: the signal carries an unsigned integer, and a
        // plain 0 would go out as a signed one. For BindShortcuts the results stay empty.
        response << 0u << results;
        connection.send(response);
        return true;
    }

    // Sends a signal with no destination, so the listener itself must tell by the session whether
    // the activation is its own. The third argument has to be a 64-bit unsigned value to match the
    // signal's signature.
    void activate(const QString& session, const QString& id) {
        QDBusMessage activated =
            QDBusMessage::createSignal(DESKTOP_PATH, SHORTCUTS, QStringLiteral("Activated"));
        activated << QVariant::fromValue(QDBusObjectPath(session)) << id << quint64(1234)
                  << QVariantMap();
        connection_.send(activated);
    }

    // These lists grow in order of arrival. boundSession and bound get one entry each per
    // BindShortcuts, so the same index means the same call.
    std::vector<QString> sessions;                  // created
    std::vector<QString> boundSession;              // of each BindShortcuts
    std::vector<std::vector<BoundShortcut>> bound;  // by each BindShortcuts
    std::vector<QString> closed;

private:
    QDBusConnection connection_;
    bool registered_ = false;
};

class PortalShortcutsTest : public ::testing::Test {
protected:
    // The hook captures the fixture, so the result must not outlive it. Tests with a portal make
    // the portal first; the shortcuts are then destroyed while it can still answer.
    std::unique_ptr<qt::QtGlobalShortcuts> makeShortcuts() {
        return std::make_unique<qt::QtGlobalShortcuts>(
            program, qt::QtGlobalShortcuts::Hooks{
                         .tellOnce = [this](std::string_view text) { told.emplace_back(text); },
                     });
    }

    // The portal and the shortcuts both live on this thread, so neither gets its messages unless
    // events run here. The condition is asked once more at the end, so one that came true in the
    // last slice still counts.
    static bool runUntil(const std::function<bool()>& done) {
        QDeadlineTimer deadline(PATIENCE_MS);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    }

    fakes::FakeProgram program;
    std::vector<std::vector<std::string>>& runs = program.ran;  // the commands, in words
    std::vector<std::string> told;
};

TEST_F(PortalShortcutsTest, TheShortcutsAreBoundOnceAndAnActivationRunsTheAction) {
    FakePortal portal;
    ASSERT_TRUE(portal.registered());
    auto shortcuts = makeShortcuts();
    std::vector<QString> sequences = qt::defaultShortcuts();
    sequences[0] = QString();  // off: not offered to the portal

    shortcuts->bind(sequences);

    ASSERT_TRUE(runUntil([&portal] { return !portal.bound.empty(); }));
    ASSERT_EQ(portal.sessions.size(), 1u);
    EXPECT_EQ(portal.boundSession, std::vector<QString>{portal.sessions[0]});
    const std::vector<BoundShortcut>& bound = portal.bound[0];
    // With the first action left out the rest move down by one: ClipList, action 7, is entry 6.
    ASSERT_EQ(bound.size(), qt::shortcutActions().size() - 1);
    EXPECT_EQ(bound[0],
              (BoundShortcut{QStringLiteral("SelectClip2"), QStringLiteral("Select clip 2"),
                             QStringLiteral("CTRL+ALT+2")}));
    EXPECT_EQ(bound[6],
              (BoundShortcut{QStringLiteral("ClipList"), QStringLiteral("Show the clip list"),
                             QStringLiteral("CTRL+ALT+v")}));

    // Sent ahead of the valid activation. Signals from one connection keep their order, so if this
    // one were acted on, its command would stand first in runs.
    portal.activate(QStringLiteral("/org/freedesktop/portal/desktop/session/other/x"),
                    QStringLiteral("SelectClip3"));  // another program's session
    portal.activate(portal.sessions[0], QStringLiteral("ClipList"));
    ASSERT_TRUE(runUntil([this] { return !runs.empty(); }));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"pick"}}));
    EXPECT_TRUE(told.empty());
}

TEST_F(PortalShortcutsTest, ARebindClosesTheSessionAndBindsInANewOne) {
    FakePortal portal;
    ASSERT_TRUE(portal.registered());
    auto shortcuts = makeShortcuts();
    shortcuts->bind(qt::defaultShortcuts());
    // The first session must be bound before the rebind, or there would be none to close.
    ASSERT_TRUE(runUntil([&portal] { return portal.bound.size() == 1; }));

    std::vector<QString> sequences = qt::defaultShortcuts();
    // Index 4 is SelectClip5. The portal's trigger syntax calls the Meta modifier LOGO.
    sequences[4] = QStringLiteral("Meta+F5");
    shortcuts->bind(sequences);

    ASSERT_TRUE(runUntil([&portal] { return portal.bound.size() == 2; }));
    ASSERT_EQ(portal.sessions.size(), 2u);
    EXPECT_NE(portal.sessions[0], portal.sessions[1]);
    EXPECT_EQ(portal.boundSession[1], portal.sessions[1]);
    EXPECT_EQ(portal.bound[1][4].trigger, QStringLiteral("LOGO+F5"));
    // Waited for separately, since the Close may arrive after the second BindShortcuts.
    ASSERT_TRUE(runUntil([&portal] { return !portal.closed.empty(); }));
    EXPECT_EQ(portal.closed, std::vector<QString>{portal.sessions[0]});

    portal.activate(portal.sessions[0], QStringLiteral("SelectClip1"));  // closed
    portal.activate(portal.sessions[1], QStringLiteral("SelectClip5"));
    ASSERT_TRUE(runUntil([this] { return !runs.empty(); }));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"select", "5"}}));

    // The portal is still alive here, so it can record the Close that the destruction sends.
    shortcuts.reset();
    EXPECT_TRUE(runUntil([&portal] { return portal.closed.size() == 2; }))
        << "the session ends with the shortcuts";
}

// No FakePortal is made, so nobody on the private bus owns the portal's name and the request
// fails.
TEST_F(PortalShortcutsTest, WithoutAPortalTheCommandLineIsSuggested) {
    auto shortcuts = makeShortcuts();
    shortcuts->bind(qt::defaultShortcuts());

    ASSERT_TRUE(runUntil([this] { return !told.empty(); }));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("\"stashpad select 1\""), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("keyboard settings"), std::string::npos) << told[0];
    EXPECT_TRUE(runs.empty());
}

}  // namespace
}  // namespace stashpad::testing

int main(int argc, char** argv) {
    // Offscreen and in a throwaway home; then the session bus is the tests'
    // own, on a Wayland session, before anything connects to a bus.
    stashpad::testing::usePrivateDesktopEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Declared after the application, so the daemon stops before the application goes.
    stashpad::testing::PrivateBus privateBus(QStringLiteral(STASHPAD_DBUS_DAEMON));
    stashpad::testing::bus = &privateBus;
    // Set before the tests run, because the session bus connection takes its address from the
    // environment when it is first opened.
    qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus.address().toUtf8());
    qputenv("XDG_SESSION_TYPE", "wayland");
    // Kept in a variable so that the pointer is cleared while privateBus still exists.
    const int result = RUN_ALL_TESTS();
    stashpad::testing::bus = nullptr;
    return result;
}
