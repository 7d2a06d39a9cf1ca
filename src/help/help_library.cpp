// SPDX-License-Identifier: GPL-3.0-or-later
#include "help/help_library.h"

#include <charconv>

#include "help_tables.h"

namespace stashpad {
namespace {

constexpr std::string_view PANEL_START = "[panel ";

// "[panel N] Title" gives N and the title.
std::optional<std::pair<std::uint32_t, std::string>> panelHeader(std::string_view line) {
    // "[panel 12] Keys" gives 12 and "Keys". A line with no digits after the start, a number too
    // large for 32 bits or no ']' right after the number is no header, and parseHelpLibrary then
    // treats it as ordinary text.
    if (!line.starts_with(PANEL_START)) {
        return std::nullopt;
    }
    line.remove_prefix(PANEL_START.size());
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    // The test for the end of the line must come before *end is read, since a line such as "[panel
    // 12" stops right after its digits.
    if (error != std::errc() || end == line.data() || end == line.data() + line.size() ||
        *end != ']') {
        return std::nullopt;
    }
    std::string_view title = line.substr(static_cast<std::size_t>(end - line.data()) + 1);
    while (!title.empty() && title.front() == ' ') {
        title.remove_prefix(1);
    }
    return std::pair{number, std::string(title)};
}

// Spaces are removed only at the end; at the start only newlines go, so the first line keeps its
// indentation, which helpBlocks may need.
void trimBlankLines(std::string& body) {
    while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) {
        body.pop_back();
    }
    const std::size_t first = body.find_first_not_of('\n');
    body.erase(0, first == std::string::npos ? body.size() : first);
}

bool isIndented(std::string_view line) {
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<HelpBlock> helpBlocks(std::string_view body) {
    std::vector<HelpBlock> blocks;
    bool open = false;  // the last block takes further lines
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string_view text = trimmed(line);
        if (text.empty()) {
            open = false;
            continue;
        }
        const bool item = line.starts_with("- ");
        // `open` is tested first because it is true only after a block was added, which makes
        // blocks.back() valid. The raw line is checked for indentation, as `text` has lost it: "-
        // Copy" and then "  the text" make one item "Copy the text", while an unindented "the
        // text" starts a paragraph.
        const bool continues =
            open && !item && (blocks.back().kind == HelpBlock::Kind::Paragraph || isIndented(line));
        if (continues) {
            blocks.back().text += ' ';
            blocks.back().text += text;
            continue;
        }
        blocks.push_back({item ? HelpBlock::Kind::ListItem : HelpBlock::Kind::Paragraph,
                          std::string(item ? trimmed(line.substr(2)) : text)});
        open = true;
    }
    return blocks;
}

std::optional<HelpTopic> helpTopicOf(const HelpLibrary& library, std::string_view item) {
    std::optional<HelpTopic> best;
    for (const auto& [number, panel] : library) {
        const std::string_view title = panel.title;
        if (title.empty() || !item.starts_with(title)) {
            continue;
        }
        const std::string_view rest = item.substr(title.size());
        // For "Mode menu: Sliding", a title "Mode" leaves " menu: Sliding" and is refused, while
        // "Mode menu" leaves ": Sliding" and fits.
        if (!rest.empty() && rest.front() != ':' && rest.front() != '.') {
            continue;
        }
        // The map runs in ascending panel numbers and the comparison is strict, so of two panels
        // with the same title the lower number wins.
        if (!best || title.size() > best->titleLength) {
            best = HelpTopic{number, title.size()};
        }
    }
    return best;
}

std::vector<HelpLink> helpLinksOf(const HelpLibrary& library, std::string_view item) {
    const std::optional<HelpTopic> topic = helpTopicOf(library, item);
    if (!topic) {
        return {};
    }
    std::vector<HelpLink> links{{topic->panel, 0, topic->titleLength}};
    std::size_t at = topic->titleLength;
    // A title that ends the item or is followed by '.' gives just its own link.
    if (at >= item.size() || item[at] != ':') {
        return links;
    }
    constexpr std::string_view ENDS = ",.;";
    // In "Mode menu: Sliding mode, Fixed mode" the first link covers 0 to 9. The search goes on at
    // 11, finds "Sliding mode" (12 bytes, ending at the ',' at 23), moves to 25 and finds "Fixed
    // mode", which ends at 35, the item's size.
    for (++at; at < item.size();) {
        while (at < item.size() && item[at] == ' ') {
            ++at;
        }
        std::optional<HelpLink> longest;
        for (const auto& [number, panel] : library) {
            const std::string_view title = panel.title;
            const std::size_t end = at + title.size();
            if (!title.empty() && item.substr(at).starts_with(title) &&
                (end == item.size() || ENDS.find(item[end]) != std::string_view::npos) &&
                (!longest || title.size() > longest->length)) {
                longest = HelpLink{number, at, title.size()};
            }
        }
        if (longest) {
            links.push_back(*longest);
            at += longest->length;
        }
        // The search starts behind the title just found, so a ", " inside that title does not
        // split it. A part that matches no title is skipped without a link.
        const std::size_t next = item.find(", ", at);
        if (next == std::string_view::npos) {
            break;
        }
        at = next + 2;
    }
    return links;
}

std::optional<HelpLibrary> parseHelpLibrary(std::string_view text) {
    HelpLibrary library;
    HelpPanel* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (const auto header = panelHeader(line)) {
            // References into a std::map survive later insertions, so `current` stays valid. A
            // panel number that comes twice takes the later title, and its further lines are added
            // to the body it already has.
            current = &library[header->first];
            current->title = header->second;
            continue;
        }
        if (!current) {
            // '#' marks a comment only up to the first header; after it, such a line is part of
            // the body.
            if (!line.empty() && line.front() != '#') {
                return std::nullopt;  // text before the first panel
            }
            continue;
        }
        current->body.append(line);
        current->body.push_back('\n');
    }
    for (auto& [number, panel] : library) {
        trimBlankLines(panel.body);
    }
    // One missing panel rejects the whole library, so a number added to HELP_PANELS needs its
    // panel in the text as well.
    for (std::uint32_t panel : HELP_PANELS) {
        if (library.count(panel) == 0) {
            return std::nullopt;
        }
    }
    return library;
}

}  // namespace stashpad
