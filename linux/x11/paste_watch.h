// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stashpad::x11 {

// Tells the pastes among the requests another program makes of a text the
// program owns: a conversion to a text form, not the target list, the time
// or a hint; the two forms one paste asks for, by the same window within
// REPEAT_WINDOW, count once; and clipboard managers reading the clipboard
// (their window's class on the "not a paste" list) do not paste.
class PasteWatch {
public:
    static constexpr std::chrono::milliseconds REPEAT_WINDOW{300};
    using Clock = std::chrono::steady_clock;

    // `conn` asks for atom names and window classes; `textTargets` are the
    // text forms known by atom, besides which any "text/plain…" counts.
    PasteWatch(xcb_connection_t* conn, std::vector<xcb_atom_t> textTargets);

    // `notAPaste`: classes, comma-separated, matched in any case against
    // either string of the requestor's WM_CLASS (or its client leader's).
    void setNotAPaste(std::string_view notAPaste);

    enum class Seen {
        NotAPaste,
        Paste,      // a new one
        SamePaste,  // another form of the paste before: it gets that text
    };
    // What a request of the program's text is. A window counted as pasting
    // is marked with a property: a new window given the same id by the
    // server is a new requestor.
    Seen classify(xcb_window_t requestor, xcb_atom_t target, Clock::time_point now = Clock::now());

private:
    bool isTextTarget(xcb_atom_t target);
    bool isNotAPaste(xcb_window_t requestor);
    bool isMarked(xcb_window_t requestor);

    xcb_connection_t* conn_;
    std::vector<xcb_atom_t> textTargets_;
    xcb_atom_t clientLeader_ = XCB_NONE;
    xcb_atom_t mark_ = XCB_NONE;
    std::uint32_t pastes_ = 0;            // counted so far: the mark's value
    std::vector<std::string> notAPaste_;  // program classes, any case
    std::unordered_map<xcb_atom_t, bool> textByName_;
    xcb_window_t lastRequestor_ = XCB_NONE;
    Clock::time_point lastPaste_{};
};

}  // namespace stashpad::x11
