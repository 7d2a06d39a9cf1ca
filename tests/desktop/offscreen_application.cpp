// SPDX-License-Identifier: GPL-3.0-or-later
#include "offscreen_application.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace stashpad::testing {

// Points the environment at a throwaway directory first and constructs the QApplication second,
// since Qt chooses its platform plugin from these variables during construction.
void usePrivateDesktopEnvironment() {
    // Static, so the directory outlasts this call and is removed at normal exit.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/stashpad-desktop-XXXXXX"));
    const QByteArray path = QFile::encodeName(home.path());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER",
                             "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORMTHEME"}) {
        qunsetenv(name);
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path + "/no-bus");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        qputenv(name, path);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

QApplication& offscreenApplication() {
    // QApplication keeps referring to argc and argv, so both need static storage.
    static int argc = 1;
    static char name[] = "stashpad_desktop_tests";
    static char* argv[] = {name, nullptr};
    // The initializer runs once; the heap object is not destroyed during static destruction.
    static QApplication* app = [] {
        usePrivateDesktopEnvironment();
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace stashpad::testing
