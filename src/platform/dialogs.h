// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_system.h"

namespace stashpad {

// A dialog's procedure: receives MSG_INIT, MSG_COMMAND (p1: control or
// command id), MSG_SYSCOMMAND (p1: SC_*) and MSG_HELP for the dialog window.
using DialogProc =
    std::function<ProcResult(WindowHandle dialog, std::uint32_t msg, MsgParam p1, MsgParam p2)>;

// The command of the Escape key in a dialog.
inline constexpr std::uint32_t DID_CANCEL = 2;

// Commands of a window's system menu.
enum : std::uint32_t {
    SC_SIZE = 0x8000,
    SC_MOVE,
    SC_MINIMIZE,
    SC_MAXIMIZE,
    SC_RESTORE,
    SC_CLOSE,
    SC_HIDE,
    SC_TASKMANAGER,  // the window list
};

enum class MessageBoxKind { Plain, Information, Warning, Error };
enum class MessageBoxButtons { Ok, YesNo };
// Dismissed: a question closed unanswered because the program is closing.
enum class MessageBoxAnswer { Ok, Yes, No, Dismissed };

// Modal dialogs built from the program's templates (IDD_* ids), message
// boxes and the standard file dialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Builds the dialog, feeds its events to `proc` and runs it until the
    // procedure dismisses it; returns the dismissal result.
    virtual MsgResult runModalDialog(WindowHandle owner, std::uint32_t templateId,
                                     DialogProc proc) = 0;
    // A modeless dialog: returns its handle at once. Dismissing it ends it.
    virtual WindowHandle openModelessDialog(WindowHandle owner, std::uint32_t templateId,
                                            DialogProc proc) = 0;
    virtual void dismissDialog(WindowHandle dialog, MsgResult result) = 0;

    // List boxes.
    virtual void addListItem(WindowHandle dialog, std::uint32_t control, std::string_view text) = 0;
    virtual void selectListItem(WindowHandle dialog, std::uint32_t control, std::size_t index) = 0;
    virtual std::optional<std::size_t> selectedListItem(WindowHandle dialog,
                                                        std::uint32_t control) = 0;

    virtual std::string controlText(WindowHandle dialog, std::uint32_t control) = 0;
    virtual void setControlText(WindowHandle dialog, std::uint32_t control,
                                std::string_view text) = 0;
    virtual void setTextLimit(WindowHandle dialog, std::uint32_t control, std::size_t maxChars) = 0;

    // The system menu, item by item: the command at `position`, if any.
    virtual std::optional<std::uint32_t> systemMenuCommand(WindowHandle dialog,
                                                           std::size_t position) = 0;
    virtual void deleteSystemMenuItem(WindowHandle dialog, std::size_t position) = 0;

    // A movable box titled "Stashpad" owned by `owner` (NO_WINDOW: the desktop).
    virtual MessageBoxAnswer messageBox(WindowHandle owner, std::string_view text,
                                        MessageBoxKind kind, MessageBoxButtons buttons) = 0;

    // The save-as file dialog; the chosen full path, or nothing when cancelled.
    virtual std::optional<std::string> chooseSaveFile(WindowHandle owner, std::string_view title,
                                                      std::string_view okButton) = 0;
};

}  // namespace stashpad
