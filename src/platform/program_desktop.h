// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window_system.h"

namespace stashpad {

// What a surface asks of the history: its entries that hold a text, its
// window, or that it be emptied.
struct HistoryQuery {
    enum class Kind : std::uint8_t { Entries, Window, Clear };
    Kind kind = Kind::Entries;
    std::string filter;          // Entries: the text the entries hold; empty: any
    std::uint32_t limit = 0;     // Entries: at most this many; 0: all
    bool nullSeparated = false;  // Entries: whole texts, NUL-terminated
};

// The history's answer to a query: the bytes the command line prints, the
// entries or, when it could not answer, the one line that says why.
struct HistoryAnswer {
    bool answered = true;
    std::string bytes;
};

// What only the desktop does for the program's commands: its windows, the
// clip list at the mouse pointer, the end of the run, the settings and the
// history it keeps beside the clips.
class ProgramDesktop {
public:
    virtual ~ProgramDesktop() = default;

    // The main window to the front, taking the focus, on the desktop the user
    // looks at; out of sight; or the one or the other as it is in front.
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual void toggleWindow() = 0;
    // `openList` opens the clip list and gives its window, which the desktop
    // places at the mouse pointer; the program that had the focus gets it
    // back when the list closes.
    virtual void pickAtPointer(const std::function<WindowHandle()>& openList) = 0;
    // Every dialog, box and menu ends as Cancel would, then the main window
    // closes as its Close does.
    virtual void closeProgram() = 0;
    virtual void openSettings() = 0;
    virtual void openHistoryWindow() = 0;
    // The entries, the history's window, or the history emptied; `done` gets
    // the answer, at once or later, on the program's thread.
    virtual void answerHistory(const HistoryQuery& query,
                               std::function<void(HistoryAnswer)> done) = 0;
};

}  // namespace stashpad
