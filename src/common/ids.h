// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/window_system.h"

namespace stashpad {

// The program's own messages.
inline constexpr std::uint32_t UM_CLIPBOARD_CHANGED = MSG_USER + 0;  // 0x1000
// Posted by the clip list to the main window after the list has closed itself; the first parameter
// names the help panel.
inline constexpr std::uint32_t UM_SHOW_HELP = MSG_USER + 1;          // 0x1001

// Timers.
inline constexpr std::uint32_t TID_POPUP_DELAY = 1;
// Timer ids must differ from one another, since the id is what tells a window's timers apart.
inline constexpr std::uint32_t TID_PUBLISH_RETRY = 2;
inline constexpr std::uint32_t TID_NIGHTLY = 3;
inline constexpr std::uint32_t TID_RECOVERY = 4;  // the clips' changes go to the recovery record

// In milliseconds, so ten periods take five seconds.
inline constexpr std::uint32_t PUBLISH_RETRY_PERIOD_MS = 500;
// 60000 ms is one minute: the timer ticks far more often than once a night, so a tick alone does
// not mean that a save is due.
inline constexpr std::uint32_t NIGHTLY_PERIOD_MS = 60000;

// Resources.
inline constexpr std::uint32_t IDI_MAIN = 1;
inline constexpr std::uint32_t IDD_MAIN = 50;
inline constexpr std::uint32_t IDD_NAME = 51;
// The dialog that openClipListWindow opens; its list box is IDC_LIST_BOX.
inline constexpr std::uint32_t IDD_LIST = 52;
inline constexpr std::uint32_t IDD_LOCATION = 53;
inline constexpr std::uint32_t IDA_MAIN = 65;
inline constexpr std::uint32_t IDR_MAINMENU = 100;
inline constexpr std::uint32_t IDR_PANEMENU = 200;
inline constexpr std::uint32_t IDH_TABLE = 30;
inline constexpr std::uint32_t IDH_SUBTABLE = 31;

// Commands and pull-downs of the action bar.
inline constexpr std::uint32_t IDM_CLIPBOARDS = 101;
// The five clip commands run without a gap, in step with the permanent clips 0 to 4: IDM_CLIP3 -
// IDM_CLIP1 is 2, the index of the third clip. Keep them together and in order.
inline constexpr std::uint32_t IDM_CLIP1 = 102;
inline constexpr std::uint32_t IDM_CLIP2 = 103;
inline constexpr std::uint32_t IDM_CLIP3 = 104;
inline constexpr std::uint32_t IDM_CLIP4 = 105;
inline constexpr std::uint32_t IDM_CLIP5 = 106;
inline constexpr std::uint32_t IDM_LIST = 107;
inline constexpr std::uint32_t IDM_MODE = 108;
// The four modes stand in the order of CaptureMode: IDM_ROTATE - IDM_SLIDING is 3, the value of
// CaptureMode::Rotate.
inline constexpr std::uint32_t IDM_SLIDING = 109;
inline constexpr std::uint32_t IDM_FIXED = 110;
inline constexpr std::uint32_t IDM_APPEND = 111;
inline constexpr std::uint32_t IDM_ROTATE = 112;
inline constexpr std::uint32_t IDM_SERVICES = 113;
// From here to IDM_UNDO the commands are handled by runClipService. Create also sends this one
// itself, to have the new clip named at once.
inline constexpr std::uint32_t IDM_SETNAME = 114;
inline constexpr std::uint32_t IDM_CREATE = 115;
inline constexpr std::uint32_t IDM_DESTROY = 116;
inline constexpr std::uint32_t IDM_ERASE = 117;
inline constexpr std::uint32_t IDM_UNDO = 118;
inline constexpr std::uint32_t IDM_PRINT = 119;
inline constexpr std::uint32_t IDM_PRINTNOW = 120;
// The ports are in the order of the `printerPort` setting, which counts from 1: IDM_LPT3 -
// IDM_LPT1 + 1 is 3.
inline constexpr std::uint32_t IDM_LPT1 = 121;
inline constexpr std::uint32_t IDM_LPT2 = 122;
inline constexpr std::uint32_t IDM_LPT3 = 123;
inline constexpr std::uint32_t IDM_HELP = 124;
inline constexpr std::uint32_t IDM_GENERALHELP = 125;
inline constexpr std::uint32_t IDM_KEYSHELP = 126;
inline constexpr std::uint32_t IDM_ABOUT = 127;
inline constexpr std::uint32_t IDM_PREV = 128;
inline constexpr std::uint32_t IDM_NEXT = 129;
inline constexpr std::uint32_t IDM_SAVE = 130;
inline constexpr std::uint32_t IDM_SAVENOW = 131;
inline constexpr std::uint32_t IDM_SAVEONCLOSE = 132;
inline constexpr std::uint32_t IDM_SAVENIGHTLY = 133;
inline constexpr std::uint32_t IDM_SAVEASFILE = 134;
inline constexpr std::uint32_t IDM_SETLOCATION = 135;
// The desktop's own pull-down: settings of the tray and the shortcuts.
inline constexpr std::uint32_t IDM_OPTIONS = 140;
inline constexpr std::uint32_t IDM_SETTINGS = 141;
// The history window, after the list in the Clipboards pull-down.
inline constexpr std::uint32_t IDM_HISTORY = 142;
// The highest 16-bit value, well clear of the command ids.
inline constexpr std::uint32_t IDM_SEPARATOR = 65535;

// The pane's popup menu IDR_PANEMENU.
inline constexpr std::uint32_t IDM_EDIT = 201;
// The popup's commands follow its menu id 200, as those of the action bar follow IDR_MAINMENU,
// 100.
inline constexpr std::uint32_t IDM_LOCALCOPY = 202;
inline constexpr std::uint32_t IDM_LOCALCUT = 203;
inline constexpr std::uint32_t IDM_LOCALPASTE = 204;

// Controls of the name dialog IDD_NAME.
inline constexpr std::uint32_t IDC_NAME_PROMPT = 70;
// Control ids are not reused between the dialogs: 70 to 73 here, 74 to 79 for the save location,
// 80 for the list box. A new control needs a number outside these.
inline constexpr std::uint32_t IDC_NAME_ENTRY = 71;
inline constexpr std::uint32_t IDC_NAME_OK = 72;
inline constexpr std::uint32_t IDC_NAME_DEFAULT = 73;

// Controls of the save-location dialog IDD_LOCATION.
inline constexpr std::uint32_t IDC_LOCATION_PROMPT1 = 74;
inline constexpr std::uint32_t IDC_LOCATION_PROMPT2 = 75;
inline constexpr std::uint32_t IDC_LOCATION_PROMPT3 = 76;
inline constexpr std::uint32_t IDC_LOCATION_ENTRY = 77;
inline constexpr std::uint32_t IDC_LOCATION_OK = 78;
inline constexpr std::uint32_t IDC_LOCATION_DEFAULT = 79;

// The clip list window IDD_LIST and its list box.
inline constexpr std::uint32_t IDC_LIST_BOX = 80;

}  // namespace stashpad
