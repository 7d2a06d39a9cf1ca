// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <vector>

#include <QPointer>
#include <QTimer>

class QDialog;

namespace stashpad::qt {

// The program's modal loops (its dialogs and boxes run with exec()), so that
// a close request can end them: each is cancelled as the user's Cancel or
// Esc would, innermost first, and the close itself runs once none is left.
// While the program closes, a dialog or box it would open answers Cancel at
// once instead.
class ModalLoops {
public:
    ModalLoops();
    ~ModalLoops();
    ModalLoops(const ModalLoops&) = delete;
    ModalLoops& operator=(const ModalLoops&) = delete;

    // One loop, while it runs: `cancel` ends it as Cancel does.
    class Running {
    public:
        Running(ModalLoops* loops, QDialog& dialog, std::function<void()> cancel);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        ModalLoops* loops_;
    };

    // True once a close has been asked for: no new dialog or box opens.
    bool closing() const { return closing_; }

    // Ends every loop and popup menu, then runs `close` once, from the
    // event loop that is left. Should a loop not end within
    // UNWIND_TIMEOUT_MS, `close` runs all the same.
    void close(std::function<void()> close);

    static constexpr int UNWIND_TIMEOUT_MS = 1000;

private:
    struct Loop {
        QPointer<QDialog> dialog;
        std::function<void()> cancel;
        bool cancelled;
    };

    void unwind();
    void finish();

    std::vector<Loop> loops_;  // the innermost last
    bool closing_ = false;
    std::function<void()> close_;
    QTimer step_;
    QTimer deadline_;
};

// True when `loops` is closing; no loops, no close.
inline bool isClosing(const ModalLoops* loops) {
    return loops != nullptr && loops->closing();
}

}  // namespace stashpad::qt
