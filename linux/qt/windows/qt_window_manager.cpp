// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/windows/qt_window_manager.h"

#include <xcb/xcb.h>

#include <algorithm>

#include <QApplication>

#include "qt/windows/pointer_placement.h"
#include "x11/window_manager.h"

namespace stashpad::qt {
namespace {

xcb_connection_t* x11Connection() {
    auto* x11 =
        qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// True when `window` is one of the program's own or no window at all: the
// focus is not another program's.
bool isOwnOrNoWindow(xcb_window_t window) {
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) {
        return true;
    }
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [window](const QWidget* widget) {
        return widget->testAttribute(Qt::WA_WState_Created) &&
               static_cast<xcb_window_t>(widget->winId()) == window;
    });
}

xcb_window_t windowOf(const QWidget& widget) {
    return static_cast<xcb_window_t>(widget.winId());
}

}  // namespace

QtWindowManager::QtWindowManager() {
    if (xcb_connection_t* connection = x11Connection()) {
        client_ = std::make_unique<x11::WindowManagerClient>(connection);
    }
}

QtWindowManager::~QtWindowManager() = default;

void QtWindowManager::bringToFront(QWidget& window) {
    if (window.isMinimized()) {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    }
    window.show();
    window.raise();
    window.activateWindow();
    if (client_) {
        client_->activate(windowOf(window));
    }
}

void QtWindowManager::toggle(QWidget& window) {
    // The server's word on the focus, not the focus events Qt may not have
    // seen yet.
    const bool focused =
        client_ ? client_->hasFocusInside(windowOf(window)) : window.isActiveWindow();
    if (window.isVisible() && !window.isMinimized() && focused) {
        window.hide();
    } else {
        bringToFront(window);
    }
}

std::uint32_t QtWindowManager::focusedWindow() const {
    return client_ ? client_->inputFocus() : XCB_NONE;
}

void QtWindowManager::placeAtPointer(QDialog& list, const QWidget* framedAlike,
                                     std::uint32_t focusBefore) {
    const xcb_window_t focused = focusBefore;
    qt::placeAtPointer(list, framedAlike);
    bringToFront(list);
    if (!client_ || isOwnOrNoWindow(focused)) {
        return;
    }
    // The program the user was in gets the keyboard back, unless the user
    // went to another one meanwhile.
    QObject::connect(&list, &QDialog::finished, &list, [this, focused] {
        if (client_ && isOwnOrNoWindow(client_->inputFocus())) {
            client_->giveFocus(focused);
        }
    });
}

}  // namespace stashpad::qt
