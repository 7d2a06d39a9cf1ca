// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace stashpad::x11 {

// A key with its modifiers: a keysym and a mask of XCB_MOD_MASK_SHIFT,
// _CONTROL, _1 (Alt), _4 (Super). The lock modifiers never count.
struct KeyChord {
    xcb_keysym_t keysym = 0;
    std::uint16_t modifiers = 0;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// A chord the user pressed: its index in the grabbed list, and the server's
// time of the press.
struct ChordPress {
    std::size_t chord = 0;
    xcb_timestamp_t time = 0;
};

// What became of the chords of one grab, by index. A chord listed here is not
// grabbed at all, in no lock-modifier variant.
struct GrabReport {
    std::vector<std::size_t> taken;      // another program holds it (BadAccess)
    std::vector<std::size_t> untypable;  // no key of this keyboard gives the keysym
};

// What one event means to the grabs.
struct KeyEventOutcome {
    std::optional<ChordPress> pressed;
    // The keyboard's mapping changed and the chords were grabbed anew.
    std::optional<GrabReport> renewed;
};

// Desktop-wide key chords as passive key grabs on the root window: each chord
// is grabbed in its four lock-modifier variants (none, NumLock, CapsLock,
// both), so that it works whatever the lock keys' state. Chords another
// program holds are reported and left out, the others work. The grabs follow
// the keyboard mapping (MappingNotify, or XKB's new keyboard), and go with
// this object.
//
// The events come from the connection's owner, which passes each one to
// handleEvent: on a passive grab the server sends the press to the grabbing
// client, whatever window has the focus.
class GlobalKeys {
public:
    GlobalKeys(xcb_connection_t* connection, xcb_window_t root);
    ~GlobalKeys();

    GlobalKeys(const GlobalKeys&) = delete;
    GlobalKeys& operator=(const GlobalKeys&) = delete;

    // Grabs `chords`, replacing the chords grabbed before (none: every grab
    // goes). A chord with a keysym of 0 is off. A chord listed twice counts
    // once, at its first place.
    GrabReport grab(std::vector<KeyChord> chords);

    // Which chord `event` presses, if any: a KeyPress of a grabbed chord on
    // the root window, whatever the lock keys, and not the key's auto-repeat.
    // A change of the keyboard mapping renews the grabs.
    KeyEventOutcome handleEvent(const xcb_generic_event_t* event);

    // The modifier bit NumLock sets on this keyboard (0 when it has none).
    std::uint16_t numLockMask() const { return numLockMask_; }

private:
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers;  // the lock bits of its variant among them
        std::size_t chord;
        friend bool operator==(const Grab&, const Grab&) = default;
    };

    GrabReport grabChords();
    void releaseGrabs();
    void readModifierMapping();
    std::vector<std::uint16_t> lockVariants() const;
    std::optional<std::size_t> chordOf(xcb_keycode_t keycode, std::uint16_t state) const;

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_;
    std::uint8_t xkbEvent_ = 0;  // XKB's event code, 0 without the extension
    std::uint16_t numLockMask_ = 0;
    std::vector<KeyChord> chords_;
    std::vector<Grab> grabs_;  // granted, in every lock variant
    // For telling a press from its auto-repeat: keys down since their press,
    // and the last release (a repeat without XKB's detectable auto-repeat is
    // a release and a press at the same time).
    std::vector<xcb_keycode_t> down_;
    xcb_keycode_t lastReleased_ = 0;
    xcb_timestamp_t lastReleaseTime_ = 0;
};

}  // namespace stashpad::x11
