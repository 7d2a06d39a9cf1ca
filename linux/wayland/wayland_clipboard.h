// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "wayland/selection_session.h"
#include "x11/transfer_limits.h"

class QObject;

namespace stashpad::wayland {

// The Wayland clipboard through the compositor's data control, as the
// program's system clipboard.
//
// The session reads other programs' copies off the GUI thread and hands them
// here through queued calls; the viewer gets its change notice on the GUI
// thread, one change per turn of the event loop, as on X11. The program's
// own texts are published as data-control sources and served from the
// clip's buffer. When the clipboard is left without an owner, the session
// puts the last text back at once, silently. Contents marked as passwords
// and copies without a text form are neither announced nor kept; a copy
// beyond the transfer limits fails, and the user is told why.
//
// Create on the GUI thread after QCoreApplication, and use it only there.
class WaylandClipboard : public SystemClipboard {
public:
    // Null when `WAYLAND_DISPLAY` names no compositor with data control;
    // `failure` says why.
    static std::unique_ptr<WaylandClipboard> create(WindowSystem& windows,
                                                    const x11::TransferLimits& limits = {},
                                                    std::string* failure = nullptr);
    ~WaylandClipboard() override;
    WaylandClipboard(const WaylandClipboard&) = delete;
    WaylandClipboard& operator=(const WaylandClipboard&) = delete;

    bool open(WindowHandle window) override;
    void close(WindowHandle window) override;
    std::shared_ptr<const std::string> readText() override;
    std::string readOwnerClass() override;
    void writeText(std::shared_ptr<const std::string> text, Write why) override;
    void forgetText() override;
    WindowHandle queryViewer() override;
    void setViewer(WindowHandle window) override;
    std::string name() const override {
        return std::string("wayland data control (") + protocol() + ")";
    }

    // "ext" or "wlr": the data-control protocol in use.
    const char* protocol() const { return session_->protocol(); }
    // The primary selection through data control: `text` becomes it (when
    // the compositor has one), and `onPrimary` hears of the other programs'
    // primary texts once watched.
    bool hasPrimary() const { return session_->hasPrimary(); }
    void writePrimary(std::shared_ptr<const std::string> text);
    void watchPrimary(std::function<void(std::shared_ptr<const std::string>)> onPrimary);

    // Told, in words for the user, why a copy beyond the limits was not
    // captured; called on the GUI thread after the viewer's notice.
    std::function<void(std::string_view)> onRefusedCopy;

private:
    WaylandClipboard(WindowSystem& windows, x11::TransferLimits limits);

    void onReport(SelectionChange change);
    void processNext();
    void apply(SelectionChange change);
    void takeIn(SelectionChange& change);
    void notifyViewer();
    void notifyFailure();

    WindowSystem& windows_;
    x11::TransferLimits limits_;
    std::unique_ptr<QObject> context_;  // queued calls run on it
    std::unique_ptr<SelectionSession> session_;
    std::function<void(std::shared_ptr<const std::string>)> onPrimary_;

    std::deque<SelectionChange> reports_;
    bool processScheduled_ = false;
    std::uint64_t supersededUpTo_ = 0;  // reports up to this seq are out of date
    std::uint64_t writtenAt_ = 0;       // publishes made up to the last write

    std::shared_ptr<const std::string> last_;    // the last text read or written, CR LF form
    std::shared_ptr<const std::string> before_;  // the one before it, for forgetText()
    std::uint64_t takenForeign_ = 0;             // the other programs' copy last taken in
    bool holdsLast_ = false;                     // the clipboard holds last_, else no text
    bool failing_ = false;  // open() fails: a failed fetch's notice is being handled
    int openDepth_ = 0;
    WindowHandle viewer_ = NO_WINDOW;
};

}  // namespace stashpad::wayland
