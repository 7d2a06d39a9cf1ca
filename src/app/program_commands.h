// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "app/program_interface.h"
#include "common/main_window.h"

namespace stashpad {

// The program's interface over its main window: each command does what its
// menu command or key does, refusals included, and the desktop's part goes
// to the platform's ProgramDesktop.
class ProgramCommands final : public ProgramInterface {
public:
    explicit ProgramCommands(MainWindow& window) : window_(window) {}

    // The main window handled `msg`: the watchers hear of the messages that
    // may change what they show.
    void afterMessage(std::uint32_t msg);

    ProgramStatus status() const override;
    ProgramSnapshot snapshot(std::size_t clipsUpTo = SIZE_MAX) const override;
    WatchId watch(std::function<void()> changed) override;
    void unwatch(WatchId id) override;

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

    void show() override;
    void hide() override;
    void toggle() override;
    void pick() override;
    void quit() override;
    void openSettings() override;
    void openHistoryWindow() override;
    void queryHistory(const HistoryQuery& query, std::function<void(HistoryAnswer)> done) override;
    void useHistoryText(std::shared_ptr<const std::string> text, bool intoActiveClip) override;

private:
    bool ready() const;
    // After a command that may have changed the clips: the recovery record
    // and the watchers hear of it.
    void changed();
    void tellWatchers();

    MainWindow& window_;
    std::map<WatchId, std::function<void()>> watchers_;
    WatchId nextWatch_ = 1;
};

}  // namespace stashpad
