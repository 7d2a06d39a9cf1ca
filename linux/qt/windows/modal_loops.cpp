// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/windows/modal_loops.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include "qt/windows/message_dialog.h"

namespace stashpad::qt {
namespace {

// How often the close looks again whether a loop has ended.
constexpr int STEP_MS = 10;

// Popup menus (the pane's, the tray's, a combo box's list) end as a click
// outside them would.
void closePopups() {
    for (int i = 0; i < 8; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr) {
            return;
        }
        popup->close();
        if (QApplication::activePopupWidget() == popup) {
            popup->hide();
        }
    }
}

}  // namespace

ModalLoops::ModalLoops() {
    step_.setInterval(STEP_MS);
    QObject::connect(&step_, &QTimer::timeout, &step_, [this] { unwind(); });
    deadline_.setSingleShot(true);
    deadline_.setInterval(UNWIND_TIMEOUT_MS);
    QObject::connect(&deadline_, &QTimer::timeout, &deadline_, [this] {
        std::fprintf(stderr, "stashpad: a dialog did not end in time; closing all the same\n");
        finish();
    });
}

ModalLoops::~ModalLoops() = default;

ModalLoops::Running::Running(ModalLoops* loops, QDialog& dialog, std::function<void()> cancel)
    : loops_(loops) {
    if (loops_ != nullptr) {
        loops_->loops_.push_back({&dialog, std::move(cancel), false});
    }
}

ModalLoops::Running::~Running() {
    if (loops_ != nullptr && !loops_->loops_.empty()) {
        loops_->loops_.pop_back();
    }
}

void ModalLoops::close(std::function<void()> close) {
    if (closing_) {
        return;
    }
    closing_ = true;
    close_ = std::move(close);
    // The program's modeless dialogs (the clip list) hear Cancel too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = dynamic_cast<MessageDialog*>(widget);
        const bool ours = std::any_of(loops_.begin(), loops_.end(),
                                      [dialog](const Loop& loop) { return loop.dialog == dialog; });
        if (dialog != nullptr && !ours && dialog->isVisible()) {
            static_cast<QDialog*>(dialog)->reject();
        }
    }
    deadline_.start();
    step_.start();
    unwind();
}

void ModalLoops::unwind() {
    if (close_ == nullptr) {
        return;
    }
    closePopups();
    // A modal window that is not one of the program's loops (a file
    // dialog's own question) ends first: the loop it runs in is inner.
    QWidget* modal = QApplication::activeModalWidget();
    const bool ours = std::any_of(loops_.begin(), loops_.end(),
                                  [modal](const Loop& loop) { return loop.dialog == modal; });
    if (modal != nullptr && !ours) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        return;
    }
    if (!loops_.empty()) {
        Loop& innermost = loops_.back();
        if (!innermost.cancelled) {
            innermost.cancelled = true;
            if (innermost.dialog) {
                innermost.cancel();
            }
        }
        return;
    }
    finish();
}

void ModalLoops::finish() {
    step_.stop();
    deadline_.stop();
    if (std::function<void()> close = std::exchange(close_, nullptr)) {
        close();
    }
}

}  // namespace stashpad::qt
