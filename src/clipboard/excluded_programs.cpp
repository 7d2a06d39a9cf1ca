// SPDX-License-Identifier: GPL-3.0-or-later
#include "clipboard/excluded_programs.h"

#include <algorithm>

namespace stashpad {
namespace {

// Reads a comma-separated list of program names and tests a window's two class strings against it.
// Only the letters A to Z are folded, so other bytes must match exactly.
char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowered(x) == lowered(y);
           });
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// Takes one name off the front per round: " Foo , ,bar" gives "Foo" and "bar", in the case they
// were typed.
std::vector<std::string> parseExcludedPrograms(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        // Without a comma the name is the whole rest, and the emptied list ends the loop.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!name.empty() && isBlank(name.front())) {
            name.remove_prefix(1);
        }
        while (!name.empty() && isBlank(name.back())) {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            names.emplace_back(name);
        }
    }
    return names;
}

bool isExcludedProgram(const std::vector<std::string>& excluded, std::string_view instance,
                       std::string_view className) {
    return std::any_of(excluded.begin(), excluded.end(), [&](const std::string& name) {
        // An empty string stands for a missing one and must match nothing, even if the list held
        // an empty name.
        return (!instance.empty() && sameIgnoringCase(name, instance)) ||
               (!className.empty() && sameIgnoringCase(name, className));
    });
}

}  // namespace stashpad
