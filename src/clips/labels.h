// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/main_state.h"
#include "common/main_window.h"

namespace stashpad {

// Byte classes for deriving names; fixed, whatever the user's language.
enum class CharClass { Letter, Digit, Punctuation, WhiteSpace, None };

CharClass classifyByte(unsigned char byte);

inline constexpr std::size_t DERIVED_NAME_MAX = 21;
inline constexpr std::size_t TASK_LIST_TITLE_MAX = 63;

// A short name made from the first words of the text, or absent when the text
// holds no letter, digit or punctuation before its end. Reads at most the
// leading bytes it skips plus DERIVED_NAME_MAX.
std::optional<std::string> deriveClipName(std::string_view text);

// The label shown for a clip: its name, else its derived name, else "".
std::string clipDisplayName(const Clip& clip);

// "(4) notes" followed by "(empty)" for an empty clip: a line of the clip list.
std::string clipListLine(const Clip& clip, std::uint32_t index);

// Cuts a title to at most TASK_LIST_TITLE_MAX bytes without splitting a UTF-8
// sequence.
std::string shortenTaskListTitle(std::string title);

// Sets the title bar and the task-list title for the clip at `index`.
void updateClipTitles(MainWindow& window, const Clip& clip, std::uint32_t index);

}  // namespace stashpad
