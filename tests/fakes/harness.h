// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "fakes/fakes.h"

namespace stashpad::fakes {

inline constexpr WindowHandle MAIN_WINDOW = 0x100;
inline constexpr WindowHandle OTHER_PROGRAM = 0x900;

// Every fake of the desktop, bundled as the program's Platform.
struct FakeDesktop {
    FakeClock clock;
    FakeWindowSystem windows;
    FakeClipboard clipboard{windows};
    FakeTimers timers{clock, windows};
    FakeSounds sounds{clock};
    FakeDialogs dialogs;
    FakeTextPane pane;
    FakeFiles files;
    FakeProfileStore profile{files.directories};
    Platform platform{windows, clipboard, timers, sounds, dialogs, profile, files, clock};
};

// A main window wired to the fakes, with five empty clips, start-up finished
// and the program registered as clipboard viewer.
struct AppHarness : FakeDesktop {
    AppHarness() {
        windows.procs[MAIN_WINDOW] = [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return mainWindowProc(window, msg, p1, p2).value_or(0);
        };
        state().clips.resize(PERMANENT_CLIP_COUNT);
        state().settings.size = sizeof(Settings);
        state().initDone = true;
        clipboard.viewer = MAIN_WINDOW;
    }

    MainState& state() { return *window.state; }

    // Replaces the list by clips with these texts (nullopt: absent text).
    void setTexts(std::initializer_list<std::optional<std::string>> texts) {
        state().clips.clear();
        for (const auto& t : texts) {
            state().clips.push_back(Clip{t, std::nullopt});
        }
    }

    void setMode(CaptureMode mode) { state().settings.mode = static_cast<std::uint8_t>(mode); }

    // Another program copies `text`; the posted notice is then processed.
    void copy(std::optional<std::string> text) {
        clipboard.copyFromOtherProgram(std::move(text));
        windows.pump();
    }

    MsgResult command(std::uint32_t id, std::uint32_t source = CMDSRC_ACCELERATOR) {
        return windows.sendMessage(MAIN_WINDOW, MSG_COMMAND, id, source);
    }

    MainWindow window{MAIN_WINDOW, platform, &pane, std::make_unique<MainState>()};
};

}  // namespace stashpad::fakes
