// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QMainWindow>

#include "qt/pane/qt_text_pane.h"
#include "qt/windows/qt_window_system.h"

namespace stashpad::qt {

// The main window's frame: the action bar and the pane that fills it. A close
// request stores the window state, then ends the program's main loop.
class QtMainWindow : public QMainWindow {
public:
    explicit QtMainWindow(QtWindowSystem& windows);
    ~QtMainWindow() override;

    QtTextPane& pane() { return *pane_; }

    // Asked at each close request: true hides the window instead, and the
    // program goes on (it keeps running in the tray).
    std::function<bool()> hidesOnClose;
    // Called as the close begins, before the window state is stored.
    std::function<void()> onClose;
    // Closes the window and ends the program whatever hidesOnClose says.
    void quit();
    // The program is ending without its display: stores and saves what a
    // close does, without the main loop.
    void closeWithoutDisplay();
    WindowHandle handle() const { return handle_; }
    WindowHandle paneHandle() const { return paneHandle_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onFocusChanged(QWidget* old, QWidget* now);
    // What every close does: the window state stored, the program's end.
    void storeAndDestroy();
    bool isOwnWidget(const QWidget* widget) const;

    QtWindowSystem& windows_;
    QtTextPane* pane_;
    WindowHandle handle_;
    WindowHandle paneHandle_;
    bool closing_ = false;
    bool quitting_ = false;
};

}  // namespace stashpad::qt
