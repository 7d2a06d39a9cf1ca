#pragma once

#include <cstddef>
#include <cstdint>

#include "common/main_window.h"

namespace stashpad {

// Controls of the name dialog IDD_NAME.
inline constexpr std::uint32_t IDC_NAME_PROMPT = 70;
inline constexpr std::uint32_t IDC_NAME_ENTRY = 71;
inline constexpr std::uint32_t IDC_NAME_OK = 72;
inline constexpr std::uint32_t IDC_NAME_DEFAULT = 73;

inline constexpr std::size_t CLIP_NAME_MAX_CHARS = 49;
inline constexpr std::uint32_t HELP_PANEL_NAME = 71;

// Names the active clip in the modal name dialog, owned by the main window.
MsgResult runNameDialog(MainWindow& window);

ProcResult nameDialogProc(MainWindow& window, WindowHandle dialog, std::uint32_t msg, MsgParam p1,
                          MsgParam p2);

}  // namespace stashpad
