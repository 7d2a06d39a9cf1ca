#include "fakes/fakes.h"

#include <algorithm>
#include <limits>

namespace stashpad::fakes {

void FakeWindowSystem::postMessage(WindowHandle window, std::uint32_t msg, MsgParam p1,
                                   MsgParam p2) {
    posted.push_back({window, msg, p1, p2});
    queue.push_back({window, msg, p1, p2});
}

MsgResult FakeWindowSystem::sendMessage(WindowHandle window, std::uint32_t msg, MsgParam p1,
                                        MsgParam p2) {
    sent.push_back({window, msg, p1, p2});
    auto proc = procs.find(window);
    return proc == procs.end() ? 0 : proc->second(msg, p1, p2);
}

void FakeWindowSystem::setWindowTitle(WindowHandle window, std::string_view title) {
    windowTitles[window] = std::string(title);
    titleHistory.emplace_back(title);
}

void FakeWindowSystem::setTaskListTitle(WindowHandle window, std::string_view title) {
    taskListTitles[window] = std::string(title);
}

bool FakeWindowSystem::isDescendant(WindowHandle window, WindowHandle ancestor) {
    return descendants_.count({window, ancestor}) != 0;
}

void FakeWindowSystem::pump() {
    while (!queue.empty()) {
        const Message m = queue.front();
        queue.pop_front();
        auto proc = procs.find(m.window);
        if (proc != procs.end()) {
            proc->second(m.msg, m.p1, m.p2);
        }
    }
}

void FakeWindowSystem::addDescendant(WindowHandle window, WindowHandle ancestor) {
    descendants_.insert({window, ancestor});
}

std::vector<Message> FakeWindowSystem::postedTo(WindowHandle window) const {
    std::vector<Message> out;
    std::copy_if(posted.begin(), posted.end(), std::back_inserter(out),
                 [&](const Message& m) { return m.window == window; });
    return out;
}

std::vector<Message> FakeWindowSystem::sentTo(WindowHandle window) const {
    std::vector<Message> out;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(out),
                 [&](const Message& m) { return m.window == window; });
    return out;
}

bool FakeClipboard::open(WindowHandle) {
    if (openDepth_ == 0 && busyOpens > 0) {
        --busyOpens;
        ++failedOpens;
        return false;
    }
    ++openDepth_;
    return true;
}

void FakeClipboard::close(WindowHandle) {
    if (openDepth_ == 0) {
        ++misuse;
        return;
    }
    --openDepth_;
}

std::optional<std::string_view> FakeClipboard::readText() {
    if (openDepth_ == 0) {
        ++misuse;
    }
    if (!text) {
        return std::nullopt;
    }
    return std::string_view(*text);
}

void FakeClipboard::writeText(std::string newText) {
    if (openDepth_ == 0) {
        ++misuse;
    }
    writes.push_back(newText);
    text = std::move(newText);
    notifyViewer();
}

WindowHandle FakeClipboard::queryViewer() {
    return viewer;
}

void FakeClipboard::setViewer(WindowHandle window) {
    if (openDepth_ == 0) {
        ++misuse;
    }
    viewer = window;
    notifyViewer();
}

void FakeClipboard::copyFromOtherProgram(std::optional<std::string> newText) {
    text = std::move(newText);
    notifyViewer();
}

void FakeClipboard::notifyViewer() {
    if (viewer != NO_WINDOW) {
        windows_.sendMessage(viewer, MSG_CLIPBOARD_CHANGE, 0, 0);
    }
}

void FakeTimers::startTimer(WindowHandle window, std::uint32_t id, std::uint32_t periodMs) {
    running_[{window, id}] = Timer{periodMs, clock_.nowMs + periodMs};
    ++starts;
}

void FakeTimers::stopTimer(WindowHandle window, std::uint32_t id) {
    running_.erase({window, id});
}

bool FakeTimers::isRunning(WindowHandle window, std::uint32_t id) const {
    return running_.count({window, id}) != 0;
}

void FakeTimers::advance(std::uint64_t ms) {
    const std::uint64_t target = clock_.nowMs + ms;
    for (;;) {
        auto next = running_.end();
        for (auto it = running_.begin(); it != running_.end(); ++it) {
            if (it->second.dueMs <= target &&
                (next == running_.end() || it->second.dueMs < next->second.dueMs)) {
                next = it;
            }
        }
        if (next == running_.end()) {
            break;
        }
        clock_.nowMs = next->second.dueMs;
        next->second.dueMs += std::max<std::uint32_t>(next->second.periodMs, 1);
        const auto [window, id] = next->first;
        windows_.sendMessage(window, MSG_TIMER, id, 0);
        windows_.pump();
    }
    clock_.nowMs = target;
}

void FakeSounds::noteBeep() {
    events.push_back({Kind::Note, 0, 0, clock_.nowMs});
}

void FakeSounds::errorBeep() {
    events.push_back({Kind::Error, 0, 0, clock_.nowMs});
}

void FakeSounds::tone(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    events.push_back({Kind::Tone, frequencyHz, durationMs, clock_.nowMs});
}

int FakeSounds::count(Kind kind) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const Event& e) { return e.kind == kind; }));
}

MsgResult FakeDialogs::runModalDialog(WindowHandle owner, std::uint32_t templateId) {
    opened.emplace_back(owner, templateId);
    return onRun ? onRun(owner, templateId) : 0;
}

void FakeTextPane::setVisible(bool value) {
    visible = value;
    log.emplace_back(value ? "show" : "hide");
}

void FakeTextPane::deleteText(std::size_t position, std::size_t count) {
    position = std::min(position, text.size());
    text.erase(position, count);
    log.emplace_back("delete");
}

void FakeTextPane::importText(std::size_t position, std::string_view newText) {
    text.insert(std::min(position, text.size()), newText);
    log.emplace_back("import");
}

std::string FakeTextPane::exportText(std::size_t position, std::size_t count) const {
    position = std::min(position, text.size());
    return text.substr(position, count);
}

Color FakeTextPane::setBackColor(Color color) {
    return std::exchange(background, color);
}

}  // namespace stashpad::fakes
