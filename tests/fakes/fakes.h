// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// In-memory stand-ins for the desktop, shared by the unit tests and the
// benchmarks. They record what the program asked of them, so tests can check
// titles, sounds, clipboard writes and messages.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/help_system.h"
#include "platform/history.h"
#include "platform/notifier.h"
#include "platform/profile_store.h"
#include "platform/recovery_store.h"
#include "platform/sounds.h"
#include "platform/text_pane.h"
#include "platform/timers.h"
#include "platform/window_system.h"

namespace stashpad::fakes {

// Time for timers (milliseconds since the start) and the local time of day.
class FakeClock : public Clock {
public:
    LocalTime localTime() override { return local; }

    std::uint64_t nowMs = 0;
    LocalTime local{12, 0};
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
    void attachMenuBar(WindowHandle window, std::uint32_t menuId) override;
    void attachAccelerators(WindowHandle window, std::uint32_t tableId) override;
    void setWindowIcon(WindowHandle window, std::uint32_t iconId) override;
    void addTaskListEntry(WindowHandle window, std::string_view title) override;
    WindowHandle loadPopupMenu(WindowHandle owner, std::uint32_t menuId) override;
    void checkMenuItem(WindowHandle pulldown, std::uint32_t item, bool checked) override {
        checked_[{pulldown, item}] = checked;
    }
    void enableMenuItem(WindowHandle pulldown, std::uint32_t item, bool enabled) override {
        enabled_[{pulldown, item}] = enabled;
    }
    // An attribute as last set, or nothing when it was never set.
    std::optional<bool> isChecked(WindowHandle pulldown, std::uint32_t item) const;
    std::optional<bool> isEnabled(WindowHandle pulldown, std::uint32_t item) const;
    Point pointerPosition(WindowHandle) override { return pointer; }
    Rect childRect(WindowHandle child, WindowHandle) override { return rects[child]; }
    void popupMenu(WindowHandle menu, WindowHandle parent, Point at) override {
        popups.push_back({menu, parent, at});
    }
    void setFocus(WindowHandle window) override { focused = window; }
    bool isMinimized(WindowHandle window) override { return minimized.count(window) != 0; }
    std::uint32_t doubleClickTime() override { return 400; }
    std::string windowGeometry(WindowHandle window) override { return geometry[window]; }
    void setWindowGeometry(WindowHandle window, std::string_view bytes) override {
        geometry[window] = std::string(bytes);
    }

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
    std::map<WindowHandle, std::string> geometry;
    std::vector<std::string> setUpSteps;  // resources attached, in order
    struct Popup {
        WindowHandle menu;
        WindowHandle parent;
        Point at;
    };
    std::vector<Popup> popups;
    Point pointer{0, 0};
    std::map<WindowHandle, Rect> rects;
    WindowHandle focused = NO_WINDOW;
    std::set<WindowHandle> minimized;
    static constexpr WindowHandle PANE_MENU = 0x200;

private:
    std::set<std::pair<WindowHandle, WindowHandle>> descendants_;
    std::map<std::pair<WindowHandle, std::uint32_t>, bool> checked_;
    std::map<std::pair<WindowHandle, std::uint32_t>, bool> enabled_;
};

class FakeClipboard : public SystemClipboard {
public:
    explicit FakeClipboard(FakeWindowSystem& windows) : windows_(windows) {}

    bool open(WindowHandle window) override;
    void close(WindowHandle window) override;
    std::shared_ptr<const std::string> readText() override;
    std::string readOwnerClass() override { return ownerClass; }
    void writeText(std::shared_ptr<const std::string> text, Write why) override;
    void forgetText() override { ++forgotten; }
    WindowHandle queryViewer() override;
    void setViewer(WindowHandle window) override;
    std::string name() const override { return "test"; }
    bool tellsPastes() const override { return pastesTold; }

    // Another program pastes the text held: the viewer is told at once.
    void pasteFromOtherProgram() {
        if (viewer != NO_WINDOW) {
            windows_.sendMessage(viewer, MSG_CLIPBOARD_PASTE, 0, 0);
        }
    }
    bool pastesTold = false;  // tellsPastes()

    // Another program copies: the text changes and the viewer is notified.
    void copyFromOtherProgram(std::optional<std::string> newText);
    // The same, with the notice posted as the real clipboard queues it.
    void copyFromOtherProgramQueued(std::optional<std::string> newText);
    // Runs once, at the start of the next write.
    std::function<void()> beforeNextWrite;
    // Another program makes itself viewer, without telling anyone.
    void takeViewerRole(WindowHandle other) { viewer = other; }

    std::optional<std::string> text;
    std::string ownerClass;  // of the program that copied `text`
    WindowHandle viewer = NO_WINDOW;
    int busyOpens = 0;  // the next this many opens fail
    int failedOpens = 0;
    int misuse = 0;  // accesses and closes without an open
    std::vector<std::string> writes;
    std::vector<SystemClipboard::Write> writeReasons;  // of every write tried
    int droppedWrites = 0;  // writes after a capture that a newer copy had overtaken
    std::shared_ptr<const std::string> lastRead;  // the buffer readText() gave last
    int forgotten = 0;                            // forgetText() calls

private:
    void notifyViewer();

    std::uint64_t copies_ = 0;      // other programs' copies so far
    std::uint64_t copiesRead_ = 0;  // of those, the ones the program has read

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

class FakeDialogs;

// A dialog while it runs in FakeDialogs.
struct FakeDialog {
    WindowHandle handle;
    std::uint32_t templateId;
    DialogProc proc;
    std::map<std::uint32_t, std::string> texts;
    std::map<std::uint32_t, std::size_t> limits;
    std::vector<std::uint32_t> systemMenu{SC_RESTORE,  SC_MOVE,  SC_SIZE,       SC_MINIMIZE,
                                          SC_MAXIMIZE, SC_CLOSE, SC_TASKMANAGER};
    bool dismissed = false;
    bool modeless = false;
    MsgResult result = 0;
    std::map<std::uint32_t, std::vector<std::string>> lists;
    std::map<std::uint32_t, std::optional<std::size_t>> listSelection;

    // What a user does in it.
    void type(std::uint32_t control, std::string_view text);
    void press(std::uint32_t control) { proc(handle, MSG_COMMAND, control, CMDSRC_PUSHBUTTON); }
    void escape() { proc(handle, MSG_COMMAND, DID_CANCEL, CMDSRC_OTHER); }
    void close() { proc(handle, MSG_SYSCOMMAND, SC_CLOSE, 0); }
    void help() { proc(handle, MSG_HELP, 0, 0); }
    void choose(std::uint32_t list, std::size_t line) {
        listSelection[list] = line;
        proc(handle, MSG_CONTROL, list, LN_ENTER);
    }
    void loseFocusTo(WindowHandle other) { proc(handle, MSG_FOCUS_CHANGE, other, 0); }
};

class FakeDialogs : public Dialogs {
public:
    struct Box {
        WindowHandle owner;
        std::string text;
        MessageBoxKind kind;
        MessageBoxButtons buttons;
    };

    MsgResult runModalDialog(WindowHandle owner, std::uint32_t templateId,
                             DialogProc proc) override;
    WindowHandle openModelessDialog(WindowHandle owner, std::uint32_t templateId,
                                    DialogProc proc) override;
    void dismissDialog(WindowHandle dialog, MsgResult result) override;
    void addListItem(WindowHandle dialog, std::uint32_t control, std::string_view text) override;
    void selectListItem(WindowHandle dialog, std::uint32_t control, std::size_t index) override;
    std::optional<std::size_t> selectedListItem(WindowHandle dialog,
                                                std::uint32_t control) override;
    // A dialog that is open, or was closed, by handle; nullptr when unknown.
    FakeDialog* dialog(WindowHandle handle);
    // The modeless dialog opened last.
    FakeDialog* lastModeless();
    std::string controlText(WindowHandle dialog, std::uint32_t control) override;
    void setControlText(WindowHandle dialog, std::uint32_t control, std::string_view text) override;
    void setTextLimit(WindowHandle dialog, std::uint32_t control, std::size_t maxChars) override;
    std::optional<std::uint32_t> systemMenuCommand(WindowHandle dialog,
                                                   std::size_t position) override;
    void deleteSystemMenuItem(WindowHandle dialog, std::size_t position) override;
    MessageBoxAnswer messageBox(WindowHandle owner, std::string_view text, MessageBoxKind kind,
                                MessageBoxButtons buttons) override;
    std::optional<std::string> chooseSaveFile(WindowHandle owner, std::string_view title,
                                              std::string_view okButton) override;

    std::vector<std::pair<WindowHandle, std::uint32_t>> opened;  // owner, template
    // Runs inside each modal dialog after its initialisation: what the user
    // does there. A dialog it leaves open counts in `leftOpen`.
    std::function<void(FakeDialog&)> user;
    int leftOpen = 0;
    std::vector<FakeDialog> finished;  // every dialog after it closed

    std::vector<Box> boxes;
    std::deque<MessageBoxAnswer> answers;  // the user's answers to boxes, in order

    std::optional<std::string> saveFileAnswer;                     // nothing: the user cancels
    std::vector<std::pair<std::string, std::string>> fileDialogs;  // title, button

private:
    FakeDialog* find(WindowHandle dialog);
    std::list<FakeDialog> running_;
    WindowHandle nextHandle_ = 0x500;
};

class FakeTextPane : public TextPane {
public:
    void setShown(bool shown) override;
    std::size_t textLength() const override { return text.size(); }
    void deleteText(std::size_t position, std::size_t count) override;
    void importText(std::size_t position, std::string_view newText) override;
    std::string exportText(std::size_t position, std::size_t count) const override;
    void showText(SharedText newText, std::size_t shownLength) override;
    SharedText sharedText() const override;
    bool isReadOnly() const override { return readOnly; }
    void setReadOnly(bool value) override { readOnly = value; }
    std::string fontName() const override { return font; }
    void setFontName(std::string_view value) override { font = std::string(value); }
    Color backColor() const override { return background; }
    Color setBackColor(Color color) override;
    std::pair<std::size_t, std::size_t> selection() const override {
        return {std::min(selectionStart, selectionEnd), std::max(selectionStart, selectionEnd)};
    }
    void replaceSelection(std::string_view newText) override;
    Point cursorPoint() const override { return cursor; }

    std::string text;
    SharedText shownBuffer;  // what showText was given last, as it was given
    std::string font;
    Point cursor{0, 0};  // the text cursor in the pane's coordinates
    std::size_t selectionStart = 0;
    std::size_t selectionEnd = 0;
    bool readOnly = true;
    bool visible = true;
    Color background = 0x00C0C0C0;
    std::vector<std::string> log;  // "hide", "delete", "import", "show text", "show"
};

// Profiles in memory: the user-wide one and private files by path. A private
// profile's changes reach its "file" when it is closed.
class FakeProfileStore : public ProfileStore {
public:
    struct Value {
        std::string bytes;
        bool isString;
    };
    using Contents = std::map<std::pair<std::string, std::string>, Value>;  // (app, key)

    explicit FakeProfileStore(const std::set<std::string>& directories)
        : directories_(directories) {}

    ProfileHandle openPrivateProfile(const std::string& path) override;
    bool closePrivateProfile(ProfileHandle profile) override;
    std::optional<std::size_t> queryValueSize(ProfileHandle profile, std::string_view app,
                                              std::string_view key) override;
    std::optional<std::string> readString(ProfileHandle profile, std::string_view app,
                                          std::string_view key) override;
    bool writeString(ProfileHandle profile, std::string_view app, std::string_view key,
                     std::string_view text) override;
    std::optional<std::string> readData(ProfileHandle profile, std::string_view app,
                                        std::string_view key) override;
    bool writeData(ProfileHandle profile, std::string_view app, std::string_view key,
                   std::string_view bytes) override;
    std::vector<std::string> keys(ProfileHandle profile, std::string_view app) override;
    int lastError() const override { return lastError_; }

    // The user-wide profile's value, for checks.
    const Value* user(std::string_view key) const;

    Contents userProfile;
    std::map<std::string, Contents> files;  // closed private profiles by path
    std::set<std::string> failingKeys;      // writes of these keys fail
    bool failClose = false;                 // closing does not reach the file
    // Files under this directory are on another file system: the failures
    // set up here (failClose, failingKeys) leave them alone.
    std::string otherFileSystem = "/run/user/1000/stashpad/";
    int closeError = ENOSPC;  // what a failed close reports
    int opens = 0;
    // When set, each file a close writes gets a new stamp there, as a file
    // replaced on disk would (a new inode).
    std::map<std::string, FileStamp>* stamps = nullptr;
    // Runs as a close writes the file at this path.
    std::function<void(const std::string&)> onClose;

private:
    Contents* contents(ProfileHandle profile);
    bool write(ProfileHandle profile, std::string_view app, std::string_view key, Value value);

    const std::set<std::string>& directories_;
    std::map<ProfileHandle, std::pair<std::string, Contents>> open_;
    std::uint64_t stampsGiven_ = 1000;
    ProfileHandle nextHandle_ = 100;
    int lastError_ = 0;
};

// Records the help panels asked for.
class FakeHelp : public HelpSystem {
public:
    void displayPanel(WindowHandle, std::uint32_t panel) override { panels.push_back(panel); }
    std::vector<std::uint32_t> panels;
};

class FakeFiles : public Files {
public:
    bool isDirectory(const std::string& path) override { return directories.count(path) != 0; }
    std::string defaultSaveDirectory() override { return defaultDirectory; }
    bool makePrivateDirectory(const std::string& path) override;
    bool writeFile(const std::string& path, std::string_view bytes) override;
    int lastError() const override { return lastError_; }
    bool othersCanChange(const std::string& directory) override {
        return isDirectory(directory) && openToOthers.count(directory) != 0;
    }
    std::optional<FileStamp> fileStamp(const std::string& path) override;
    // Another process's lock is never had; this one's is held until the
    // returned lock goes.
    std::unique_ptr<FileLock> lockFile(const std::string& path,
                                       std::chrono::milliseconds wait) override;
    std::string privateRuntimeDirectory() override { return runtimeDirectory; }
    bool removeFile(const std::string& path) override {
        removed.push_back(path);
        stamps.erase(path);
        return true;
    }
    std::string displayName() override { return display; }

    std::string defaultDirectory = "/home/user/.local/share/stashpad";
    std::set<std::string> directories{"/home/user", "/tmp", "/run/user/1000/stashpad"};
    std::vector<std::string> made;    // directories made, in order
    std::set<std::string> unmakable;  // directories that cannot be made (EACCES)
    std::map<std::string, std::string> written;
    std::set<std::string> unwritable;         // files that cannot be opened for writing (EACCES)
    std::set<std::string> openToOthers;       // directories others can change
    std::map<std::string, FileStamp> stamps;  // files that exist on "disk", by path
    std::string display = ":0";
    std::string runtimeDirectory = "/run/user/1000/stashpad";
    std::vector<std::string> removed;                  // files removed, in order
    std::set<std::string> lockedElsewhere;             // lock files another process holds
    std::set<std::string> locked;                      // lock files this process holds now
    std::vector<std::chrono::milliseconds> lockWaits;  // each lockFile's wait
    // Runs when this process gets a lock: what another did while it waited.
    std::function<void(const std::string&)> onLocked;
    // Each file stamp read, and whether a lock was held then.
    std::vector<std::pair<std::string, bool>> stampReads;

private:
    int lastError_ = 0;
};

// Records each failure told in words. Like the desktop's, a notice named as
// the one to replace keeps its id.
class FakeNotifier : public Notifier {
public:
    struct Shown {
        WindowHandle owner;
        std::string text;
        NoticeId replaces;
        NoticeUrgency urgency;
    };

    NoticeId showFailure(WindowHandle owner, NoticeUrgency urgency, std::string_view text,
                         NoticeId replaces) override {
        shown.push_back({owner, std::string(text), replaces, urgency});
        return replaces != NO_NOTICE ? replaces : ++lastId;
    }
    // The texts shown, in order.
    std::vector<std::string> texts() const;

    std::vector<Shown> shown;
    NoticeId lastId = 0;
};

// Keeps each text recorded, oldest first.
class FakeHistory : public CopyHistory {
public:
    struct Entry {
        std::string text;
        std::string ownerClass;
        std::shared_ptr<const std::string> buffer;
    };
    void record(std::shared_ptr<const std::string> text, std::string ownerClass) override {
        entries.push_back({*text, std::move(ownerClass), text});
    }
    std::vector<std::string> texts() const;

    std::vector<Entry> entries;
};

// Keeps the record as the desktop's store would: each update applied to it.
class FakeRecoveryStore : public RecoveryStore {
public:
    std::optional<RecoveryRecord> read() override { return leftOver; }
    void write(RecoveryUpdate update) override;
    void clear() override {
        ++clears;
        held.reset();
    }
    RecoveryWritten noteUnsaved(std::string path) override {
        if (noteFails) {
            return {false, "No space left on device"};
        }
        unsavedTo = std::move(path);
        return {};
    }

    std::optional<RecoveryRecord> leftOver;  // what the last run left
    std::optional<RecoveryRecord> held;      // what this run's updates made
    std::vector<RecoveryUpdate> writes;
    int clears = 0;
    std::string unsavedTo;   // where this run's close could not save
    bool noteFails = false;  // the note, and the clips with it, cannot be written
};

}  // namespace stashpad::fakes
