// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/windows/message_dialog.h"

#include <utility>

#include <QCloseEvent>
#include <QKeyEvent>

namespace stashpad::qt {

// Turns a dialog's Qt events into messages for its procedure, with ended_ as the switch: until
// end() sets it, cancelling and closing only ask the procedure.
MessageDialog::MessageDialog(QWidget* owner, DialogProc proc, Qt::WindowFlags flags)
    : QDialog(owner, flags), proc_(std::move(proc)) {}

ProcResult MessageDialog::send(std::uint32_t msg, MsgParam p1, MsgParam p2) {
    return ended_ ? PASS_ON : proc_(handle_, msg, p1, p2);
}

QWidget* MessageDialog::control(std::uint32_t id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void MessageDialog::end(int result) {
    if (ended_) {
        return;
    }
    // Set before finish(), so that focus or close events raised while the window goes away get
    // PASS_ON from send().
    ended_ = true;
    finish(result);
}

void MessageDialog::reject() {
    if (ended_) {
        QDialog::reject();
    } else {
        send(MSG_COMMAND, DID_CANCEL, CMDSRC_OTHER);
    }
}

void MessageDialog::closeEvent(QCloseEvent* event) {
    if (!ended_) {
        // Ignored first: the window stays open unless the procedure calls end() in answer.
        event->ignore();
        send(MSG_SYSCOMMAND, SC_CLOSE);
    }
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        send(MSG_HELP);
        return;
    }
    // Escape gets to reject() through QDialog's own key handling.
    QDialog::keyPressEvent(event);
}

}  // namespace stashpad::qt
