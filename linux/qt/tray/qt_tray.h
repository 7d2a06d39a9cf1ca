// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/program_interface.h"

namespace stashpad::qt {

// The program's icon in the system tray: a StatusNotifierItem where a watcher
// runs on the session bus, the XEmbed tray otherwise. The icon is created when
// a tray appears, also long after start; with no tray nothing is shown. What
// it shows comes from the program's snapshot, and every action is one of the
// program's commands.
class QtTray : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The main window's task-list title, for the tooltip.
        std::function<QString()> taskListTitle;
    };

    // `program` outlives the tray.
    QtTray(ProgramInterface& program, Hooks hooks, QObject* parent = nullptr);
    ~QtTray() override;

    // True while an icon is in a tray.
    bool available() const;
    // Calls `none` once `waitMs` have passed without a tray, unless one is
    // there already or comes meanwhile.
    void whenNoneComes(int waitMs, std::function<void()> none);
    // The tooltip and the icon (paused or not) anew from the program's state.
    void refresh();

signals:
    // A tray appeared and the icon is in it.
    void appeared();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace stashpad::qt
