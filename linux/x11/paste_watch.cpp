// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/paste_watch.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "clipboard/excluded_programs.h"
#include "x11/owner_class.h"
#include "x11/xcb_atoms.h"

namespace stashpad::x11 {
namespace {

std::string propertyOf(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t name,
                       xcb_atom_t type, std::uint8_t format) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, name, type, 0, 64), nullptr);
    std::string value;
    if (reply != nullptr && reply->format == format) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return value;
}

}  // namespace

PasteWatch::PasteWatch(xcb_connection_t* conn, std::vector<xcb_atom_t> textTargets)
    : conn_(conn), textTargets_(std::move(textTargets)) {
    clientLeader_ = internAtom(conn_, "WM_CLIENT_LEADER");
    mark_ = internAtom(conn_, "STASHPAD_PASTE");
}

void PasteWatch::setNotAPaste(std::string_view notAPaste) {
    notAPaste_ = parseExcludedPrograms(notAPaste);
}

PasteWatch::Seen PasteWatch::classify(xcb_window_t requestor, xcb_atom_t target,
                                      Clock::time_point now) {
    if (!isTextTarget(target)) {
        return Seen::NotAPaste;
    }
    if (requestor == lastRequestor_ && now - lastPaste_ < REPEAT_WINDOW && isMarked(requestor)) {
        return Seen::SamePaste;
    }
    if (isNotAPaste(requestor)) {
        return Seen::NotAPaste;
    }
    lastRequestor_ = requestor;
    lastPaste_ = now;
    ++pastes_;
    // Unchecked: a window already gone only makes an error event, ignored.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, mark_, XCB_ATOM_CARDINAL, 32, 1,
                        &pastes_);
    xcb_flush(conn_);
    return Seen::Paste;
}

bool PasteWatch::isMarked(xcb_window_t requestor) {
    const std::string mark = propertyOf(conn_, requestor, mark_, XCB_ATOM_CARDINAL, 32);
    std::uint32_t value = 0;
    if (mark.size() != sizeof value) {
        return false;
    }
    std::memcpy(&value, mark.data(), sizeof value);
    return value == pastes_;
}

bool PasteWatch::isTextTarget(xcb_atom_t target) {
    if (std::find(textTargets_.begin(), textTargets_.end(), target) != textTargets_.end()) {
        return true;
    }
    if (const auto known = textByName_.find(target); known != textByName_.end()) {
        return known->second;
    }
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, target), nullptr);
    bool text = false;
    if (reply != nullptr) {
        const std::string_view name(xcb_get_atom_name_name(reply),
                                    static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
        text = name.starts_with("text/plain");
    }
    std::free(reply);
    textByName_.emplace(target, text);
    return text;
}

bool PasteWatch::isNotAPaste(xcb_window_t requestor) {
    if (notAPaste_.empty()) {
        return false;
    }
    // A program's helper windows name it through their client leader.
    const OwnerClass owner = readWindowClass(conn_, requestor, clientLeader_);
    return isExcludedProgram(notAPaste_, owner.instance, owner.className);
}

}  // namespace stashpad::x11
