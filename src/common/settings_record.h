// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

namespace stashpad {

// The application name of every profile value the program stores.
inline constexpr std::string_view APP_NAME = "Stashpad V3";

inline constexpr std::string_view KEY_SETTINGS = "Settings";
inline constexpr std::string_view KEY_POS_WINDOW = "Pos.Window";
inline constexpr std::string_view KEY_POS_LIST = "Pos.List";
inline constexpr std::string_view KEY_FONT = "Font.MLE";
inline constexpr std::string_view KEY_COLOR = "Color.MLE";

// The settings record, stored whole as 20 raw bytes, least significant byte
// first, under "Settings".
struct Settings {
    std::uint32_t size;         // always SETTINGS_SIZE
    std::uint8_t mode;          // a CaptureMode; only this low byte of its slot is used
    std::uint8_t reserved[3];   // never interpreted
    std::uint32_t printerPort;  // 1 to 3: LPT1 to LPT3
    std::uint32_t saveOnClose;  // flag
    std::uint32_t saveNightly;  // flag
};
inline constexpr std::uint32_t SETTINGS_SIZE = 20;
static_assert(sizeof(Settings) == SETTINGS_SIZE, "the stored settings record is 20 bytes");

}  // namespace stashpad
