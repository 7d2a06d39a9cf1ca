// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>

#include <QDialog>

#include "platform/dialogs.h"

class QCloseEvent;
class QKeyEvent;

namespace stashpad::qt {

// A window whose events go to one of the program's dialog procedures:
// Escape, the close button and F1 become the cancel command, the system
// command Close and the help request. The procedure decides when the window
// ends; from then on the procedure hears nothing more of it, and Escape and
// closing take Qt's own course.
class MessageDialog : public QDialog {
public:
    MessageDialog(QWidget* owner, DialogProc proc, Qt::WindowFlags flags);

    void setHandle(WindowHandle handle) { handle_ = handle; }
    WindowHandle handle() const { return handle_; }
    // Hands a message to the procedure while the window has not ended.
    ProcResult send(std::uint32_t msg, MsgParam p1 = 0, MsgParam p2 = 0);

    // The controls by the ids the procedure addresses them with.
    void addControl(std::uint32_t id, QWidget* control) { controls_[id] = control; }
    QWidget* control(std::uint32_t id) const;

    // Ends the window at the procedure's request; later requests do nothing.
    void end(int result);

protected:
    // How the window goes away: a modal dialog returns from its loop, a
    // modeless one is deleted.
    virtual void finish(int result) = 0;

    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    DialogProc proc_;
    WindowHandle handle_ = NO_WINDOW;
    std::map<std::uint32_t, QWidget*> controls_;
    bool ended_ = false;
};

}  // namespace stashpad::qt
