// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's interface in memory: a status and clips the test sets, and
// every command logged in the command line's words ("select 3", "mode
// fixed"), so that a surface's test reads what it asked for.

#include <string>
#include <vector>

#include "app/program_interface.h"

namespace stashpad::fakes {

class FakeProgram : public ProgramInterface {
public:
    using Words = std::vector<std::string>;

    // The clips "(N) clip", "(2) Tom & Jerry" for the second.
    FakeProgram();

    ProgramStatus status() const override { return state; }
    ProgramSnapshot snapshot(std::size_t clipsUpTo = SIZE_MAX) const override;
    WatchId watch(std::function<void()> changed) override;
    void unwatch(WatchId id) override;
    // Tells the watchers, as the program does after a change.
    void tellChanged();

    CommandResult<std::optional<std::string>> clipText(const ClipChoice& clip) override;
    Done select(const ClipChoice& clip) override;
    Done setText(const ClipChoice& clip, const std::optional<std::string>& text) override;
    CommandResult<std::uint32_t> create(std::optional<std::string> text,
                                        const std::optional<std::string>& name) override;
    Done rename(const ClipChoice& clip, const std::optional<std::string>& name) override;
    Done erase(const ClipChoice& clip) override;
    Done destroy(const ClipChoice& clip) override;
    Done undo() override;
    Done setMode(CaptureMode mode) override;
    CommandResult<CaptureMode> nextMode() override;
    Done setPaused(bool paused) override;
    CommandResult<std::string> save() override;
    void show() override { log({"show"}); }
    void hide() override { log({"hide"}); }
    void toggle() override { log({"toggle"}); }
    void pick() override { log({"pick"}); }
    void quit() override { log({"quit"}); }
    void openSettings() override { log({"settings"}); }
    void openHistoryWindow() override { log({"history", "--window"}); }
    void queryHistory(const HistoryQuery& query, std::function<void(HistoryAnswer)> done) override;
    void useHistoryText(std::shared_ptr<const std::string> text, bool intoActiveClip) override;

    // Every command since the last call, oldest first.
    std::vector<Words> takeCommands();
    // Every command not taken yet, oldest first.
    std::vector<Words> ran;

    ProgramStatus state{true, CaptureMode::Sliding, false, 1, 5, "test"};
    // The labels of the first clips, when set.
    std::vector<std::string> labels;
    mutable int snapshotsTaken = 0;

private:
    void log(Words words) { ran.push_back(std::move(words)); }
    std::string labelOf(std::uint32_t number) const;

    std::vector<std::pair<WatchId, std::function<void()>>> watchers_;
    WatchId nextWatch_ = 1;
};

// The desktop's part of the program's commands, logged in words; the clip
// list's window is asked for at once, as the desktop asks for it.
class FakeProgramDesktop : public ProgramDesktop {
public:
    void showWindow() override { log.push_back("show"); }
    void hideWindow() override { log.push_back("hide"); }
    void toggleWindow() override { log.push_back("toggle"); }
    void pickAtPointer(const std::function<WindowHandle()>& openList) override {
        log.push_back("pick");
        pickedList = openList();
    }
    void closeProgram() override { log.push_back("close"); }
    void openSettings() override { log.push_back("settings"); }
    void openHistoryWindow() override { log.push_back("history window"); }
    void answerHistory(const HistoryQuery& query,
                       std::function<void(HistoryAnswer)> done) override {
        log.push_back("history " + query.filter);
        done({true, "entries\n"});
    }

    std::vector<std::string> log;
    WindowHandle pickedList = NO_WINDOW;
};

// The command line's word for a choice of clip: "3", "next", a name.
std::string choiceWord(const ClipChoice& clip);

}  // namespace stashpad::fakes
