// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The dialog templates IDD_NAME, IDD_LOCATION and IDD_LIST: the data from
// which the desktop layer builds the program's dialog windows.

#include <array>
#include <cstdint>
#include <span>

#include "common/ids.h"

namespace stashpad {

enum class ControlKind { Label, Entry, PushButton, ListBox };

struct DialogControl {
    ControlKind kind;
    std::uint32_t id;
    const char* text = nullptr;        // a label's or a push button's text
    const char* objectName = nullptr;  // the widget's name, for tests and tools
    int minWidth = 0;                  // an entry's minimum width in pixels
    bool isDefault = false;            // the push button that Enter presses
    bool tabStop = false;              // reached with Tab, not only by clicking
};

// How a window holds its controls.
enum class DialogFrame {
    Dialog,  // a dialog border around its controls, sized to them
    Window,  // a sizable window with a maximise button, filled by its control
};

struct DialogTemplate {
    std::uint32_t id;
    const char* title;
    const char* objectName;
    DialogFrame frame;
    int width = 0;  // a Window's initial size in pixels
    int height = 0;
    // In layout order: one below the other, the push buttons side by side.
    std::span<const DialogControl> controls;
};

inline constexpr std::array<DialogControl, 4> NAME_DIALOG_CONTROLS{{
    {.kind = ControlKind::Label, .id = IDC_NAME_PROMPT, .text = "Enter the new name"},
    {.kind = ControlKind::Entry,
     .id = IDC_NAME_ENTRY,
     .objectName = "entry",
     .minWidth = 200,
     .tabStop = true},
    {.kind = ControlKind::PushButton,
     .id = IDC_NAME_OK,
     .text = "OK",
     .objectName = "ok",
     .isDefault = true,
     .tabStop = true},
    {.kind = ControlKind::PushButton,
     .id = IDC_NAME_DEFAULT,
     .text = "Default",
     .objectName = "default"},
}};

inline constexpr std::array<DialogControl, 6> LOCATION_DIALOG_CONTROLS{{
    {.kind = ControlKind::Label, .id = IDC_LOCATION_PROMPT1, .text = "Specify the pathname where"},
    {.kind = ControlKind::Label, .id = IDC_LOCATION_PROMPT2, .text = "the persistent clipboards"},
    {.kind = ControlKind::Label, .id = IDC_LOCATION_PROMPT3, .text = "should be saved."},
    {.kind = ControlKind::Entry,
     .id = IDC_LOCATION_ENTRY,
     .objectName = "entry",
     .minWidth = 320,
     .tabStop = true},
    {.kind = ControlKind::PushButton,
     .id = IDC_LOCATION_OK,
     .text = "OK",
     .objectName = "ok",
     .isDefault = true,
     .tabStop = true},
    {.kind = ControlKind::PushButton,
     .id = IDC_LOCATION_DEFAULT,
     .text = "Default",
     .objectName = "default"},
}};

inline constexpr std::array<DialogControl, 1> LIST_DIALOG_CONTROLS{{
    {.kind = ControlKind::ListBox, .id = IDC_LIST_BOX, .objectName = "listBox", .tabStop = true},
}};

inline constexpr std::array<DialogTemplate, 3> DIALOG_TEMPLATES{{
    {.id = IDD_NAME,
     .title = "Stashpad",
     .objectName = "nameDialog",
     .frame = DialogFrame::Dialog,
     .controls = NAME_DIALOG_CONTROLS},
    {.id = IDD_LOCATION,
     .title = "Stashpad",
     .objectName = "locationDialog",
     .frame = DialogFrame::Dialog,
     .controls = LOCATION_DIALOG_CONTROLS},
    {.id = IDD_LIST,
     .title = "Stashpad list",
     .objectName = "clipList",
     .frame = DialogFrame::Window,
     .width = 180,
     .height = 200,
     .controls = LIST_DIALOG_CONTROLS},
}};

// The template of a dialog id, or nullptr when there is none.
constexpr const DialogTemplate* findDialogTemplate(std::uint32_t id) {
    for (const DialogTemplate& dialog : DIALOG_TEMPLATES) {
        if (dialog.id == id) {
            return &dialog;
        }
    }
    return nullptr;
}

}  // namespace stashpad
