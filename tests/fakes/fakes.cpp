// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fakes.h"

#include <algorithm>
#include <limits>

namespace stashpad::fakes {

// Plays the desktop's services in memory and records what was asked of them, so that tests can set
// conditions, trigger events and read back the results. Messages tie several of the fakes
// together: a posted one waits in the queue until pump, while a sent one runs the window's
// procedure at once. The clipboard tells its viewer of changes this way, and timers fire by
// sending MSG_TIMER as a test advances the clock. Dialogs run their procedure directly and let a
// callback act as the user. Profiles and files live in maps, with switches that make chosen
// operations fail.
void FakeWindowSystem::postMessage(WindowHandle window, std::uint32_t msg, MsgParam p1,
                                   MsgParam p2) {
    posted.push_back({window, msg, p1, p2});
    queue.push_back({window, msg, p1, p2});
}

MsgResult FakeWindowSystem::sendMessage(WindowHandle window, std::uint32_t msg, MsgParam p1,
                                        MsgParam p2) {
    // Recorded before the lookup, so a message to a window without a procedure is still seen by
    // sentTo; it answers 0.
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
    // Only pairs given to addDescendant count. With C under B and B under A registered, C is not
    // under A until that pair is added too.
    return descendants_.count({window, ancestor}) != 0;
}

void FakeWindowSystem::attachMenuBar(WindowHandle, std::uint32_t menuId) {
    setUpSteps.push_back("menu bar " + std::to_string(menuId));
}

void FakeWindowSystem::attachAccelerators(WindowHandle, std::uint32_t tableId) {
    setUpSteps.push_back("accelerators " + std::to_string(tableId));
}

void FakeWindowSystem::setWindowIcon(WindowHandle, std::uint32_t iconId) {
    setUpSteps.push_back("icon " + std::to_string(iconId));
}

void FakeWindowSystem::addTaskListEntry(WindowHandle window, std::string_view title) {
    setUpSteps.push_back("task list " + std::string(title));
    // The title is also kept here, so a later setTaskListTitle replaces it without adding a set-up
    // step.
    taskListTitles[window] = std::string(title);
}

WindowHandle FakeWindowSystem::loadPopupMenu(WindowHandle, std::uint32_t menuId) {
    setUpSteps.push_back("popup menu " + std::to_string(menuId));
    return PANE_MENU;
}

std::optional<bool> FakeWindowSystem::isChecked(WindowHandle pulldown, std::uint32_t item) const {
    auto it = checked_.find({pulldown, item});
    // No value means the item was never set, which a test can tell apart from an item set to
    // false.
    return it == checked_.end() ? std::nullopt : std::optional<bool>(it->second);
}

std::optional<bool> FakeWindowSystem::isEnabled(WindowHandle pulldown, std::uint32_t item) const {
    auto it = enabled_.find({pulldown, item});
    return it == enabled_.end() ? std::nullopt : std::optional<bool>(it->second);
}

void FakeWindowSystem::pump() {
    // Messages posted by a handler join the same queue and are handled in this same call, so a
    // handler that always posts again would never let it end.
    while (!queue.empty()) {
        // Copied before the pop, which destroys the queued element.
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
    // Only an outermost open can be refused. With busyOpens at 2, two opens fail and the third
    // succeeds; an open nested in a successful one uses up none of them.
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
        // An unmatched close is counted and leaves the depth at 0, so the unsigned or signed count
        // never drops below it.
        ++misuse;
        return;
    }
    --openDepth_;
}

std::shared_ptr<const std::string> FakeClipboard::readText() {
    if (openDepth_ == 0) {
        ++misuse;
    }
    // Remembers which copy was read, so that writeText can tell whether another program has copied
    // since.
    copiesRead_ = copies_;
    lastRead = text ? std::make_shared<const std::string>(*text) : nullptr;
    return lastRead;
}

void FakeClipboard::writeText(std::shared_ptr<const std::string> newText, Write why) {
    if (openDepth_ == 0) {
        ++misuse;
    }
    if (beforeNextWrite) {
        // Cleared before it is called, so the hook runs once even if it writes to the clipboard
        // itself. It runs ahead of the check below, so a copy made in it counts as newer.
        std::exchange(beforeNextWrite, nullptr)();
    }
    writeReasons.push_back(why);
    // If copy 3 was read and copy 4 has arrived since, a write after capture is dropped. Its
    // reason is recorded but the text is not added to writes. Other kinds of write go through
    // regardless.
    if (why == Write::AfterCapture && copies_ != copiesRead_) {
        ++droppedWrites;  // the newer copy stays on the clipboard
        return;
    }
    writes.push_back(*newText);
    text = *newText;
    // The viewer hears of the program's own writes too, before writeText returns. copies_ stays
    // unchanged, so such a write is not taken for a newer copy.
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
    // A new viewer is told at once, without waiting for the next change.
    notifyViewer();
}

void FakeClipboard::copyFromOtherProgram(std::optional<std::string> newText) {
    text = std::move(newText);
    ++copies_;
    notifyViewer();
}

void FakeClipboard::copyFromOtherProgramQueued(std::optional<std::string> newText) {
    text = std::move(newText);
    ++copies_;
    if (viewer != NO_WINDOW) {
        // Posted, so the viewer learns of the copy only at the next pump; until then the text has
        // changed without its knowledge.
        windows_.postMessage(viewer, MSG_CLIPBOARD_CHANGE, 0, 0);
    }
}

void FakeClipboard::notifyViewer() {
    if (viewer != NO_WINDOW) {
        windows_.sendMessage(viewer, MSG_CLIPBOARD_CHANGE, 0, 0);
    }
}

void FakeTimers::startTimer(WindowHandle window, std::uint32_t id, std::uint32_t periodMs) {
    // Starting a timer that already runs replaces it, and its first tick is a full period from
    // now.
    running_[{window, id}] = Timer{periodMs, clock_.nowMs + periodMs};
    ++starts;
}

void FakeTimers::stopTimer(WindowHandle window, std::uint32_t id) {
    running_.erase({window, id});
}

bool FakeTimers::isRunning(WindowHandle window, std::uint32_t id) const {
    return running_.count({window, id}) != 0;
}

// Fires due timers in order of time, not one timer after the other. With periods of 40 and 100 ms
// started at 0, advancing by 100 ticks at 40, 80 and 100.
void FakeTimers::advance(std::uint64_t ms) {
    const std::uint64_t target = clock_.nowMs + ms;
    for (;;) {
        auto next = running_.end();
        for (auto it = running_.begin(); it != running_.end(); ++it) {
            // The strict comparison lets the first of two timers due at the same moment go first.
            // A timer due exactly at the target still fires.
            if (it->second.dueMs <= target &&
                (next == running_.end() || it->second.dueMs < next->second.dueMs)) {
                next = it;
            }
        }
        if (next == running_.end()) {
            break;
        }
        // The clock stands at the due time while the handler runs, so timers it starts are
        // measured from that moment.
        clock_.nowMs = next->second.dueMs;
        // Rescheduled before the handler runs, since that may stop or restart this timer and make
        // next invalid. At least 1 ms is added, or a period of 0 would keep the loop going for
        // ever.
        next->second.dueMs += std::max<std::uint32_t>(next->second.periodMs, 1);
        // A copy of the key, which the handler may remove from running_.
        const auto [window, id] = next->first;
        windows_.sendMessage(window, MSG_TIMER, id, 0);
        // Messages posted by the tick are handled before the next timer fires.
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

void FakeDialog::type(std::uint32_t control, std::string_view text) {
    std::string& field = texts[control];
    field = std::string(text);
    // The limit counts bytes and applies as text arrives: with a limit of 5, "abcdefg" becomes
    // "abcde". Setting a lower limit later does not shorten what is there.
    if (auto limit = limits.find(control); limit != limits.end() && field.size() > limit->second) {
        field.resize(limit->second);  // the entry field refuses the rest
    }
}

MsgResult FakeDialogs::runModalDialog(WindowHandle owner, std::uint32_t templateId,
                                      DialogProc proc) {
    opened.emplace_back(owner, templateId);
    // running_ is a list, so this reference stays valid when the procedure or the user callback
    // opens another dialog.
    FakeDialog& dialog = running_.emplace_back();
    dialog.handle = nextHandle_++;
    dialog.templateId = templateId;
    dialog.proc = std::move(proc);
    dialog.proc(dialog.handle, MSG_INIT, 0, 0);
    // The callback takes the place of the modal loop. It is skipped if the dialog dismissed itself
    // during MSG_INIT.
    if (user && !dialog.dismissed) {
        user(dialog);
    }
    if (!dialog.dismissed) {
        // Counts dialogs that neither the procedure nor the callback dismissed; the call returns
        // all the same, so a test does not hang.
        ++leftOpen;
    }
    const MsgResult result = dialog.result;
    // Kept as a copy, so dialog() still finds its texts and result by handle after it has left
    // running_.
    finished.push_back(dialog);
    running_.remove_if([&](const FakeDialog& d) { return d.handle == finished.back().handle; });
    return result;
}

WindowHandle FakeDialogs::openModelessDialog(WindowHandle owner, std::uint32_t templateId,
                                             DialogProc proc) {
    opened.emplace_back(owner, templateId);
    FakeDialog& dialog = running_.emplace_back();
    dialog.handle = nextHandle_++;
    dialog.templateId = templateId;
    // Set before MSG_INIT, so lastModeless already finds the dialog while it initialises.
    dialog.modeless = true;
    dialog.proc = std::move(proc);
    dialog.proc(dialog.handle, MSG_INIT, 0, 0);
    // The dialog stays in running_ after the return, and the test drives it through its handle.
    return dialog.handle;
}

FakeDialog* FakeDialogs::dialog(WindowHandle handle) {
    if (FakeDialog* d = find(handle)) {
        return d;
    }
    for (FakeDialog& d : finished) {
        if (d.handle == handle) {
            return &d;
        }
    }
    return nullptr;
}

FakeDialog* FakeDialogs::lastModeless() {
    // Searches from the newest backwards. A dismissed dialog still counts while it is in running_.
    for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
        if (it->modeless) {
            return &*it;
        }
    }
    return nullptr;
}

void FakeDialogs::addListItem(WindowHandle dialog, std::uint32_t control, std::string_view text) {
    if (FakeDialog* d = find(dialog)) {
        d->lists[control].emplace_back(text);
    }
}

void FakeDialogs::selectListItem(WindowHandle dialog, std::uint32_t control, std::size_t index) {
    if (FakeDialog* d = find(dialog)) {
        d->listSelection[control] = index;
    }
}

std::optional<std::size_t> FakeDialogs::selectedListItem(WindowHandle dialog,
                                                         std::uint32_t control) {
    FakeDialog* d = find(dialog);
    // A control with no selection yet gets an empty entry here and so reads as no selection, the
    // same as an unknown dialog.
    return d ? d->listSelection[control] : std::nullopt;
}

FakeDialog* FakeDialogs::find(WindowHandle dialog) {
    for (FakeDialog& d : running_) {
        if (d.handle == dialog) {
            return &d;
        }
    }
    return nullptr;
}

void FakeDialogs::dismissDialog(WindowHandle dialog, MsgResult result) {
    if (FakeDialog* d = find(dialog)) {
        // Only marks the dialog: the code that called this runs on, and a second dismissal
        // replaces the result.
        d->dismissed = true;
        d->result = result;
    }
}

std::string FakeDialogs::controlText(WindowHandle dialog, std::uint32_t control) {
    FakeDialog* d = find(dialog);
    return d ? d->texts[control] : std::string();
}

void FakeDialogs::setControlText(WindowHandle dialog, std::uint32_t control,
                                 std::string_view text) {
    if (FakeDialog* d = find(dialog)) {
        // Goes through type, so the limit cuts text set by the program just as it cuts typed text.
        d->type(control, text);
    }
}

void FakeDialogs::setTextLimit(WindowHandle dialog, std::uint32_t control, std::size_t maxChars) {
    if (FakeDialog* d = find(dialog)) {
        d->limits[control] = maxChars;
    }
}

std::optional<std::uint32_t> FakeDialogs::systemMenuCommand(WindowHandle dialog,
                                                            std::size_t position) {
    FakeDialog* d = find(dialog);
    if (!d || position >= d->systemMenu.size()) {
        return std::nullopt;
    }
    return d->systemMenu[position];
}

void FakeDialogs::deleteSystemMenuItem(WindowHandle dialog, std::size_t position) {
    FakeDialog* d = find(dialog);
    if (d && position < d->systemMenu.size()) {
        // Later items move up: after deleting position 2, the item from position 3 is found at 2.
        d->systemMenu.erase(d->systemMenu.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

MessageBoxAnswer FakeDialogs::messageBox(WindowHandle owner, std::string_view text,
                                         MessageBoxKind kind, MessageBoxButtons buttons) {
    boxes.push_back({owner, std::string(text), kind, buttons});
    // A box with only an OK button takes nothing from answers, so a test queues answers for real
    // questions alone.
    if (buttons == MessageBoxButtons::Ok) {
        return MessageBoxAnswer::Ok;
    }
    if (answers.empty()) {
        // With no answer queued, a question is answered No.
        return MessageBoxAnswer::No;
    }
    const MessageBoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::string> FakeDialogs::chooseSaveFile(WindowHandle, std::string_view title,
                                                       std::string_view okButton) {
    fileDialogs.emplace_back(title, okButton);
    return saveFileAnswer;
}

void FakeTextPane::setShown(bool value) {
    visible = value;
    log.emplace_back(value ? "show" : "hide");
}

void FakeTextPane::deleteText(std::size_t position, std::size_t count) {
    // A position past the end would make erase throw, so it is moved to the end; a count that is
    // too large simply stops there.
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

void FakeTextPane::showText(SharedText newText, std::size_t shownLength) {
    text = std::string(newText.view().substr(0, shownLength));
    // The whole buffer is kept although only its first shownLength bytes are shown.
    shownBuffer = std::move(newText);
    log.emplace_back("show text");
}

SharedText FakeTextPane::sharedText() const {
    // Hands back the buffer itself while it still equals the shown text. After an edit, or when
    // only part was shown, a new one is made from the text.
    return shownBuffer == text ? shownBuffer : SharedText(text);
}

void FakeTextPane::replaceSelection(std::string_view newText) {
    const auto [first, last] = selection();
    text.replace(std::min(first, text.size()), last - first, newText);
    // Leaves an empty selection behind the new text: replacing 2 to 5 with "ab" puts both ends at
    // 4.
    selectionStart = selectionEnd = first + newText.size();
    log.emplace_back("replace");
}

Color FakeTextPane::setBackColor(Color color) {
    return std::exchange(background, color);
}

namespace {

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string parentDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ProfileHandle FakeProfileStore::openPrivateProfile(const std::string& path) {
    const std::string parent = parentDirectory(path);
    if (parent != "." && directories_.count(parent) == 0) {
        lastError_ = ENOENT;
        return NO_PROFILE;
    }
    ++opens;
    const ProfileHandle handle = nextHandle_++;
    // The handle works on its own copy, which reaches files only on a successful close. Opening a
    // path that is not there yet also creates an empty entry for it.
    open_[handle] = {path, files[path]};
    return handle;
}

bool FakeProfileStore::closePrivateProfile(ProfileHandle profile) {
    auto it = open_.find(profile);
    if (it == open_.end()) {
        return false;
    }
    // Paths that begin with otherFileSystem close even while failClose is set.
    const bool ok = !failClose || it->second.first.starts_with(otherFileSystem);
    if (ok) {
        if (onClose) {
            // Runs before the new contents are stored, so the hook still sees the old file.
            onClose(it->second.first);
        }
        files[it->second.first] = std::move(it->second.second);
        // The growing counter gives every successful close a different stamp, so a reader
        // comparing stamps notices the change.
        if (stamps != nullptr) {
            (*stamps)[it->second.first] = FileStamp{0, 0, ++stampsGiven_, 1};
        }
    } else {
        lastError_ = closeError;
    }
    // The handle is gone even when closing failed: its changes are lost, and a second close
    // returns false.
    open_.erase(it);
    return ok;
}

FakeProfileStore::Contents* FakeProfileStore::contents(ProfileHandle profile) {
    // The user profile is edited in place and needs neither opening nor closing.
    if (profile == USER_PROFILE) {
        return &userProfile;
    }
    auto it = open_.find(profile);
    return it == open_.end() ? nullptr : &it->second.second;
}

std::optional<std::size_t> FakeProfileStore::queryValueSize(ProfileHandle profile,
                                                            std::string_view app,
                                                            std::string_view key) {
    Contents* c = contents(profile);
    if (!c) {
        return std::nullopt;
    }
    auto it = c->find({std::string(app), std::string(key)});
    if (it == c->end()) {
        return std::nullopt;
    }
    // A string's size includes its terminator: "abc" written as a string gives 4, and as data 3.
    return it->second.bytes.size() + (it->second.isString ? 1 : 0);
}

std::optional<std::string> FakeProfileStore::readString(ProfileHandle profile, std::string_view app,
                                                        std::string_view key) {
    Contents* c = contents(profile);
    if (!c) {
        return std::nullopt;
    }
    auto it = c->find({std::string(app), std::string(key)});
    if (it == c->end()) {
        return std::nullopt;
    }
    const std::string& bytes = it->second.bytes;
    // Stops at the first zero byte, which data may contain; without one, the whole value is
    // returned.
    return bytes.substr(0, bytes.find('\0'));
}

std::optional<std::string> FakeProfileStore::readData(ProfileHandle profile, std::string_view app,
                                                      std::string_view key) {
    Contents* c = contents(profile);
    if (!c) {
        return std::nullopt;
    }
    auto it = c->find({std::string(app), std::string(key)});
    if (it == c->end()) {
        return std::nullopt;
    }
    // Adds the terminator to a string, so the length agrees with queryValueSize.
    return it->second.isString ? it->second.bytes + '\0' : it->second.bytes;
}

bool FakeProfileStore::write(ProfileHandle profile, std::string_view app, std::string_view key,
                             Value value) {
    Contents* c = contents(profile);
    const auto it = open_.find(profile);
    const bool elsewhere = it != open_.end() && it->second.first.starts_with(otherFileSystem);
    // A key in failingKeys is refused except in a profile under otherFileSystem. The user profile
    // is not in open_, so its writes can fail this way.
    if (!c || (!elsewhere && failingKeys.count(std::string(key)) != 0)) {
        return false;
    }
    (*c)[{std::string(app), std::string(key)}] = std::move(value);
    return true;
}

bool FakeProfileStore::writeString(ProfileHandle profile, std::string_view app,
                                   std::string_view key, std::string_view text) {
    return write(profile, app, key, Value{std::string(text), true});
}

bool FakeProfileStore::writeData(ProfileHandle profile, std::string_view app, std::string_view key,
                                 std::string_view bytes) {
    return write(profile, app, key, Value{std::string(bytes), false});
}

std::vector<std::string> FakeProfileStore::keys(ProfileHandle profile, std::string_view app) {
    std::vector<std::string> out;
    // An unknown handle gives an empty list, as does an app without keys.
    if (Contents* c = contents(profile)) {
        for (const auto& [appAndKey, value] : *c) {
            if (appAndKey.first == app) {
                out.push_back(appAndKey.second);
            }
        }
    }
    return out;
}

const FakeProfileStore::Value* FakeProfileStore::user(std::string_view key) const {
    auto it = userProfile.find({"Stashpad V3", std::string(key)});
    return it == userProfile.end() ? nullptr : &it->second;
}

bool FakeFiles::makePrivateDirectory(const std::string& path) {
    if (unmakable.count(path) != 0) {
        lastError_ = EACCES;
        return false;
    }
    // Parents are not checked or created, and making a directory again succeeds and is listed
    // again.
    made.push_back(path);
    directories.insert(path);
    return true;
}

std::optional<FileStamp> FakeFiles::fileStamp(const std::string& path) {
    // Notes whether any lock at all was held during the read, not whether this path was locked.
    stampReads.emplace_back(path, !locked.empty());
    const auto it = stamps.find(path);
    return it != stamps.end() ? std::optional<FileStamp>(it->second) : std::nullopt;
}

namespace {

class FakeFileLock : public FileLock {
public:
    // The set is held by reference and must outlive the lock. lockFile enters the path; only the
    // removal happens here.
    FakeFileLock(std::set<std::string>& locked, std::string path)
        : locked_(locked), path_(std::move(path)) {}
    ~FakeFileLock() override { locked_.erase(path_); }
    // A copy would remove the path from the set while the other lock still holds it.
    FakeFileLock(const FakeFileLock&) = delete;
    FakeFileLock& operator=(const FakeFileLock&) = delete;

private:
    std::set<std::string>& locked_;
    std::string path_;
};

}  // namespace

std::unique_ptr<FileLock> FakeFiles::lockFile(const std::string& path,
                                              std::chrono::milliseconds wait) {
    // The wait is recorded but not spent: a taken lock is refused at once.
    lockWaits.push_back(wait);
    if (lockedElsewhere.count(path) != 0 || locked.count(path) != 0) {
        lastError_ = EWOULDBLOCK;
        return nullptr;
    }
    if (const std::string parent = parentDirectory(path);
        parent != "." && directories.count(parent) == 0) {
        lastError_ = ENOENT;
        return nullptr;
    }
    if (onLocked) {
        // Called before the path enters locked, so a stamp read inside the hook does not count
        // this lock as held.
        onLocked(path);
    }
    locked.insert(path);
    return std::make_unique<FakeFileLock>(locked, path);
}

bool FakeFiles::writeFile(const std::string& path, std::string_view bytes) {
    const std::string parent = parentDirectory(path);
    // Unlike lockFile, this makes no exception for a bare file name: "." must itself be in
    // directories.
    if (directories.count(parent) == 0) {
        lastError_ = ENOENT;
        return false;
    }
    if (unwritable.count(path) != 0) {
        lastError_ = EACCES;
        return false;
    }
    written[path] = std::string(bytes);
    return true;
}

std::vector<std::string> FakeNotifier::texts() const {
    std::vector<std::string> out;
    for (const Shown& notice : shown) {
        out.push_back(notice.text);
    }
    return out;
}

void FakeRecoveryStore::write(RecoveryUpdate update) {
    if (!held) {
        held.emplace();
    }
    // Resized first, so that clips added by this update have a slot. Going from 3 clips to 4,
    // index 3 is valid only after this; an index at or past count makes at() throw.
    held->clips.resize(update.count);
    for (const RecoveryUpdate::Changed& changed : update.changed) {
        held->clips.at(changed.index) = changed.clip;
    }
    held->activeIndex = update.activeIndex;
    held->mode = update.mode;
    // Moved last, since the lines above still read from the update.
    writes.push_back(std::move(update));
}

// Returns copies in the order of entries, so later changes to the history leave the result alone.
std::vector<std::string> FakeHistory::texts() const {
    std::vector<std::string> out;
    for (const Entry& entry : entries) {
        out.push_back(entry.text);
    }
    return out;
}

}  // namespace stashpad::fakes
