// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/window_system.h"
#include "qt/base/qt_text.h"

class QMenu;
class QMenuBar;

namespace stashpad::qt {

// Windows as the program sees them: every widget the program talks to gets a
// handle and, if it has one, the program's procedure for its messages.
class QtWindowSystem : public QObject, public WindowSystem {
    Q_OBJECT
public:
    using Proc = std::function<MsgResult(std::uint32_t msg, MsgParam p1, MsgParam p2)>;

    // The handle of a widget, registering it on first use.
    WindowHandle handleOf(QWidget* widget);
    QWidget* widget(WindowHandle window) const;
    void setProc(WindowHandle window, Proc proc);
    // Forgets a widget that is about to go away.
    void forget(WindowHandle window);

    void postMessage(WindowHandle window, std::uint32_t msg, MsgParam p1, MsgParam p2) override;
    MsgResult sendMessage(WindowHandle window, std::uint32_t msg, MsgParam p1,
                          MsgParam p2) override;
    void setWindowTitle(WindowHandle window, std::string_view title) override;
    void setTaskListTitle(WindowHandle window, std::string_view title) override;
    bool isDescendant(WindowHandle window, WindowHandle ancestor) override;
    void attachMenuBar(WindowHandle window, std::uint32_t menuId) override;
    void attachAccelerators(WindowHandle window, std::uint32_t tableId) override;
    void setWindowIcon(WindowHandle window, std::uint32_t iconId) override;
    void addTaskListEntry(WindowHandle window, std::string_view title) override;
    WindowHandle loadPopupMenu(WindowHandle owner, std::uint32_t menuId) override;
    Point pointerPosition(WindowHandle window) override;
    Rect childRect(WindowHandle child, WindowHandle window) override;
    void popupMenu(WindowHandle menu, WindowHandle parent, Point at) override;
    void setFocus(WindowHandle window) override;
    bool isMinimized(WindowHandle window) override;
    std::uint32_t doubleClickTime() override;
    void checkMenuItem(WindowHandle pulldown, std::uint32_t item, bool checked) override;
    void enableMenuItem(WindowHandle pulldown, std::uint32_t item, bool enabled) override;
    std::string windowGeometry(WindowHandle window) override;
    void setWindowGeometry(WindowHandle window, std::string_view geometry) override;

    // The menu item of a command id in the main window's menus.
    QAction* menuAction(std::uint32_t item) const;

private:
    // Builds the items of menu `menuId` into `menus`, the menus built so far
    // by id: each item goes into its parent, a pull-down whose parent is not
    // among them onto the action bar `bar`. The commands, and the openings of
    // the pull-downs, go to `target`.
    void buildMenu(std::uint32_t menuId, QHash<std::uint32_t, QMenu*>& menus, QMenuBar* bar,
                   WindowHandle target);
    // Tells `target` when `menu` is about to open, so that it sets the items.
    void reportOpening(QMenu* menu, std::uint32_t menuId, WindowHandle target);

    struct Known {
        QPointer<QWidget> widget;
        Proc proc;
    };
    std::map<WindowHandle, Known> known_;
    std::map<const QWidget*, WindowHandle> handles_;  // of the widgets in known_
    WindowHandle nextHandle_ = 1;
    QHash<std::uint32_t, QAction*> actions_;
    std::uint32_t utf8String_ = 0;  // the UTF8_STRING atom, once interned
};

}  // namespace stashpad::qt
