// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The action bar IDR_MAINMENU, the pane's popup menu IDR_PANEMENU and the
// accelerator table IDA_MAIN: the data from which the desktop layer builds
// the program's menus and keys.

#include <array>
#include <cstdint>
#include <span>

#include "common/ids.h"

namespace stashpad {

// Holds the program's two menus and its Ctrl keys as constant tables. The menus are flat arrays
// that form a tree through ids: a row names its parent, so "LPT1" hangs under IDM_PRINT, which
// itself hangs under IDM_SERVICES. findMenu turns a menu's id into a view of its rows. The key
// table is separate and shares only the command ids with the rows, so a changed shortcut must be
// edited both there and in the row's accelerator text.
enum class MenuItemKind { Pulldown, Command, Separator };

// Whether a command can carry a check mark and, if it can, whether it
// carries one before the program first sets it.
enum class MenuCheck { Never, Off, On };

// An aggregate without a constructor, so the rows fill the fields by position. A new field belongs
// at the end with a default, as check does; put anywhere else it would shift the values of the
// existing rows.
struct MenuItem {
    // Not unique: each separator carries IDM_SEPARATOR, so a search by that id stops at the first
    // of them.
    std::uint32_t id;
    std::uint32_t parent;     // the menu's own id for its top-level items
    // Null in separator rows, so test the kind or the pointer before reading the text. The strings
    // are literals, which live as long as the program; the table owns nothing.
    const char* text;         // '~' marks the mnemonic
    const char* accelerator;  // shown right-aligned, or nullptr
    // A Pulldown row can itself sit inside a pull-down: "Save Clipboards" is an item of
    // IDM_SERVICES and the parent of "On closing".
    MenuItemKind kind;
    // Rows that stop after the kind get Never, as "Prev" and the separators do. A command that the
    // program checks at run time needs Off or On written out.
    MenuCheck check = MenuCheck::Never;
};

// In resource order: a pull-down's items follow it.
inline constexpr std::array<MenuItem, 47> MAIN_MENU{{
    {IDM_CLIPBOARDS, IDR_MAINMENU, "~Clipboards", nullptr, MenuItemKind::Pulldown},
    {IDM_CLIP1, IDM_CLIPBOARDS, "Clipboard ~1", "Ctrl+1", MenuItemKind::Command, MenuCheck::On},
    {IDM_CLIP2, IDM_CLIPBOARDS, "Clipboard ~2", "Ctrl+2", MenuItemKind::Command, MenuCheck::Off},
    {IDM_CLIP3, IDM_CLIPBOARDS, "Clipboard ~3", "Ctrl+3", MenuItemKind::Command, MenuCheck::Off},
    {IDM_CLIP4, IDM_CLIPBOARDS, "Clipboard ~4", "Ctrl+4", MenuItemKind::Command, MenuCheck::Off},
    {IDM_CLIP5, IDM_CLIPBOARDS, "Clipboard ~5", "Ctrl+5", MenuItemKind::Command, MenuCheck::Off},
    {IDM_SEPARATOR, IDM_CLIPBOARDS, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_PREV, IDM_CLIPBOARDS, "Prev", "Ctrl+P", MenuItemKind::Command},
    {IDM_NEXT, IDM_CLIPBOARDS, "Next", "Ctrl+N", MenuItemKind::Command},
    {IDM_SEPARATOR, IDM_CLIPBOARDS, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_LIST, IDM_CLIPBOARDS, "List...", "Ctrl+L", MenuItemKind::Command},
    {IDM_HISTORY, IDM_CLIPBOARDS, "~History...", "Ctrl+H", MenuItemKind::Command},
    {IDM_MODE, IDR_MAINMENU, "~Mode", nullptr, MenuItemKind::Pulldown},
    {IDM_SLIDING, IDM_MODE, "~Sliding", "Ctrl+S", MenuItemKind::Command, MenuCheck::Off},
    {IDM_FIXED, IDM_MODE, "~Fixed", "Ctrl+F", MenuItemKind::Command, MenuCheck::Off},
    {IDM_APPEND, IDM_MODE, "~Append", "Ctrl+A", MenuItemKind::Command, MenuCheck::Off},
    {IDM_SEPARATOR, IDM_MODE, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_ROTATE, IDM_MODE, "~Rotate", "Ctrl+R", MenuItemKind::Command, MenuCheck::Off},
    {IDM_SERVICES, IDR_MAINMENU, "~Services", nullptr, MenuItemKind::Pulldown},
    {IDM_SETNAME, IDM_SERVICES, "Set ~Name...", nullptr, MenuItemKind::Command},
    {IDM_SEPARATOR, IDM_SERVICES, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_CREATE, IDM_SERVICES, "~Create", "Ctrl+C", MenuItemKind::Command},
    {IDM_DESTROY, IDM_SERVICES, "~Destroy", nullptr, MenuItemKind::Command},
    {IDM_ERASE, IDM_SERVICES, "~Erase", nullptr, MenuItemKind::Command},
    {IDM_UNDO, IDM_SERVICES, "~Undo", "Ctrl+U", MenuItemKind::Command},
    {IDM_SEPARATOR, IDM_SERVICES, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_PRINT, IDM_SERVICES, "~Print Clipboard", nullptr, MenuItemKind::Pulldown},
    {IDM_PRINTNOW, IDM_PRINT, "Now", nullptr, MenuItemKind::Command},
    {IDM_SEPARATOR, IDM_PRINT, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_LPT1, IDM_PRINT, "LPT1", nullptr, MenuItemKind::Command, MenuCheck::Off},
    {IDM_LPT2, IDM_PRINT, "LPT2", nullptr, MenuItemKind::Command, MenuCheck::Off},
    {IDM_LPT3, IDM_PRINT, "LPT3", nullptr, MenuItemKind::Command, MenuCheck::Off},
    {IDM_SAVE, IDM_SERVICES, "Save Clipboards", nullptr, MenuItemKind::Pulldown},
    {IDM_SAVENOW, IDM_SAVE, "Now", nullptr, MenuItemKind::Command},
    {IDM_SEPARATOR, IDM_SAVE, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_SAVEONCLOSE, IDM_SAVE, "On closing", nullptr, MenuItemKind::Command, MenuCheck::Off},
    {IDM_SAVENIGHTLY, IDM_SAVE, "Every night", nullptr, MenuItemKind::Command, MenuCheck::Off},
    {IDM_SETLOCATION, IDM_SAVE, "Set location...", nullptr, MenuItemKind::Command},
    {IDM_SEPARATOR, IDM_SAVE, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_SAVEASFILE, IDM_SAVE, "Save as file...", nullptr, MenuItemKind::Command},
    {IDM_OPTIONS, IDR_MAINMENU, "~Options", nullptr, MenuItemKind::Pulldown},
    {IDM_SETTINGS, IDM_OPTIONS, "~Settings...", nullptr, MenuItemKind::Command},
    {IDM_HELP, IDR_MAINMENU, "~Help", nullptr, MenuItemKind::Pulldown},
    {IDM_GENERALHELP, IDM_HELP, "~General Help", nullptr, MenuItemKind::Command},
    {IDM_KEYSHELP, IDM_HELP, "~Keys Help", nullptr, MenuItemKind::Command},
    {IDM_SEPARATOR, IDM_HELP, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_ABOUT, IDM_HELP, "Program ~Information", nullptr, MenuItemKind::Command},
}};

// The pane's popup menu.
inline constexpr std::array<MenuItem, 5> PANE_MENU{{
    {IDM_EDIT, IDR_PANEMENU, "Edit", nullptr, MenuItemKind::Command, MenuCheck::Off},
    {IDM_SEPARATOR, IDR_PANEMENU, nullptr, nullptr, MenuItemKind::Separator},
    {IDM_LOCALCOPY, IDR_PANEMENU, "Local Copy", nullptr, MenuItemKind::Command},
    {IDM_LOCALCUT, IDR_PANEMENU, "Local Cut", nullptr, MenuItemKind::Command},
    {IDM_LOCALPASTE, IDR_PANEMENU, "Local Paste", nullptr, MenuItemKind::Command},
}};

// The items of a menu id, or none when there is no such menu.
constexpr std::span<const MenuItem> findMenu(std::uint32_t id) {
    // Each array converts to a span that takes its length from the array type, 47 or 5 rows. The
    // rows have static storage, so the span stays valid for the whole run and may be kept.
    switch (id) {
        case IDR_MAINMENU:
            return MAIN_MENU;
        case IDR_PANEMENU:
            return PANE_MENU;
        // An unknown id gives an empty span, which a loop passes over without a special case; a
        // caller that must tell the difference tests empty().
        default:
            return {};
    }
}

// The Ctrl modifier is implied, not stored. A pressed letter has to be lowered before it is
// compared: 'P' matches no row, 'p' gives IDM_PREV.
struct Accelerator {
    char key;  // pressed with Ctrl; letters in lower case
    std::uint32_t command;
};

// One row for each menu row that shows a "Ctrl+" text: five digits and ten letters, with no key
// used twice. The size is written out, so a row too many does not compile, while a row too few
// leaves a zeroed entry with key 0 and command 0 at the end.
inline constexpr std::array<Accelerator, 15> MAIN_ACCELERATORS{{
    {'1', IDM_CLIP1},
    {'2', IDM_CLIP2},
    {'3', IDM_CLIP3},
    {'4', IDM_CLIP4},
    {'5', IDM_CLIP5},
    {'a', IDM_APPEND},
    {'c', IDM_CREATE},
    {'f', IDM_FIXED},
    {'h', IDM_HISTORY},
    {'l', IDM_LIST},
    {'n', IDM_NEXT},
    {'p', IDM_PREV},
    {'r', IDM_ROTATE},
    {'s', IDM_SLIDING},
    {'u', IDM_UNDO},
}};

}  // namespace stashpad
