// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/paste_watch.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "x11/xcb_atoms.h"

namespace stashpad::x11 {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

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

// "instance\0class\0" split into its strings.
std::vector<std::string> classesOf(xcb_connection_t* conn, xcb_window_t window) {
    const std::string both = propertyOf(conn, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < both.size()) {
        const std::size_t nul = std::min(both.find('\0', start), both.size());
        if (nul > start) {
            out.push_back(lowered(std::string_view(both).substr(start, nul - start)));
        }
        start = nul + 1;
    }
    return out;
}

}  // namespace

PasteWatch::PasteWatch(xcb_connection_t* conn, std::vector<xcb_atom_t> textTargets)
    : conn_(conn), textTargets_(std::move(textTargets)) {
    clientLeader_ = internAtom(conn_, "WM_CLIENT_LEADER");
    mark_ = internAtom(conn_, "STASHPAD_PASTE");
}

void PasteWatch::setNotAPaste(std::string_view notAPaste) {
    notAPaste_.clear();
    while (!notAPaste.empty()) {
        const std::size_t comma = std::min(notAPaste.find(','), notAPaste.size());
        std::string_view one = notAPaste.substr(0, comma);
        while (!one.empty() && std::isspace(static_cast<unsigned char>(one.front())) != 0) {
            one.remove_prefix(1);
        }
        while (!one.empty() && std::isspace(static_cast<unsigned char>(one.back())) != 0) {
            one.remove_suffix(1);
        }
        if (!one.empty()) {
            notAPaste_.push_back(lowered(one));
        }
        notAPaste.remove_prefix(std::min(comma + 1, notAPaste.size()));
    }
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
    std::vector<std::string> classes = classesOf(conn_, requestor);
    if (classes.empty()) {
        // A program's helper windows name it through their client leader.
        const std::string leader = propertyOf(conn_, requestor, clientLeader_, XCB_ATOM_WINDOW, 32);
        xcb_window_t leaderWindow = XCB_NONE;
        if (leader.size() == sizeof leaderWindow) {
            std::memcpy(&leaderWindow, leader.data(), sizeof leaderWindow);
        }
        if (leaderWindow != XCB_NONE && leaderWindow != requestor) {
            classes = classesOf(conn_, leaderWindow);
        }
    }
    return std::any_of(classes.begin(), classes.end(), [this](const std::string& one) {
        return std::find(notAPaste_.begin(), notAPaste_.end(), one) != notAPaste_.end();
    });
}

}  // namespace stashpad::x11
