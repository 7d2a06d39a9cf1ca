// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>
#include <QWidget>

namespace stashpad::x11 {
class WindowManagerClient;
}

namespace stashpad::qt {

// The program's windows as the user asks the window manager for them: to
// the front on the desktop the user looks at, out of sight or either, and
// the clip list at the mouse pointer, the focus going back to the program
// the user was in when it closes. Without an X connection (offscreen) the
// window manager is not asked.
class QtWindowManager {
public:
    QtWindowManager();
    ~QtWindowManager();
    QtWindowManager(const QtWindowManager&) = delete;
    QtWindowManager& operator=(const QtWindowManager&) = delete;

    // The window leaves the task bar if it was iconified, comes to the front
    // and takes the focus. A window manager keeps a program from taking the
    // focus by itself; this is the user's request, so it goes as the task
    // bar's would.
    void bringToFront(QWidget& window);
    // Out of sight when it is in front with the focus; to the front
    // otherwise.
    void toggle(QWidget& window);
    // True when the window manager can be asked: there is an X connection.
    bool reachable() const { return client_ != nullptr; }
    // The X window that has the focus now, asked before the clip list opens.
    std::uint32_t focusedWindow() const;
    // `list`, just opened, at the mouse pointer and in front, framed as
    // `framedAlike` is; the focus goes back to `focusBefore` when it closes,
    // unless that is one of the program's own windows or the user went to
    // another program meanwhile.
    void placeAtPointer(QDialog& list, const QWidget* framedAlike, std::uint32_t focusBefore);

private:
    std::unique_ptr<x11::WindowManagerClient> client_;  // none without an X connection
};

}  // namespace stashpad::qt
