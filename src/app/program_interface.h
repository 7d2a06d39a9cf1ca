// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program as its surfaces see it (the tray, the desktop-wide shortcuts,
// the history window and the command line): what it holds, and the commands
// it takes, each with its result or the reason it was refused.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/main_state.h"
#include "platform/program_desktop.h"

namespace stashpad {

// Which clip a command acts on: the active one, a number from 1, a name, or
// a step from the active one.
struct ClipChoice {
    enum class Kind : std::uint8_t { Active, Number, Name, Next, Previous };
    Kind kind = Kind::Active;
    std::uint32_t number = 0;  // Number: 1 is the first clip
    std::string name;          // Name

    static ClipChoice active() { return {}; }
    static ClipChoice numbered(std::uint32_t number) { return {Kind::Number, number, {}}; }
};

// Why a command was refused.
enum class CommandError : std::uint8_t {
    None,
    NotReady,       // start-up is not over
    NoSuchClip,     // no clip has that number or name
    NotOneClip,     // a step where one clip was asked for
    PermanentClip,  // the first five clips are never destroyed
    NameOfDigits,   // a word of digits is a clip's number, not a name
    NoText,         // the command takes a text, and none came
    NulInText,      // no clip can hold a NUL byte
    NothingToUndo,
    SaveFailed,
};

// A command's result: its value, or the error and the sentence that tells it
// (without the program's name).
template <typename T = std::monostate>
struct CommandResult {
    CommandError error = CommandError::None;
    std::string message;
    T value{};

    bool ok() const { return error == CommandError::None; }
};
using Done = CommandResult<>;

// A clip as the surfaces list it.
struct ClipEntry {
    std::uint32_t number = 0;  // from 1
    std::string label;         // the clip list's line, "(4) notes", on one line
    bool active = false;
};

struct ProgramStatus {
    bool ready = false;  // start-up is over: the commands are taken
    CaptureMode mode = CaptureMode::Sliding;
    bool paused = false;
    std::uint32_t activeNumber = 0;  // from 1
    std::uint32_t clipCount = 0;
    std::string clipboard;  // which system clipboard the program uses
};

struct ProgramSnapshot {
    ProgramStatus status;
    std::vector<ClipEntry> clips;
};

class ProgramInterface {
public:
    using WatchId = std::size_t;

    virtual ~ProgramInterface() = default;

    virtual ProgramStatus status() const = 0;
    // The status and the clips, the first `clipsUpTo` and the active one.
    virtual ProgramSnapshot snapshot(std::size_t clipsUpTo = SIZE_MAX) const = 0;
    // `changed` runs after anything that may have changed the snapshot, until
    // unwatch() with the id returned.
    virtual WatchId watch(std::function<void()> changed) = 0;
    virtual void unwatch(WatchId id) = 0;

    // A clip's text (CR LF line ends; absent for an absent text).
    virtual CommandResult<std::optional<std::string>> clipText(const ClipChoice& clip) = 0;
    // As the keys and the clip list select.
    virtual Done select(const ClipChoice& clip) = 0;
    // A clip's text as a pane edit stores it (CR LF line ends).
    virtual Done setText(const ClipChoice& clip, const std::optional<std::string>& text) = 0;
    // A new clip, active, of `text` or a copy of the active clip, named
    // `name` (none: its default name), without the name dialog. Its number.
    virtual CommandResult<std::uint32_t> create(std::optional<std::string> text,
                                                const std::optional<std::string>& name) = 0;
    // Gives a clip a name; none takes it back, as the dialog's "Default".
    virtual Done rename(const ClipChoice& clip, const std::optional<std::string>& name) = 0;
    // As the Services menu's Erase, Destroy and Undo.
    virtual Done erase(const ClipChoice& clip) = 0;
    virtual Done destroy(const ClipChoice& clip) = 0;
    virtual Done undo() = 0;
    // As from the menu: no beep.
    virtual Done setMode(CaptureMode mode) = 0;
    // The mode after the present one; the mode it set.
    virtual CommandResult<CaptureMode> nextMode() = 0;
    virtual Done setPaused(bool paused) = 0;
    // "Save Clipboards > Now". Its value says where a save to a file of this
    // instance's own went; empty otherwise.
    virtual CommandResult<std::string> save() = 0;

    // The desktop's part.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void toggle() = 0;
    // The clip list at the mouse pointer.
    virtual void pick() = 0;
    // Closes as the window's Close does, once every dialog ended as Cancel.
    virtual void quit() = 0;
    virtual void openSettings() = 0;
    virtual void openHistoryWindow() = 0;
    // The history's entries, or the history emptied; `done` gets the answer
    // at once or later.
    virtual void queryHistory(const HistoryQuery& query,
                              std::function<void(HistoryAnswer)> done) = 0;
    // A text the user chose in the history goes on the clipboard, the clips
    // unchanged, or into the active clip as a Fixed capture puts it there.
    virtual void useHistoryText(std::shared_ptr<const std::string> text, bool intoActiveClip) = 0;
};

}  // namespace stashpad
