// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stashpad {

inline constexpr std::string_view HELP_LIBRARY_NAME = "Stashpad.hlp";
inline constexpr std::string_view HELP_WINDOW_TITLE = "Stashpad 3.3 Help";

struct HelpPanel {
    std::string title;
    std::string body;  // paragraphs separated by blank lines
};

using HelpLibrary = std::map<std::uint32_t, HelpPanel>;

// One block of a panel's body as the help window lays it out: its lines
// joined into one text, which flows to the width of the window.
struct HelpBlock {
    enum class Kind { Paragraph, ListItem };
    Kind kind;
    std::string text;
};

// The blocks of a body. Blank lines end a block; a line that starts with
// "- " starts a list item, and the indented lines after it continue it; any
// other line continues the paragraph, or starts one after a list item.
std::vector<HelpBlock> helpBlocks(std::string_view body);

// The panel that a list item leads to: the one whose title the item starts
// with, followed by ':', '.' or nothing ("Mode menu: Sliding, ..."). The
// longest such title wins; nothing when no title fits.
struct HelpTopic {
    std::uint32_t panel;
    std::size_t titleLength;
};
std::optional<HelpTopic> helpTopicOf(const HelpLibrary& library, std::string_view item);

// A part of a list item that leads to a panel: `length` bytes at `offset`.
struct HelpLink {
    std::uint32_t panel;
    std::size_t offset;
    std::size_t length;
    friend bool operator==(const HelpLink&, const HelpLink&) = default;
};

// The links of a list item that starts with a panel's title (helpTopicOf):
// that title, then, after the ':' that follows it, every title that begins
// the text or a part after ", " and ends at ',', '.', ';' or the item's end
// ("Mode menu: Sliding mode, Fixed mode"). The longest title wins. None for
// an item that starts with no title.
std::vector<HelpLink> helpLinksOf(const HelpLibrary& library, std::string_view item);

// Reads a help library: "[panel N] Title" lines, each followed by its body;
// lines before the first panel that start with '#' are comments. Nothing
// when the text is not such a library or lacks a panel the program shows.
std::optional<HelpLibrary> parseHelpLibrary(std::string_view text);

}  // namespace stashpad
