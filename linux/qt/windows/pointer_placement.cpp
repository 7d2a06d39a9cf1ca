// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/windows/pointer_placement.h"

#include <algorithm>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace stashpad::qt {
namespace {

// The frame Qt knows around a visible window; none before the window manager
// has framed it.
QMargins frameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The part of the screen at `point` that windows may cover.
QRect workAreaAt(QPoint point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry() : QRect(point, QSize(1, 1));
}

// Where `window`, in a frame `frame` wide, goes for its frame to start at
// `pointer` and lie inside the work area there, as far as it fits: the
// top-left corner of the window itself, inside the frame.
QPoint cornerAt(const QWidget& window, QPoint pointer, QMargins frame) {
    const QRect area = workAreaAt(pointer);
    const QSize outer = window.size().grownBy(frame);
    const QPoint corner{std::clamp(pointer.x(), area.left(),
                                   std::max(area.left(), area.right() + 1 - outer.width())),
                        std::clamp(pointer.y(), area.top(),
                                   std::max(area.top(), area.bottom() + 1 - outer.height()))};
    return corner + QPoint(frame.left(), frame.top());
}

// The window's own geometry, inside the frame: right whether or not Qt knows
// the frame yet.
void placeAt(QWidget& window, QPoint corner) {
    window.setGeometry(QRect(corner, window.size()));
}

// While the window manager frames and places the window, a move or resize
// that leaves it elsewhere than where it belongs with the frame now known
// places it again: a few times at most, and for a moment only, so that it
// never undoes a move of the user's.
class Settle : public QObject {
public:
    Settle(QWidget& window, QPoint pointer) : QObject(&window), window_(window), pointer_(pointer) {
        window.installEventFilter(this);
        QTimer::singleShot(SETTLE_MS, this, [this] { deleteLater(); });
        // The frame's size may become known without a move of the window
        // (a busy window manager sets its extents later): look until then.
        framing_.setInterval(FRAMING_POLL_MS);
        connect(&framing_, &QTimer::timeout, this, [this] { settle(); });
        framing_.start();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            settle();
        }
        return false;
    }

private:
    void settle() {
        const QMargins frame = frameOf(window_);
        if (frame.isNull()) {
            return;  // not framed yet
        }
        framing_.stop();
        const QPoint corner = cornerAt(window_, pointer_, frame);
        if (window_.geometry().topLeft() != corner && corrections_ < MAX_CORRECTIONS) {
            ++corrections_;
            placeAt(window_, corner);
        }
    }

    static constexpr int SETTLE_MS = 2000;
    static constexpr int FRAMING_POLL_MS = 40;
    static constexpr int MAX_CORRECTIONS = 3;

    QWidget& window_;
    QPoint pointer_;
    QTimer framing_;
    int corrections_ = 0;
};

}  // namespace

void placeAtPointer(QWidget& window, const QWidget* framedAlike) {
    const QPoint pointer = QCursor::pos();
    QMargins frame = frameOf(window);
    if (frame.isNull() && framedAlike != nullptr && framedAlike->isVisible()) {
        frame = frameOf(*framedAlike);
    }
    placeAt(window, cornerAt(window, pointer, frame));
    new Settle(window, pointer);
}

}  // namespace stashpad::qt
