#pragma once

// In-memory stand-ins for the desktop, shared by the unit tests and the
// benchmarks. They record what the program asked of them, so tests can check
// titles, sounds, clipboard writes and messages.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/sounds.h"
#include "platform/text_pane.h"
#include "platform/timers.h"
#include "platform/window_system.h"

namespace stashpad::fakes {

struct FakeClock {
    std::uint64_t nowMs = 0;
};

struct Message {
    WindowHandle window;
    std::uint32_t msg;
    MsgParam p1;
    MsgParam p2;
};

class FakeWindowSystem : public WindowSystem {
public:
    using Proc = std::function<MsgResult(std::uint32_t, MsgParam, MsgParam)>;

    void postMessage(WindowHandle window, std::uint32_t msg, MsgParam p1, MsgParam p2) override;
    MsgResult sendMessage(WindowHandle window, std::uint32_t msg, MsgParam p1,
                          MsgParam p2) override;
    void setWindowTitle(WindowHandle window, std::string_view title) override;
    void setTaskListTitle(WindowHandle window, std::string_view title) override;
    bool isDescendant(WindowHandle window, WindowHandle ancestor) override;

    // Delivers queued messages, including those posted while delivering.
    void pump();
    void addDescendant(WindowHandle window, WindowHandle ancestor);
    // Posted and sent messages addressed to `window`.
    std::vector<Message> postedTo(WindowHandle window) const;
    std::vector<Message> sentTo(WindowHandle window) const;

    std::map<WindowHandle, Proc> procs;
    std::deque<Message> queue;
    std::vector<Message> posted;
    std::vector<Message> sent;
    std::map<WindowHandle, std::string> windowTitles;
    std::map<WindowHandle, std::string> taskListTitles;
    std::vector<std::string> titleHistory;  // every title-bar text set, in order

private:
    std::set<std::pair<WindowHandle, WindowHandle>> descendants_;
};

class FakeClipboard : public SystemClipboard {
public:
    explicit FakeClipboard(FakeWindowSystem& windows) : windows_(windows) {}

    bool open(WindowHandle window) override;
    void close(WindowHandle window) override;
    std::optional<std::string_view> readText() override;
    void writeText(std::string text) override;
    WindowHandle queryViewer() override;
    void setViewer(WindowHandle window) override;

    // Another program copies: the text changes and the viewer is notified.
    void copyFromOtherProgram(std::optional<std::string> newText);
    // Another program makes itself viewer, without telling anyone.
    void takeViewerRole(WindowHandle other) { viewer = other; }

    std::optional<std::string> text;
    WindowHandle viewer = NO_WINDOW;
    int busyOpens = 0;  // the next this many opens fail
    int failedOpens = 0;
    int misuse = 0;  // accesses and closes without an open
    std::vector<std::string> writes;

private:
    void notifyViewer();

    FakeWindowSystem& windows_;
    int openDepth_ = 0;
};

class FakeTimers : public Timers {
public:
    FakeTimers(FakeClock& clock, FakeWindowSystem& windows) : clock_(clock), windows_(windows) {}

    void startTimer(WindowHandle window, std::uint32_t id, std::uint32_t periodMs) override;
    void stopTimer(WindowHandle window, std::uint32_t id) override;

    bool isRunning(WindowHandle window, std::uint32_t id) const;
    // Moves time on, delivering every tick that falls due on the way.
    void advance(std::uint64_t ms);

    int starts = 0;

private:
    struct Timer {
        std::uint32_t periodMs;
        std::uint64_t dueMs;
    };
    FakeClock& clock_;
    FakeWindowSystem& windows_;
    std::map<std::pair<WindowHandle, std::uint32_t>, Timer> running_;
};

class FakeSounds : public Sounds {
public:
    enum class Kind { Note, Error, Tone };
    struct Event {
        Kind kind;
        std::uint32_t frequencyHz;
        std::uint32_t durationMs;
        std::uint64_t atMs;
    };

    explicit FakeSounds(FakeClock& clock) : clock_(clock) {}

    void noteBeep() override;
    void errorBeep() override;
    void tone(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

    int count(Kind kind) const;

    std::vector<Event> events;

private:
    FakeClock& clock_;
};

class FakeDialogs : public Dialogs {
public:
    MsgResult runModalDialog(WindowHandle owner, std::uint32_t templateId) override;

    std::vector<std::pair<WindowHandle, std::uint32_t>> opened;
    // Runs inside the modal dialog, if set: what the user does there.
    std::function<MsgResult(WindowHandle, std::uint32_t)> onRun;
};

class FakeTextPane : public TextPane {
public:
    void setVisible(bool visible) override;
    std::size_t textLength() const override { return text.size(); }
    void deleteText(std::size_t position, std::size_t count) override;
    void importText(std::size_t position, std::string_view newText) override;
    std::string exportText(std::size_t position, std::size_t count) const override;
    bool isReadOnly() const override { return readOnly; }
    void setReadOnly(bool value) override { readOnly = value; }
    Color backColor() const override { return background; }
    Color setBackColor(Color color) override;

    std::string text;
    bool readOnly = true;
    bool visible = true;
    Color background = 0x00C0C0C0;
    std::vector<std::string> log;  // "hide", "delete", "import", "show"
};

}  // namespace stashpad::fakes
