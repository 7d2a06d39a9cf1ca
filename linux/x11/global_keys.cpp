// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/global_keys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace stashpad::x11 {
namespace {

constexpr xcb_keysym_t KEYSYM_NUM_LOCK = 0xff7f;
// The modifier bits of a key event's state; above them are the buttons and
// XKB's group.
constexpr std::uint16_t MODIFIER_BITS = 0xff;
// XKB's events share one event code; the second byte tells them apart.
constexpr std::uint8_t XKB_NEW_KEYBOARD_NOTIFY = 0;

// Returns 0 when the server lacks the extension; handleEvent takes that as having no such events.
std::uint8_t xkbEventCode(xcb_connection_t* connection) {
    static constexpr char NAME[] = "XKEYBOARD";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof NAME - 1, NAME), nullptr);
    const std::uint8_t code = reply != nullptr && reply->present ? reply->first_event : 0;
    std::free(reply);
    return code;
}

// The keycodes that give `keysym`, each with the Shift it needs: a keysym
// found only in a key's shifted column is typed with Shift.
std::vector<std::pair<xcb_keycode_t, std::uint16_t>> keysOf(xcb_key_symbols_t* symbols,
                                                            KeyChord chord) {
    std::vector<std::pair<xcb_keycode_t, std::uint16_t>> keys;
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols, chord.keysym);
    for (const xcb_keycode_t* code = keycodes; code != nullptr && *code != XCB_NO_SYMBOL; ++code) {
        std::uint16_t modifiers = chord.modifiers;
        // On a US keyboard "exclam" is only in the shifted column of the 1 key, so Ctrl with it,
        // 0x04, is grabbed as 0x05, the state the server reports when it is typed.
        if (xcb_key_symbols_get_keysym(symbols, *code, 0) != chord.keysym &&
            xcb_key_symbols_get_keysym(symbols, *code, 1) == chord.keysym) {
            modifiers |= XCB_MOD_MASK_SHIFT;
        }
        const std::pair key{*code, modifiers};
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            keys.push_back(key);
        }
    }
    std::free(keycodes);
    return keys;
}

}  // namespace

// The connection is borrowed and has to outlive this object, whose destructor still sends requests
// on it.
GlobalKeys::GlobalKeys(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection),
      root_(root),
      symbols_(xcb_key_symbols_alloc(connection)),
      xkbEvent_(xkbEventCode(connection)) {
    readModifierMapping();
}

GlobalKeys::~GlobalKeys() {
    releaseGrabs();
    // xcb only queues the ungrabs; the flush sends them.
    xcb_flush(connection_);
    xcb_key_symbols_free(symbols_);
}

// Replaces the whole set: chords missing from the new vector are released, and an empty vector
// releases everything.
GrabReport GlobalKeys::grab(std::vector<KeyChord> chords) {
    chords_ = std::move(chords);
    down_.clear();
    return grabChords();
}

KeyEventOutcome GlobalKeys::handleEvent(const xcb_generic_event_t* event) {
    KeyEventOutcome outcome;
    // The top bit marks events sent by another client and is not part of the type.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (press->event != root_) {
            return outcome;
        }
        const std::optional<std::size_t> chord = chordOf(press->detail, press->state);
        if (!chord) {
            return outcome;
        }
        const bool wasDown = std::find(down_.begin(), down_.end(), press->detail) != down_.end();
        // Auto-repeat comes in two forms. Either presses repeat without a release, which down_
        // catches, or each repeat is a release and a press with the same time. A release and a
        // press both at 1500 are a repeat; a release at 1600 and a press at 1800 are a new press.
        const bool repeatAfterRelease =
            press->detail == lastReleased_ && press->time == lastReleaseTime_;
        // Also done for a repeat, since the release before it took the key out of down_.
        if (!wasDown) {
            down_.push_back(press->detail);
        }
        if (!wasDown && !repeatAfterRelease) {
            outcome.pressed = ChordPress{*chord, press->time};
        }
    } else if (type == XCB_KEY_RELEASE) {
        const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
        if (release->event == root_) {
            // Matched by keycode alone: the user may let go of Ctrl before the key, and the state
            // then fits no grab.
            std::erase(down_, release->detail);
            lastReleased_ = release->detail;
            lastReleaseTime_ = release->time;
        }
    } else if (type == XCB_MAPPING_NOTIFY) {
        auto* mapping = const_cast<xcb_mapping_notify_event_t*>(
            reinterpret_cast<const xcb_mapping_notify_event_t*>(event));
        // The remaining kind of mapping, that of the pointer buttons, does not affect keys.
        if (mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER) {
            xcb_refresh_keyboard_mapping(symbols_, mapping);
            readModifierMapping();
            outcome.renewed = grabChords();
        }
    } else if (xkbEvent_ != 0 && type == xkbEvent_ &&
               reinterpret_cast<const std::uint8_t*>(event)[1] == XKB_NEW_KEYBOARD_NOTIFY) {
        // A new keyboard brings no core MappingNotify to a client that uses
        // XKB: read the whole mapping again.
        xcb_key_symbols_free(symbols_);
        // Has to come before readModifierMapping, which looks NumLock up in these symbols.
        symbols_ = xcb_key_symbols_alloc(connection_);
        readModifierMapping();
        outcome.renewed = grabChords();
    }
    return outcome;
}

GrabReport GlobalKeys::grabChords() {
    GrabReport report;
    std::vector<Grab> wanted;
    const std::vector<std::uint16_t> variants = lockVariants();
    for (std::size_t i = 0; i < chords_.size(); ++i) {
        const KeyChord chord = chords_[i];
        const auto earlier = chords_.begin() + static_cast<std::ptrdiff_t>(i);
        if (chord.keysym == 0 || std::find(chords_.begin(), earlier, chord) != earlier) {
            continue;
        }
        const auto keys = keysOf(symbols_, chord);
        if (keys.empty()) {
            report.untypable.push_back(i);
        }
        for (const auto& [keycode, modifiers] : keys) {
            for (const std::uint16_t locks : variants) {
                wanted.push_back({keycode, static_cast<std::uint16_t>(modifiers | locks), i});
            }
        }
    }
    // What is held and still wanted stays held: a renewal leaves no moment
    // in which a key the mapping did not change is free.
    std::vector<Grab> held;
    for (const Grab& grab : grabs_) {
        if (std::find(wanted.begin(), wanted.end(), grab) != wanted.end()) {
            held.push_back(grab);
        } else {
            xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers);
        }
    }
    struct Request {
        Grab grab;
        xcb_void_cookie_t cookie;
    };
    std::vector<Request> requests;
    for (const Grab& grab : wanted) {
        if (std::find(held.begin(), held.end(), grab) == held.end()) {
            requests.push_back(
                {grab, xcb_grab_key_checked(connection_, 0, root_, grab.modifiers, grab.keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    // One round trip answers all the checks.
    for (const Request& request : requests) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, request.cookie)) {
            // BadAccess: another client holds the key. The server refuses
            // nothing else of a valid grab, so every refusal counts as that.
            if (std::find(report.taken.begin(), report.taken.end(), request.grab.chord) ==
                report.taken.end()) {
                report.taken.push_back(request.grab.chord);
            }
            std::free(error);
        } else {
            held.push_back(request.grab);
        }
    }
    // A chord is grabbed in every variant or not at all: with some variants
    // held by another program it would work only with some lock keys on.
    std::sort(report.taken.begin(), report.taken.end());
    const auto isTaken = [&report](const Grab& grab) {
        return std::binary_search(report.taken.begin(), report.taken.end(), grab.chord);
    };
    for (const Grab& grab : held) {
        if (isTaken(grab)) {
            xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers);
        }
    }
    std::erase_if(held, isTaken);
    grabs_ = std::move(held);
    // A round trip: the keys let go are free for other programs by the time
    // this returns, also when nothing new was grabbed.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return report;
}

// Only queues the requests; the destructor flushes them. chords_ is not changed.
void GlobalKeys::releaseGrabs() {
    for (const Grab& grab : grabs_) {
        xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers);
    }
    grabs_.clear();
    down_.clear();
}

// Finds the modifier bit that NumLock sits on, as it differs between keyboards. The mask stays 0
// when no key gives NumLock or the server does not answer.
void GlobalKeys::readModifierMapping() {
    numLockMask_ = 0;
    xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols_, KEYSYM_NUM_LOCK);
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (reply != nullptr && numLock != nullptr) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int k = 0; k < perModifier; ++k) {
                // The table holds eight rows of perModifier codes, with 0 for unused places. With
                // four codes a row, NumLock at index 16 is in row 4, which gives 0x10, Mod2.
                const xcb_keycode_t code = codes[modifier * perModifier + k];
                for (const xcb_keycode_t* n = numLock; code != 0 && *n != XCB_NO_SYMBOL; ++n) {
                    if (*n == code) {
                        numLockMask_ |= static_cast<std::uint16_t>(1u << modifier);
                    }
                }
            }
        }
    }
    // NumLock on Lock itself would make the variants ambiguous.
    numLockMask_ &= static_cast<std::uint16_t>(~XCB_MOD_MASK_LOCK);
    std::free(reply);
    std::free(numLock);
}

// Without a NumLock modifier there are two variants, otherwise four: neither lock, CapsLock,
// NumLock and both.
std::vector<std::uint16_t> GlobalKeys::lockVariants() const {
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLockMask_ != 0) {
        variants.push_back(numLockMask_);
        variants.push_back(static_cast<std::uint16_t>(numLockMask_ | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

// Compares with the granted grabs, lock bits included. A state of 0x201c, with a second layout
// active, is cut to 0x1c and matches Ctrl+Alt with NumLock on Mod2.
std::optional<std::size_t> GlobalKeys::chordOf(xcb_keycode_t keycode, std::uint16_t state) const {
    const std::uint16_t modifiers = state & MODIFIER_BITS;
    for (const Grab& grab : grabs_) {
        if (grab.keycode == keycode && grab.modifiers == modifiers) {
            return grab.chord;
        }
    }
    return std::nullopt;
}

}  // namespace stashpad::x11
