// SPDX-License-Identifier: GPL-3.0-or-later
// Failures told on the desktop: through a notification service of the tests'
// own on a private D-Bus session bus, or in a box owned by the main window
// when no service answers.

#include <string>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "offscreen_application.h"
#include "private_bus.h"
#include "qt/notify/qt_notifier.h"
#include "qt/windows/qt_window_system.h"

namespace stashpad::testing {
namespace {

// Long enough for a loaded machine; no test measures time.
constexpr int PATIENCE_MS = 20000;

// What the service was asked in one Notify call.
struct Notified {
    QString app, replaces, icon, summary, body, urgency, id, expiry;
};

QString unescaped(const QString& field) {
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == QLatin1Char('\\') && i + 1 < field.size()) {
            const QChar next = field[++i];
            out += next == QLatin1Char('t')   ? QLatin1Char('\t')
                   : next == QLatin1Char('n') ? QLatin1Char('\n')
                                              : next;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The tests' notification service, owning org.freedesktop.Notifications on
// the bus while it lives.
class NotificationServer {
public:
    NotificationServer(const QString& busAddress, bool readsMarkup) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        process_.setProcessEnvironment(environment);
        QStringList arguments;
        if (readsMarkup) {
            arguments << QStringLiteral("--markup");
        }
        process_.start(QStringLiteral(STASHPAD_NOTIFICATION_SERVER), arguments);
        ready_ = nextLine() == QStringLiteral("ready");
    }
    ~NotificationServer() {
        process_.kill();
        process_.waitForFinished(PATIENCE_MS);
    }

    bool ready() const { return ready_; }

    // The next call the service got; empty fields when none came.
    Notified next() {
        const QStringList fields = nextLine().split(QLatin1Char('\t'));
        if (fields.size() != 8) {
            return {};
        }
        return {unescaped(fields[0]),
                fields[1],
                unescaped(fields[2]),
                unescaped(fields[3]),
                unescaped(fields[4]),
                fields[5],
                fields[6],
                fields[7]};
    }

private:
    QString nextLine() {
        while (!process_.canReadLine() && process_.waitForReadyRead(PATIENCE_MS)) {
        }
        return QString::fromUtf8(process_.readLine()).chopped(1);
    }

    QProcess process_;
    bool ready_ = false;
};

class NotifyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = new PrivateBus(QStringLiteral(STASHPAD_DBUS_DAEMON)); }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    NotifyTest() : mainWindow(windows.handleOf(&mainWidget)) {}
    ~NotifyTest() override {
        QDBusConnection::disconnectFromBus(connectionName());
        QDBusConnection::disconnectFromBus(connectionName() + QStringLiteral(" unserved"));
    }

    QDBusConnection bus() {
        return QDBusConnection::connectToBus(bus_->address(), connectionName());
    }
    // No session bus at all: every notice needs a box.
    QDBusConnection unservedBus() {
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                             connectionName() + QStringLiteral(" unserved"));
    }
    static QString connectionName() {
        return QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // The failure boxes the main window owns, open now.
    QList<QMessageBox*> boxes() const {
        return mainWidget.findChildren<QMessageBox*>(QStringLiteral("failureNotice"));
    }
    // Lets the event loop run until `done` holds; false when it never did.
    template <typename Predicate>
    static bool runUntil(Predicate done) {
        QDeadlineTimer deadline(PATIENCE_MS);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return done();
    }

    static inline PrivateBus* bus_ = nullptr;
    qt::QtWindowSystem windows;
    QWidget mainWidget;
    const WindowHandle mainWindow;
};

const std::string SAVE_FAILED =
    "Could not save the clips to /home/user/.local/share/stashpad/Stashpad.INI: No space left "
    "on device";

// How each urgency asks to be shown: a failure that puts clips at risk stays
// until it is seen, the others go by themselves.
struct UrgencyCase {
    NoticeUrgency urgency;
    const char* hint;    // the "urgency" hint: 1 normal, 2 critical
    const char* expiry;  // expire_timeout in ms: 0 never
};

class NotifyUrgencyTest : public NotifyTest, public ::testing::WithParamInterface<UrgencyCase> {};

TEST_P(NotifyUrgencyTest, ANotificationSaysWhatFailedAndWhy) {
    NotificationServer server(bus_->address(), false);
    ASSERT_TRUE(server.ready());
    qt::QtNotifier notifier(windows, bus());

    EXPECT_NE(notifier.showFailure(mainWindow, GetParam().urgency, SAVE_FAILED, NO_NOTICE),
              NO_NOTICE);
    notifier.finishBeforeExit();  // the service has answered by now

    const Notified notified = server.next();
    EXPECT_EQ(notified.app, QStringLiteral("Stashpad"));
    EXPECT_EQ(notified.replaces, QStringLiteral("0"));
    EXPECT_EQ(notified.icon, QStringLiteral("stashpad"));
    EXPECT_EQ(notified.summary, QStringLiteral("Stashpad"));
    EXPECT_EQ(notified.body, QString::fromStdString(SAVE_FAILED));
    EXPECT_EQ(notified.urgency, QLatin1String(GetParam().hint));
    EXPECT_EQ(notified.expiry, QLatin1String(GetParam().expiry));
    EXPECT_TRUE(boxes().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NotifyUrgencyTest,
                         ::testing::Values(UrgencyCase{NoticeUrgency::Critical, "2", "0"},
                                           UrgencyCase{NoticeUrgency::Normal, "1", "10000"}));

TEST_F(NotifyTest, TheSameFailureAgainTakesThePlaceOfItsNotification) {
    NotificationServer server(bus_->address(), false);
    ASSERT_TRUE(server.ready());
    qt::QtNotifier notifier(windows, bus());

    const NoticeId notice =
        notifier.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, NO_NOTICE);
    notifier.finishBeforeExit();
    const QString first = server.next().id;
    ASSERT_FALSE(first.isEmpty());

    EXPECT_EQ(notifier.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, notice),
              notice);
    // Twice more before the service has answered: the last goes once it has.
    notifier.finishBeforeExit();
    notifier.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, notice);
    notifier.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, notice);
    notifier.finishBeforeExit();
    for (int call = 0; call < 3; ++call) {
        const Notified again = server.next();
        EXPECT_EQ(again.replaces, first) << call;
        EXPECT_EQ(again.id, first) << call;
    }
    EXPECT_TRUE(boxes().isEmpty());
}

struct MarkupCase {
    bool serviceReadsMarkup;
    const char* body;
};

class NotifyMarkupTest : public NotifyTest, public ::testing::WithParamInterface<MarkupCase> {};

// A file name is text, also to a service that reads markup in the body.
TEST_P(NotifyMarkupTest, TheBodyShowsTheTextAsItIs) {
    NotificationServer server(bus_->address(), GetParam().serviceReadsMarkup);
    ASSERT_TRUE(server.ready());
    qt::QtNotifier notifier(windows, bus());

    notifier.showFailure(mainWindow, NoticeUrgency::Normal,
                         "Could not save the active clip to /tmp/<a> & b.txt: Permission denied",
                         NO_NOTICE);
    notifier.finishBeforeExit();

    EXPECT_EQ(server.next().body, QString::fromUtf8(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyMarkupTest,
    ::testing::Values(
        MarkupCase{true,
                   "Could not save the active clip to /tmp/&lt;a&gt; &amp; b.txt: Permission "
                   "denied"},
        MarkupCase{false,
                   "Could not save the active clip to /tmp/<a> & b.txt: Permission denied"}));

TEST_F(NotifyTest, WithoutAServiceABoxOwnedByTheMainWindowSaysIt) {
    qt::QtNotifier notifier(windows, bus());  // a bus, but no service on it

    const NoticeId notice =
        notifier.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, NO_NOTICE);
    ASSERT_TRUE(runUntil([this] { return boxes().size() == 1; }));
    QPointer<QMessageBox> box = boxes().constFirst();
    EXPECT_EQ(box->text(), QString::fromStdString(SAVE_FAILED));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Stashpad"));
    EXPECT_EQ(box->windowModality(), Qt::NonModal) << "the window goes on working";
    EXPECT_TRUE(box->isVisible());

    // The same failure while the box is open: no second box, also once the
    // bus has answered all that was asked before this round trip.
    EXPECT_EQ(notifier.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, notice),
              notice);
    bus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes().size(), 1);

    // Once the user has closed it, the failure opens a box again.
    box->close();
    ASSERT_TRUE(runUntil([&box] { return box.isNull(); }));
    notifier.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, notice);
    EXPECT_TRUE(runUntil([this] { return boxes().size() == 1; }));
}

TEST_F(NotifyTest, WithoutASessionBusTheBoxOpensAtOnce) {
    qt::QtNotifier notifier(windows,
                            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                          QStringLiteral("no bus")));
    notifier.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, NO_NOTICE);
    EXPECT_EQ(boxes().size(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("no bus"));
}

// The end never waits for a box: what the user has not read is handed back
// for the next start, a box still open as much as one that would open while
// the program closes.
TEST_F(NotifyTest, TheEndHandsBackWhatNoNotificationShowed) {
    NotificationServer server(bus_->address(), false);
    ASSERT_TRUE(server.ready());
    qt::QtNotifier shown(windows, bus());
    shown.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, NO_NOTICE);
    EXPECT_EQ(shown.finishBeforeExit(), std::vector<std::string>{}) << "a notification showed it";

    qt::QtNotifier unserved(windows, unservedBus());
    unserved.showFailure(mainWindow, NoticeUrgency::Critical, "opened before the close", NO_NOTICE);
    ASSERT_TRUE(runUntil([this] { return boxes().size() == 1; }));
    unserved.beginClose();
    unserved.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, NO_NOTICE);
    QPointer<QMessageBox> open = boxes().constFirst();

    EXPECT_EQ(unserved.finishBeforeExit(),
              (std::vector<std::string>{"opened before the close", SAVE_FAILED}));
    EXPECT_TRUE(runUntil([&open] { return open.isNull(); })) << "no box outlasts the end";
    EXPECT_TRUE(boxes().isEmpty()) << "no box opened while closing";
}

// A notice kept from the last run opens a box, once for one text.
TEST_F(NotifyTest, AKeptNoticeOpensOneBox) {
    qt::QtNotifier notifier(windows, unservedBus());
    notifier.showKept(mainWindow, SAVE_FAILED);
    notifier.showKept(mainWindow, SAVE_FAILED);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes().constFirst()->text(), QString::fromStdString(SAVE_FAILED));
    // The same failure in this run is in that box already.
    notifier.showFailure(mainWindow, NoticeUrgency::Critical, SAVE_FAILED, NO_NOTICE);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes().size(), 1);
}

}  // namespace
}  // namespace stashpad::testing

int main(int argc, char** argv) {
    // Offscreen, in a throwaway home and off the session bus the tests run in:
    // the bus of a test is its own.
    stashpad::testing::usePrivateDesktopEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
