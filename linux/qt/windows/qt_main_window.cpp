// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/windows/qt_main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>

namespace stashpad::qt {

QtMainWindow::QtMainWindow(QtWindowSystem& windows)
    : windows_(windows), pane_(new QtTextPane(this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setCentralWidget(pane_);
    resize(480, 320);
    handle_ = windows_.handleOf(this);
    paneHandle_ = windows_.handleOf(pane_);
    connect(qApp, &QApplication::focusChanged, this, &QtMainWindow::onFocusChanged);
}

QtMainWindow::~QtMainWindow() {
    // The focus moves while the widgets go away; the program hears no more.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    windows_.forget(paneHandle_);
    windows_.forget(handle_);
}

bool QtMainWindow::isOwnWidget(const QWidget* widget) const {
    return widget && (widget == this || isAncestorOf(widget));
}

// Each focus change that concerns the window or one of its children reaches
// it: a loss names the widget that gets the focus (none when another program
// gets it), a gain the one that had it.
void QtMainWindow::onFocusChanged(QWidget* old, QWidget* now) {
    if (closing_) {
        return;
    }
    // The pane is one window to the program: the focus passing between its
    // viewer and its edit control is no change.
    const auto inPane = [this](const QWidget* widget) {
        return widget && (widget == pane_ || pane_->isAncestorOf(widget));
    };
    if (inPane(old) && inPane(now)) {
        return;
    }
    if (isOwnWidget(old)) {
        windows_.sendMessage(handle_, MSG_FOCUS_CHANGE, windows_.handleOf(now), 0);
    }
    if (isOwnWidget(now)) {
        windows_.sendMessage(handle_, MSG_FOCUS_CHANGE, windows_.handleOf(old), 1);
    }
}

void QtMainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        windows_.sendMessage(handle_, MSG_BUTTON1_DOWN, 0, 0);
    } else if (event->button() == Qt::RightButton) {
        windows_.sendMessage(handle_, MSG_BUTTON2_DOWN, 0, 0);
    }
    if ((event->buttons() & (Qt::LeftButton | Qt::RightButton)) ==
        (Qt::LeftButton | Qt::RightButton)) {
        windows_.sendMessage(handle_, MSG_CHORD, 0, 0);
    }
    QMainWindow::mousePressEvent(event);
}

void QtMainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        windows_.sendMessage(handle_, MSG_BUTTON1_UP, 0, 0);
    } else if (event->button() == Qt::RightButton) {
        windows_.sendMessage(handle_, MSG_BUTTON2_UP, 0, 0);
    }
    QMainWindow::mouseReleaseEvent(event);
}

void QtMainWindow::quit() {
    quitting_ = true;
    close();
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
    if (!closing_ && !quitting_ && hidesOnClose && hidesOnClose()) {
        event->ignore();
        hide();
        return;
    }
    if (!closing_) {
        storeAndDestroy();
        QApplication::exit(0);
    }
    event->accept();
}

void QtMainWindow::closeWithoutDisplay() {
    if (!closing_) {
        storeAndDestroy();
    }
}

void QtMainWindow::storeAndDestroy() {
    closing_ = true;
    if (onClose) {
        onClose();
    }
    windows_.sendMessage(handle_, MSG_SAVE_APPLICATION, 0, 0);
    windows_.sendMessage(paneHandle_, MSG_SAVE_APPLICATION, 0, 0);
    windows_.sendMessage(handle_, MSG_DESTROY, 0, 0);
}

}  // namespace stashpad::qt
