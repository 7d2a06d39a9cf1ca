// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips/labels.h"

namespace stashpad {
namespace {

// Turns clips into the labels shown in the clip list, the title bar and the task list. A label is
// a number, one above the clip's index, followed by the clip's name or by one derived from its
// text byte by byte. List lines and the title bar add this mark for an empty clip. The task-list
// title goes without it and is cut to its byte limit.
constexpr std::string_view EMPTY_MARK = "(empty)";

bool isNameByte(CharClass c) {
    return c == CharClass::Letter || c == CharClass::Digit || c == CharClass::Punctuation;
}

// "(" number ") " label: the shared start of titles and list lines.
std::string numberedLabel(const Clip& clip, std::uint32_t index) {
    std::string line = "(";
    // Widened before the 1 is added, so that the highest 32-bit index cannot wrap to 0.
    line += std::to_string(static_cast<std::uint64_t>(index) + 1);
    line += ") ";
    line += clipDisplayName(clip);
    return line;
}

}  // namespace

CharClass classifyByte(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
        return CharClass::Letter;
    }
    if (byte >= '0' && byte <= '9') {
        return CharClass::Digit;
    }
    if (byte >= 33 && byte <= 126) {
        return CharClass::Punctuation;
    }
    if (byte == ' ' || (byte >= 9 && byte <= 13)) {
        return CharClass::WhiteSpace;
    }
    // Bytes from 128 up end here, so a derived name skips them at its start and stops at the first
    // one after that.
    return CharClass::None;
}

std::optional<std::string> deriveClipName(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && !isNameByte(classifyByte(text[start]))) {
        ++start;
    }
    if (start == text.size()) {
        return std::nullopt;
    }
    std::string name;
    for (std::size_t i = start; i < text.size(); ++i) {
        const std::size_t taken = name.size();
        const CharClass c = classifyByte(text[i]);
        // White space ends the name once 13 bytes are taken, otherwise it is cut at 21: "Meeting
        // notes for Monday" gives "Meeting notes".
        if (taken == DERIVED_NAME_MAX || (taken >= 13 && c == CharClass::WhiteSpace)) {
            break;
        }
        if (c == CharClass::None) {
            break;
        }
        name += text[i];
    }
    // A line break shows as a space before the LF.
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '\r' && name[i + 1] == '\n') {
            name[i] = ' ';
        }
    }
    return name;
}

std::string clipDisplayName(const Clip& clip) {
    // An absent text hides even a stored name; a present text of length 0 still shows it.
    if (!clip.text) {
        return {};
    }
    if (clip.name && !clip.name->empty()) {
        return *clip.name;
    }
    return deriveClipName(*clip.text).value_or(std::string());
}

std::string clipListLine(const Clip& clip, std::uint32_t index) {
    std::string line = numberedLabel(clip, index);
    if (isEmptyClip(clip)) {
        line += EMPTY_MARK;
    }
    return line;
}

std::string shortenTaskListTitle(std::string title) {
    if (title.size() <= TASK_LIST_TITLE_MAX) {
        return title;
    }
    std::size_t cut = TASK_LIST_TITLE_MAX;
    // Back up over continuation bytes to the lead byte of the sequence that
    // the cut would split, and cut before it.
    auto isContinuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(title[i]) & 0xC0) == 0x80;
    };
    // The title is longer than the limit here, so the byte at `cut` exists. If it starts a
    // character, the cut splits nothing.
    if (isContinuation(cut)) {
        std::size_t lead = cut;
        // Three steps back are enough, as a UTF-8 sequence has at most four bytes. For a
        // three-byte character at 62 to 64, the cut moves from 63 to 62.
        while (lead > 0 && cut - lead < 3 && isContinuation(lead)) {
            --lead;
        }
        // Without a lead byte in reach the bytes are no valid sequence, and the cut stays at the
        // limit.
        if (static_cast<unsigned char>(title[lead]) >= 0xC0) {
            cut = lead;
        }
    }
    title.resize(cut);
    return title;
}

void updateClipTitles(MainWindow& window, const Clip& clip, std::uint32_t index) {
    std::string title = "Stashpad: ";
    title += numberedLabel(clip, index);
    window.platform.windows.setTaskListTitle(window.handle, shortenTaskListTitle(title));
    if (isEmptyClip(clip)) {
        title += EMPTY_MARK;
    }
    window.platform.windows.setWindowTitle(window.handle, title);
}

}  // namespace stashpad
