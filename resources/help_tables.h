// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The help tables: IDH_TABLE names the main window's help subtable and its
// extended-help panel; IDH_SUBTABLE maps menu items and controls to panels,
// searched in stored order.

#include <array>
#include <cstdint>
#include <optional>

#include "common/ids.h"

namespace stashpad {

struct HelpTableEntry {
    std::uint32_t window;
    std::uint32_t subtable;
    std::uint32_t extendedHelpPanel;
};

inline constexpr std::array<HelpTableEntry, 1> HELP_TABLE{{{IDD_MAIN, IDH_SUBTABLE, 31}}};

struct HelpSubtableEntry {
    std::uint16_t item;
    std::uint16_t panel;
};

inline constexpr std::array<HelpSubtableEntry, 51> HELP_SUBTABLE{{
    {101, 101}, {102, 102}, {103, 102}, {104, 102}, {105, 102}, {106, 102},     {107, 32776},
    {128, 128}, {129, 128}, {108, 108}, {109, 109}, {110, 110}, {111, 111},     {112, 112},
    {113, 113}, {114, 114}, {115, 115}, {116, 116}, {117, 117}, {118, 118},     {119, 119},
    {120, 120}, {121, 121}, {122, 121}, {123, 121}, {130, 130}, {131, 131},     {132, 132},
    {133, 133}, {134, 134}, {124, 100}, {125, 100}, {126, 126}, {127, 100},     {200, 200},
    {201, 201}, {202, 202}, {203, 202}, {204, 202}, {100, 100}, {32776, 100},   {71, 71},
    {72, 71},   {73, 71},   {77, 77},   {78, 77},   {79, 77},   {32776, 32776}, {140, 140},
    {141, 141}, {142, 142},
}};

// The panel of an item, or nothing when the subtable has no entry for it.
constexpr std::optional<std::uint32_t> helpPanelForItem(std::uint32_t item) {
    for (const HelpSubtableEntry& entry : HELP_SUBTABLE) {
        if (entry.item == item) {
            return entry.panel;
        }
    }
    return std::nullopt;
}

// Every panel the help library holds.
inline constexpr std::array<std::uint32_t, 36> HELP_PANELS{
    31,  71,  77,  100, 101, 102, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119,
    120, 121, 126, 128, 130, 131, 132, 133, 134, 140, 141, 142, 143, 144, 200, 201, 202, 32776};

}  // namespace stashpad
