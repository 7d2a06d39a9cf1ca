// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>

#include "platform/clipboard.h"
#include "x11/paste_watch.h"
#include "x11/selection_reader.h"
#include "x11/transfer_limits.h"

class QObject;

namespace stashpad::x11 {

// The X11 CLIPBOARD selection as the program's system clipboard.
//
// Reading happens off the GUI thread (SelectionReader): another program's
// copy is fetched byte for byte, turned into CR LF form and handed to the
// GUI thread, which delivers the change notice to the viewer. Writing goes
// through QClipboard with the text's bytes in LF form. When the selection is
// left without an owner, the last text read or written is put back silently,
// as other desktops keep a copied text after its program exits. Contents
// marked as passwords, and copies that offer no text form (images, files),
// are neither announced nor kept: the text before them is what comes back.
// Nor is a copy whose transfer fails: the text before it stays for the
// restore. A copy beyond the transfer limits fails, and the user is told why.
//
// Create after QGuiApplication, on the GUI thread, and use it only there.
class X11Clipboard : public SystemClipboard {
public:
    // Null when the clipboard cannot be used: the application does not run on
    // the xcb platform, or its display ($DISPLAY) cannot be reached or lacks
    // XFixes. A copy beyond `limits` is not captured.
    static std::unique_ptr<X11Clipboard> create(WindowSystem& windows, TransferLimits limits = {});
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    bool open(WindowHandle window) override;
    void close(WindowHandle window) override;
    std::shared_ptr<const std::string> readText() override;
    std::string readOwnerClass() override;
    void writeText(std::shared_ptr<const std::string> text, Write why) override;
    void forgetText() override;
    WindowHandle queryViewer() override;
    void setViewer(WindowHandle window) override;
    std::string name() const override { return "x11"; }
    bool tellsPastes() const override { return pastesOn_; }

    // Whether the viewer hears of pastes of the program's text, and which
    // program classes (comma-separated) only read the clipboard.
    void watchPastes(bool on, std::string_view notAPaste);

    // For a program that is about to exit and asks that its clipboard be
    // kept: reads its text at once, takes it in as any copy, and makes the
    // clipboard ours with it before the program goes. False when nothing is
    // kept: no text, a secret, or a failed transfer.
    bool keepExitingOwner();

    // Told, in words for the user, why a copy beyond the limits was not
    // captured; called on the GUI thread after the viewer's notice.
    std::function<void(std::string_view)> onRefusedCopy;

private:
    class QtEventWatch;

    // Throws std::runtime_error when the display is not usable.
    X11Clipboard(WindowSystem& windows, TransferLimits limits);

    void onReport(SelectionChange change);
    void processNext();
    void apply(SelectionChange change);
    // Takes in another program's copy and tells the viewer as its kind asks.
    void takeIn(SelectionChange& change);
    void notifyViewer();
    void notifyFailure();
    // What a request of the program's text is as a paste.
    PasteWatch::Seen seenAsPaste(const xcb_selection_request_event_t& request);
    // A paste was just answered with qtText_: the viewer hears of it, and
    // may publish the next text before the next request is read.
    void tellPaste(xcb_window_t requestor);
    // Puts the last text back on a clipboard that was left without an owner
    // at server time `leftAt` (0: now), unless another program copied since.
    void restoreLast(std::uint32_t leftAt = 0);
    // Makes `raw` (LF form) the clipboard's text, held by Qt's window: as of
    // server time `asOf`, which the server refuses when the selection changed
    // hands after it, or else at once (at `now`, a fresh server time, or one
    // asked for). False when the clipboard stays another program's.
    bool takeOwnership(const QByteArray& raw, std::optional<std::uint32_t> asOf,
                       std::optional<std::uint32_t> now = std::nullopt);
    // Makes Qt's window the owner as of server time `time`, which the server
    // refuses when the selection changed hands after it.
    bool claimAsOf(std::uint32_t time);
    std::uint32_t findQtOwner(std::uint32_t root);
    std::uint32_t currentOwner();
    // Marks a write of ours for the reader; returns the server's current time.
    std::optional<std::uint32_t> markWrite();

    struct Disconnect {
        void operator()(xcb_connection_t* conn) const;
    };

    WindowSystem& windows_;
    TransferLimits limits_;
    std::unique_ptr<QObject> context_;                    // queued calls run on it
    std::unique_ptr<xcb_connection_t, Disconnect> conn_;  // the GUI thread's own connection
    xcb_connection_t* qt_ = nullptr;                      // Qt's connection
    std::uint32_t qtOwner_ = 0;                           // Qt's selection owner window
    std::uint32_t markWindow_ = 0;  // owns the mark selection; its property tells the time
    std::uint32_t clipboardAtom_ = 0;
    std::uint32_t timeAtom_ = 0;
    std::uint32_t markAtom_ = 0;
    std::uint32_t clientLeaderAtom_ = 0;
    struct Atoms {
        std::uint32_t text, utf8, targets, timestamp, textPlain, textPlainUtf8;
    } atoms_{};
    qsizetype maxPropertyBytes_ = 0;
    QByteArray qtText_;            // what Qt's window serves while it owns CLIPBOARD, LF form
    bool servedHere_ = false;      // qtText_ is served by the event watch, not by Qt
    std::uint32_t claimedAt_ = 0;  // the server time Qt's window became the owner at
    std::unique_ptr<SelectionReader> reader_;
    std::unique_ptr<QtEventWatch> watch_;
    std::unique_ptr<PasteWatch> pastes_;
    bool pastesOn_ = false;
    QByteArray pastedText_;  // what the last paste got, for its other forms

    std::deque<SelectionChange> reports_;
    bool processScheduled_ = false;
    std::uint64_t supersededUpTo_ = 0;  // reports up to this seq are out of date
    std::uint64_t marks_ = 0;           // writes marked so far
    std::uint64_t writtenAtMark_ = 0;   // the mark of the last write that took the clipboard

    std::shared_ptr<const std::string> last_;    // the last text read or written, CR LF form
    std::shared_ptr<const std::string> before_;  // the one before it, for forgetText()
    std::string ownerClass_;                     // of the program last_ was read from
    std::uint32_t ownerClassOf_ = 0;             // the owner ownerClass_ was read for
    bool lastIsOwn_ = false;                     // last_ is the program's own write
    std::uint32_t takenAt_ = 0;                  // server time of the change last taken in; 0: none
    std::uint32_t takenFrom_ = 0;                // the owner it was taken from
    bool holdsLast_ = false;                     // the clipboard holds last_, else no text
    bool failing_ = false;  // open() fails: a failed fetch's notice is being handled
    int openDepth_ = 0;
    WindowHandle viewer_ = NO_WINDOW;
};

}  // namespace stashpad::x11
