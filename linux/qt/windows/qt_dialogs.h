// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/dialogs.h"
#include "qt/windows/modal_loops.h"
#include "qt/windows/qt_window_system.h"

namespace stashpad::qt {

// The program's dialogs, modal (IDD_NAME, IDD_LOCATION) and modeless
// (IDD_LIST), built from their templates as Qt dialogs whose events go to the
// program's dialog procedures, plus message boxes and the save-as file dialog.
// With `loops`, a close request ends the modal ones as Cancel would, and
// once the program closes they answer Cancel without opening.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QtWindowSystem& windows, ModalLoops* loops = nullptr)
        : windows_(windows), loops_(loops) {}

    MsgResult runModalDialog(WindowHandle owner, std::uint32_t templateId,
                             DialogProc proc) override;
    WindowHandle openModelessDialog(WindowHandle owner, std::uint32_t templateId,
                                    DialogProc proc) override;
    void dismissDialog(WindowHandle dialog, MsgResult result) override;
    void addListItem(WindowHandle dialog, std::uint32_t control, std::string_view text) override;
    void selectListItem(WindowHandle dialog, std::uint32_t control, std::size_t index) override;
    std::optional<std::size_t> selectedListItem(WindowHandle dialog,
                                                std::uint32_t control) override;
    std::string controlText(WindowHandle dialog, std::uint32_t control) override;
    void setControlText(WindowHandle dialog, std::uint32_t control, std::string_view text) override;
    void setTextLimit(WindowHandle dialog, std::uint32_t control, std::size_t maxChars) override;
    std::optional<std::uint32_t> systemMenuCommand(WindowHandle dialog,
                                                   std::size_t position) override;
    void deleteSystemMenuItem(WindowHandle dialog, std::size_t position) override;
    MessageBoxAnswer messageBox(WindowHandle owner, std::string_view text, MessageBoxKind kind,
                                MessageBoxButtons buttons) override;
    std::optional<std::string> chooseSaveFile(WindowHandle owner, std::string_view title,
                                              std::string_view okButton) override;

private:
    QtWindowSystem& windows_;
    ModalLoops* loops_;
};

}  // namespace stashpad::qt
