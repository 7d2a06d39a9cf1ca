// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A dbus-daemon of the tests' own, listening in a temporary directory: the
// session bus of the tests that need one, never the developer's.

#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace stashpad::testing {

// Writes a bus configuration into a temporary directory, starts the daemon on it and keeps the
// address it prints; the destructor stops it. The constructor blocks until that address arrives,
// so address() can be used at once. directory_ is declared before daemon_ and so is removed after
// the process object is gone.
class PrivateBus {
public:
    // `daemon` is the dbus-daemon program; `patienceMs` how long it may take.
    explicit PrivateBus(const QString& daemon, int patienceMs = 20000) : patienceMs_(patienceMs) {
        const QString config = directory_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                  "Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                  "busconfig.dtd\">\n"
                                  "<busconfig><type>session</type>"
                                  "<listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                  "</policy></busconfig>\n")
                       .arg(directory_.filePath(QStringLiteral("bus")))
                       .toUtf8());
        // Closing flushes the configuration before the daemon reads it.
        file.close();
        // Without --nofork the daemon would leave this process, and terminate() would not reach
        // it. The address goes to descriptor 1, which QProcess reads.
        daemon_.start(daemon, {QStringLiteral("--config-file=") + config,
                               QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // Ends at a full line, or when a wait times out or the daemon exits; address_ is then
        // empty if nothing was printed.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(patienceMs_)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(patienceMs_);
    }

    const QString& address() const { return address_; }

private:
    QTemporaryDir directory_;
    QProcess daemon_;
    QString address_;
    int patienceMs_;
};

}  // namespace stashpad::testing
