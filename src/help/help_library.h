#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace stashpad {

inline constexpr std::string_view HELP_LIBRARY_NAME = "Stashpad.hlp";
inline constexpr std::string_view HELP_WINDOW_TITLE = "Stashpad 3.3 Help";

struct HelpPanel {
    std::string title;
    std::string body;  // paragraphs separated by blank lines
};

using HelpLibrary = std::map<std::uint32_t, HelpPanel>;

// Reads a help library: "[panel N] Title" lines, each followed by its body;
// lines before the first panel that start with '#' are comments. Nothing
// when the text is not such a library or lacks a panel the program shows.
std::optional<HelpLibrary> parseHelpLibrary(std::string_view text);

}  // namespace stashpad
