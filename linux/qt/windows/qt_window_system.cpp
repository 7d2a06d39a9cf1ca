// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/windows/qt_window_system.h"

#include <malloc.h>
#include <xcb/xcb.h>

#include <utility>

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>

#include "menus.h"
#include "x11/xcb_atoms.h"

namespace stashpad::qt {
namespace {

// '~' marks the mnemonic in the menu texts; Qt uses '&' (and "&&" for '&').
QString menuText(const MenuItem& item) {
    QString text = QString::fromUtf8(item.text);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('~'), QLatin1Char('&'));
    if (item.accelerator) {
        text += QLatin1Char('\t') + QString::fromUtf8(item.accelerator);
    }
    return text;
}

// Qt takes "[*]" in a window title or icon text for the place of the
// modified mark and drops it; "[*][*]" is its escape for "[*]" itself.
QString titleText(std::string_view bytes) {
    QString text = toDisplayText(bytes);
    text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return text;
}

// An icon drawn from one image file each time a size of it is asked for,
// holding nothing but the file's name. Qt's own engine for a file decodes it
// at once and keeps the picture, and its cache a copy, for the life of the
// icon; the window system only needs the pixels while it copies them into
// the window's properties.
class ImageFileIconEngine : public QIconEngine {
public:
    explicit ImageFileIconEngine(QString path) : path_(std::move(path)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        QImage image = QImageReader(path_).read();
        if (image.isNull() || !size.isValid()) {
            return {};
        }
        if (image.width() > size.width() || image.height() > size.height()) {
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        }
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        QSize actual = QImageReader(path_).size();
        if (actual.isValid() &&
            (actual.width() > size.width() || actual.height() > size.height())) {
            actual.scale(size, Qt::KeepAspectRatio);
        }
        return actual;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        const QSize size = QImageReader(path_).size();
        return size.isValid() ? QList<QSize>{size} : QList<QSize>{};
    }

    bool isNull() override { return !QImageReader(path_).size().isValid(); }
    QString key() const override { return QStringLiteral("stashpad-image-file"); }
    QIconEngine* clone() const override { return new ImageFileIconEngine(path_); }

private:
    QString path_;
};

}  // namespace

WindowHandle QtWindowSystem::handleOf(QWidget* widget) {
    if (!widget) {
        return NO_WINDOW;
    }
    // A handle is a number of its own, never the widget's address: a new
    // widget where a gone one was gets a new handle.
    if (const auto found = handles_.find(widget); found != handles_.end()) {
        const auto known = known_.find(found->second);
        if (known != known_.end() && known->second.widget == widget) {
            return found->second;
        }
        handles_.erase(found);
    }
    if (known_.size() > 256) {
        // Widgets that went away (focus changes name many) are forgotten.
        std::erase_if(known_, [](const auto& entry) { return !entry.second.widget; });
        std::erase_if(handles_,
                      [this](const auto& entry) { return !known_.contains(entry.second); });
    }
    const WindowHandle handle = nextHandle_++;
    handles_.emplace(widget, handle);
    known_[handle].widget = widget;
    return handle;
}

QWidget* QtWindowSystem::widget(WindowHandle window) const {
    auto it = known_.find(window);
    return it == known_.end() ? nullptr : it->second.widget.data();
}

void QtWindowSystem::setProc(WindowHandle window, Proc proc) {
    known_[window].proc = std::move(proc);
}

void QtWindowSystem::forget(WindowHandle window) {
    known_.erase(window);
}

void QtWindowSystem::postMessage(WindowHandle window, std::uint32_t msg, MsgParam p1, MsgParam p2) {
    QMetaObject::invokeMethod(
        this, [this, window, msg, p1, p2] { sendMessage(window, msg, p1, p2); },
        Qt::QueuedConnection);
}

MsgResult QtWindowSystem::sendMessage(WindowHandle window, std::uint32_t msg, MsgParam p1,
                                      MsgParam p2) {
    auto it = known_.find(window);
    if (it == known_.end() || !it->second.widget || !it->second.proc) {
        return 0;
    }
    Proc proc = it->second.proc;  // the procedure may replace itself
    return proc(msg, p1, p2);
}

void QtWindowSystem::setWindowTitle(WindowHandle window, std::string_view title) {
    if (QWidget* w = widget(window)) {
        w->setWindowTitle(titleText(title));
    }
}

void QtWindowSystem::setTaskListTitle(WindowHandle window, std::string_view title) {
    QWidget* w = widget(window);
    if (!w) {
        return;
    }
    // Qt sets _NET_WM_ICON_NAME; older task lists read WM_ICON_NAME.
    w->setWindowIconText(titleText(title));
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !w->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    const QByteArray bytes = toDisplayText(title).toUtf8();
    if (utf8String_ == 0) {
        utf8String_ = x11::internAtom(connection, "UTF8_STRING");  // once: a round trip
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(w->winId()),
                        XCB_ATOM_WM_ICON_NAME, utf8String_, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.constData());
    xcb_flush(connection);
}

bool QtWindowSystem::isDescendant(WindowHandle window, WindowHandle ancestor) {
    QWidget* child = widget(window);
    QWidget* parent = widget(ancestor);
    return child && parent && child != parent && parent->isAncestorOf(child);
}

void QtWindowSystem::attachMenuBar(WindowHandle window, std::uint32_t menuId) {
    auto* frame = qobject_cast<QMainWindow*>(widget(window));
    if (!frame || findMenu(menuId).empty()) {
        return;
    }
    QHash<std::uint32_t, QMenu*> menus;
    frame->menuBar()->setAccessibleName(QStringLiteral("Main menu"));
    buildMenu(menuId, menus, frame->menuBar(), window);
}

void QtWindowSystem::buildMenu(std::uint32_t menuId, QHash<std::uint32_t, QMenu*>& menus,
                               QMenuBar* bar, WindowHandle target) {
    for (const MenuItem& item : findMenu(menuId)) {
        QMenu* parent = menus.value(item.parent, nullptr);
        const bool onBar = !parent && bar && item.kind == MenuItemKind::Pulldown;
        if (!parent && !onBar) {
            continue;  // nowhere to put it
        }
        switch (item.kind) {
            case MenuItemKind::Pulldown: {
                QMenu* menu =
                    onBar ? bar->addMenu(menuText(item)) : parent->addMenu(menuText(item));
                menu->setObjectName(QStringLiteral("menu%1").arg(item.id));
                menu->setAccessibleName(QString::fromUtf8(item.text).remove(QLatin1Char('~')));
                menus.insert(item.id, menu);
                actions_.insert(item.id, menu->menuAction());
                reportOpening(menu, item.id, target);
                break;
            }
            case MenuItemKind::Separator:
                parent->addSeparator();
                break;
            case MenuItemKind::Command: {
                QAction* action = parent->addAction(menuText(item));
                action->setObjectName(QStringLiteral("action%1").arg(item.id));
                action->setCheckable(item.check != MenuCheck::Never);
                action->setChecked(item.check == MenuCheck::On);
                const std::uint32_t id = item.id;
                connect(action, &QAction::triggered, this, [this, target, id, action] {
                    // The check marks are the program's to set when a menu opens.
                    if (action->isCheckable()) {
                        action->setChecked(!action->isChecked());
                    }
                    sendMessage(target, MSG_COMMAND, id, CMDSRC_MENU);
                });
                actions_.insert(item.id, action);
                break;
            }
        }
    }
}

void QtWindowSystem::reportOpening(QMenu* menu, std::uint32_t menuId, WindowHandle target) {
    const WindowHandle handle = handleOf(menu);
    connect(menu, &QMenu::aboutToShow, this,
            [this, target, menuId, handle] { sendMessage(target, MSG_INIT_MENU, menuId, handle); });
}

void QtWindowSystem::attachAccelerators(WindowHandle window, std::uint32_t tableId) {
    QWidget* frame = widget(window);
    if (!frame || tableId != IDA_MAIN) {
        return;
    }
    for (const Accelerator& accelerator : MAIN_ACCELERATORS) {
        const QKeySequence keys(QStringLiteral("Ctrl+") +
                                QString(QLatin1Char(accelerator.key)).toUpper());
        auto* shortcut = new QShortcut(keys, frame);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        const std::uint32_t id = accelerator.command;
        connect(shortcut, &QShortcut::activated, this,
                [this, window, id] { sendMessage(window, MSG_COMMAND, id, CMDSRC_ACCELERATOR); });
    }
}

void QtWindowSystem::setWindowIcon(WindowHandle window, std::uint32_t) {
    if (QWidget* w = widget(window)) {
        // The icon theme's when it has one, else the program's own; dialogs
        // that the window owns show it as well.
        w->setWindowIcon(QIcon::fromTheme(
            QStringLiteral("stashpad"),
            QIcon(new ImageFileIconEngine(QStringLiteral(":/stashpad/icon.png")))));
#if defined(__GLIBC__)
        // Handing the pixels over took a few blocks of 256 KB each, which
        // the heap keeps once they are free; they go back to the system.
        malloc_trim(0);
#endif
    }
}

void QtWindowSystem::addTaskListEntry(WindowHandle window, std::string_view title) {
    setTaskListTitle(window, title);
}

// The pane's popup menu: its items' commands and its opening go to the pane,
// the menu's owner.
WindowHandle QtWindowSystem::loadPopupMenu(WindowHandle owner, std::uint32_t menuId) {
    auto* frame = qobject_cast<QMainWindow*>(widget(owner));
    QWidget* pane = frame ? frame->centralWidget() : nullptr;
    if (!pane || findMenu(menuId).empty()) {
        return NO_WINDOW;
    }
    const WindowHandle paneHandle = handleOf(pane);
    auto* menu = new QMenu(pane);
    menu->setObjectName(QStringLiteral("paneMenu"));
    menu->setAccessibleName(QStringLiteral("Clip text"));
    QHash<std::uint32_t, QMenu*> menus{{menuId, menu}};
    buildMenu(menuId, menus, nullptr, paneHandle);
    reportOpening(menu, menuId, paneHandle);
    return handleOf(menu);
}

Point QtWindowSystem::pointerPosition(WindowHandle window) {
    QWidget* w = widget(window);
    const QPoint at = w ? w->mapFromGlobal(QCursor::pos()) : QCursor::pos();
    return Point{at.x(), at.y()};
}

Rect QtWindowSystem::childRect(WindowHandle child, WindowHandle window) {
    QWidget* inner = widget(child);
    QWidget* outer = widget(window);
    if (!inner || !outer) {
        return Rect{0, 0, 0, 0};
    }
    const QPoint origin = inner->mapTo(outer->window(), QPoint(0, 0));
    return Rect{origin.x(), origin.y(), inner->width(), inner->height()};
}

void QtWindowSystem::popupMenu(WindowHandle menu, WindowHandle parent, Point at) {
    auto* popup = qobject_cast<QMenu*>(widget(menu));
    QWidget* frame = widget(parent);
    if (popup && frame) {
        popup->popup(frame->mapToGlobal(QPoint(at.x, at.y)));
    }
}

void QtWindowSystem::setFocus(WindowHandle window) {
    if (QWidget* w = widget(window)) {
        w->setFocus(Qt::OtherFocusReason);
    }
}

bool QtWindowSystem::isMinimized(WindowHandle window) {
    QWidget* w = widget(window);
    return w && w->isMinimized();
}

std::uint32_t QtWindowSystem::doubleClickTime() {
    return static_cast<std::uint32_t>(QApplication::doubleClickInterval());
}

QAction* QtWindowSystem::menuAction(std::uint32_t item) const {
    return actions_.value(item, nullptr);
}

void QtWindowSystem::checkMenuItem(WindowHandle, std::uint32_t item, bool checked) {
    if (QAction* action = menuAction(item)) {
        action->setChecked(checked);
    }
}

void QtWindowSystem::enableMenuItem(WindowHandle, std::uint32_t item, bool enabled) {
    if (QAction* action = menuAction(item)) {
        action->setEnabled(enabled);
    }
}

std::string QtWindowSystem::windowGeometry(WindowHandle window) {
    QWidget* w = widget(window);
    if (!w) {
        return {};
    }
    const QByteArray geometry = w->saveGeometry();
    return std::string(geometry.constData(), static_cast<std::size_t>(geometry.size()));
}

void QtWindowSystem::setWindowGeometry(WindowHandle window, std::string_view geometry) {
    if (QWidget* w = widget(window)) {
        w->restoreGeometry(QByteArray(geometry.data(), static_cast<qsizetype>(geometry.size())));
    }
}

}  // namespace stashpad::qt
