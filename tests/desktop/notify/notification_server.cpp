// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: a notification service of the freedesktop kind on the session
// bus that records what it is asked.
//   stashpad_notification_server [--markup]
// Prints "ready" once it owns org.freedesktop.Notifications, then a line for
// each Notify call, its fields separated by tabs:
//   app_name replaces_id app_icon summary body urgency id_returned expire_timeout
// with backslash, tab and line feed in a text written as \\, \t and \n.
// --markup: the service says it reads markup in the body.

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace {

QString escaped(QString text) {
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\t'), QStringLiteral("\\t"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationServer(bool markup) : markup_(markup) {}

public slots:
    QStringList GetCapabilities() {
        QStringList capabilities{QStringLiteral("body")};
        if (markup_) {
            capabilities << QStringLiteral("body-markup");
        }
        return capabilities;
    }

    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("stashpad tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("stashpad_notification_server");
    }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        Q_UNUSED(actions);
        const uint id = replacesId != 0 ? replacesId : ++lastId_;
        const QString line =
            QStringList{escaped(appName),
                        QString::number(replacesId),
                        escaped(appIcon),
                        escaped(summary),
                        escaped(body),
                        QString::number(hints.value(QStringLiteral("urgency"), -1).toInt()),
                        QString::number(id),
                        QString::number(expireTimeout)}
                .join(QLatin1Char('\t'));
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
        return id;
    }

    void CloseNotification(uint id) { Q_UNUSED(id); }

private:
    bool markup_;
    uint lastId_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    NotificationServer server(app.arguments().contains(QStringLiteral("--markup")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot serve on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "notification_server.moc"
