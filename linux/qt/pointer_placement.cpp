#include "qt/pointer_placement.h"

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

// How long after the placement a frame that turns out other than assumed
// still moves the window: long enough for a busy window manager, short
// enough never to undo a move of the user's.
constexpr int REFRAME_WAIT_MS = 2000;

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

// Moves `window` so that its frame, `frame` wide, starts at `pointer` and
// lies inside the work area there, as far as it fits.
void place(QWidget& window, QPoint pointer, QMargins frame) {
    const QRect area = workAreaAt(pointer);
    const QSize outer = window.size().grownBy(frame);
    const QPoint corner{std::clamp(pointer.x(), area.left(),
                                   std::max(area.left(), area.right() + 1 - outer.width())),
                        std::clamp(pointer.y(), area.top(),
                                   std::max(area.top(), area.bottom() + 1 - outer.height()))};
    // The window's own geometry, inside the frame: right whether or not Qt
    // knows the frame yet.
    window.setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), window.size()));
}

// Places the window again once its real frame is known, if it is not the
// frame assumed; gone after that, or after a while.
class Reframe : public QObject {
public:
    Reframe(QWidget& window, QPoint pointer, QMargins assumed)
        : QObject(&window), window_(window), pointer_(pointer), assumed_(assumed) {
        window.installEventFilter(this);
        QTimer::singleShot(REFRAME_WAIT_MS, this, [this] { deleteLater(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            const QMargins frame = frameOf(window_);
            if (!frame.isNull() && frame != assumed_) {
                assumed_ = frame;
                place(window_, pointer_, frame);
            }
        }
        return false;
    }

private:
    QWidget& window_;
    QPoint pointer_;
    QMargins assumed_;
};

}  // namespace

void placeAtPointer(QWidget& window, const QWidget* framedAlike) {
    const QPoint pointer = QCursor::pos();
    QMargins frame = frameOf(window);
    if (frame.isNull() && framedAlike != nullptr && framedAlike->isVisible()) {
        frame = frameOf(*framedAlike);
    }
    place(window, pointer, frame);
    new Reframe(window, pointer, frame);
}

}  // namespace stashpad::qt
