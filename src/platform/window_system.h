// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stashpad {

// An opaque window identity. 0 means "no window".
using WindowHandle = std::uintptr_t;
inline constexpr WindowHandle NO_WINDOW = 0;

using MsgParam = std::uintptr_t;
using MsgResult = std::uintptr_t;

// What a window procedure returns: a result when it consumed the message, or
// nothing when the message goes on to the window system's default handling.
using ProcResult = std::optional<MsgResult>;
inline constexpr ProcResult PASS_ON = std::nullopt;

// Messages the window system delivers to the program's window procedures.
enum : std::uint32_t {
    MSG_INIT = 1,          // window and controls exist, not yet shown
    MSG_INIT_MENU,         // p1: submenu id, p2: the pull-down
    MSG_COMMAND,           // p1: command id, p2: command source
    MSG_CLIPBOARD_CHANGE,  // the system clipboard changed
    MSG_FOCUS_CHANGE,      // p1: the other window, p2: true on gain
    MSG_SAVE_APPLICATION,  // store the window state before closing
    MSG_BUTTON1_DOWN,
    MSG_BUTTON1_UP,
    MSG_BUTTON2_DOWN,
    MSG_BUTTON2_UP,
    MSG_CHORD,    // both buttons pressed together
    MSG_TIMER,    // p1: timer id
    MSG_DESTROY,  // the window is being destroyed
    MSG_HELP_SUBITEM_NOT_FOUND,
    MSG_HELP_ERROR,  // p1: the help system's error code
    MSG_SYSCOMMAND,  // p1: a system-menu command (SC_*)
    MSG_HELP,        // the user asked for help (F1)
    MSG_BUTTON1_DBLCLK,
    MSG_BUTTON2_DBLCLK,
    MSG_KEY,              // p1: KC_* flags, p2: VK_* key
    MSG_CONTEXT_MENU,     // the user asked for a context menu
    MSG_CONTROL,          // p1: control id, p2: notice code
    MSG_CLOSE,            // a close request that does not come from the system menu
    MSG_CLIPBOARD_PASTE,  // another program pasted the clipboard's text of ours
    MSG_USER = 0x1000,    // first number for the program's own messages
};

// Where a command came from.
enum : std::uint32_t {
    CMDSRC_OTHER = 0,
    CMDSRC_PUSHBUTTON = 1,
    CMDSRC_MENU = 2,
    CMDSRC_ACCELERATOR = 3,
};

// Key message flags and keys.
enum : std::uint32_t {
    KC_KEYUP = 1u << 0,
    KC_VIRTUALKEY = 1u << 1,
    KC_SHIFT = 1u << 2,
    KC_CTRL = 1u << 3,
    KC_ALT = 1u << 4,
};
enum : std::uint32_t { VK_NONE = 0, VK_INSERT = 1, VK_DELETE = 2, VK_OTHER = 3 };

// List box notices.
inline constexpr std::uint32_t LN_ENTER = 1;  // the user chose a line

// Window coordinates: x to the right, y downwards from the top-left corner.
struct Point {
    int x;
    int y;
};
struct Rect {
    int x;
    int y;
    int cx;
    int cy;
};

inline constexpr std::uint32_t lowWord(MsgParam p) {
    return static_cast<std::uint32_t>(p & 0xFFFFu);
}

// Windows, their titles and the program's message queue.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Queue a message; it is handled after the current handler returns.
    virtual void postMessage(WindowHandle window, std::uint32_t msg, MsgParam p1, MsgParam p2) = 0;
    // Deliver a message at once and return the procedure's result.
    virtual MsgResult sendMessage(WindowHandle window, std::uint32_t msg, MsgParam p1,
                                  MsgParam p2) = 0;

    virtual void setWindowTitle(WindowHandle window, std::string_view title) = 0;
    // The title that task bars and window lists show for the program.
    virtual void setTaskListTitle(WindowHandle window, std::string_view title) = 0;

    // True when `window` lies inside `ancestor` (a child, grandchild, ...).
    virtual bool isDescendant(WindowHandle window, WindowHandle ancestor) = 0;

    // The main window's resources, attached while it initialises: the action
    // bar IDR_MAINMENU, the accelerator table IDA_MAIN, the icon IDI_MAIN, the
    // task-list entry, and the popup menu IDR_PANEMENU owned by the pane
    // (returned as the menu's window).
    virtual void attachMenuBar(WindowHandle window, std::uint32_t menuId) = 0;
    virtual void attachAccelerators(WindowHandle window, std::uint32_t tableId) = 0;
    virtual void setWindowIcon(WindowHandle window, std::uint32_t iconId) = 0;
    virtual void addTaskListEntry(WindowHandle window, std::string_view title) = 0;
    virtual WindowHandle loadPopupMenu(WindowHandle owner, std::uint32_t menuId) = 0;

    // Menu item attributes, in an opening pull-down (and its cascades).
    virtual void checkMenuItem(WindowHandle pulldown, std::uint32_t item, bool checked) = 0;
    virtual void enableMenuItem(WindowHandle pulldown, std::uint32_t item, bool enabled) = 0;

    // The pointer in `window`'s coordinates, and `child`'s rectangle there.
    virtual Point pointerPosition(WindowHandle window) = 0;
    virtual Rect childRect(WindowHandle child, WindowHandle window) = 0;
    // Opens a popup menu at `at` in `parent`'s coordinates, kept on the
    // screen; returns at once.
    virtual void popupMenu(WindowHandle menu, WindowHandle parent, Point at) = 0;
    virtual void setFocus(WindowHandle window) = 0;
    virtual bool isMinimized(WindowHandle window) = 0;
    virtual std::uint32_t doubleClickTime() = 0;

    // A window's position, size and state as opaque bytes, and back.
    virtual std::string windowGeometry(WindowHandle window) = 0;
    virtual void setWindowGeometry(WindowHandle window, std::string_view geometry) = 0;
};

}  // namespace stashpad
