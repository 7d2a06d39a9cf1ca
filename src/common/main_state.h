// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/shared_text.h"
#include "common/settings_record.h"
#include "platform/text_pane.h"
#include "platform/window_system.h"

namespace stashpad {

// Texts are bytes as the clipboard delivers them, lines separated by CR LF,
// never holding a NUL byte. An absent text and a present text of length 0 are
// different values, though most operations treat them alike. A text is one
// shared buffer that is never changed: copies of a clip share it.
using ClipText = SharedText;

inline constexpr std::uint32_t PERMANENT_CLIP_COUNT = 5;

enum class CaptureMode : std::uint8_t {
    Sliding = 0,
    Fixed = 1,
    Append = 2,
    Rotate = 3,
};

struct Clip {
    ClipText text;
    ClipText name;
};

// True when the clip's text is absent or of length 0.
inline bool isEmptyClip(const Clip& clip) {
    return !clip.text || clip.text->empty();
}

// The main window's instance data. What the program's later features keep
// (the saves' files, the recovery record's bookkeeping, the failures told,
// the pause of capture) are records of their own beside it, in MainWindow.
struct MainState {
    std::vector<Clip> clips;  // index 0 to 4 always exist once the clip file is loaded
    std::uint32_t activeIndex = 0;
    Settings settings{};
    bool button1Down = false;
    bool button2Down = false;
    bool chordSeen = false;
    bool popupPending = false;
    std::uint32_t publishRetries = 0;  // consecutive failed publishes, 0 when none pending
    bool paneChanged = false;          // a local cut or paste changed the pane text
    Color savedBackColor = 0;          // read-only background while in edit mode
    bool initDone = false;
    WindowHandle previousViewer = NO_WINDOW;
    WindowHandle paneMenu = NO_WINDOW;
    bool ignoreNextChange = false;  // the next change notice is our own write
    ClipText localBuffer;
    ClipText undoText;  // last destroyed or erased non-empty text
};

inline std::uint32_t clipCount(const MainState& state) {
    return static_cast<std::uint32_t>(state.clips.size());
}

inline Clip& activeClip(MainState& state) {
    return state.clips[state.activeIndex];
}
inline const Clip& activeClip(const MainState& state) {
    return state.clips[state.activeIndex];
}

}  // namespace stashpad
