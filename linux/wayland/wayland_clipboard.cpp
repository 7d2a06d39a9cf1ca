// SPDX-License-Identifier: GPL-3.0-or-later
#include "wayland/wayland_clipboard.h"

#include <algorithm>
#include <utility>

#include <QMetaObject>
#include <QObject>

#include "logging/log_categories.h"

namespace stashpad::wayland {

// Connects a SelectionSession with the program's clipboard interface. The session's callback posts
// each report to context_, so onReport runs from the GUI thread's event loop; it queues clipboard
// changes, and processNext hands them one at a time to apply, which drops outdated ones and lets
// takeIn update last_ and notify the viewer. writeText goes the other way and publishes through
// the session. readText answers from last_ and holdsLast_, while supersededUpTo_ and writtenAt_
// decide which reports still count.
std::unique_ptr<WaylandClipboard> WaylandClipboard::create(WindowSystem& windows,
                                                           const x11::TransferLimits& limits,
                                                           std::string* failure) {
    std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(windows, limits));
    QObject* context = clipboard->context_.get();
    WaylandClipboard* self = clipboard.get();
    clipboard->session_ = SelectionSession::connect(
        limits,
        [self, context](SelectionChange change) {
            QMetaObject::invokeMethod(
                context,
                [self, change = std::move(change)]() mutable { self->onReport(std::move(change)); },
                Qt::QueuedConnection);
        },
        failure);
    if (!clipboard->session_) {
        return nullptr;
    }
    return clipboard;
}

WaylandClipboard::WaylandClipboard(WindowSystem& windows, x11::TransferLimits limits)
    : windows_(windows), limits_(std::move(limits)), context_(std::make_unique<QObject>()) {}

WaylandClipboard::~WaylandClipboard() {
    session_.reset();  // no report is made after this
    context_.reset();  // drops the reports still queued
}

bool WaylandClipboard::open(WindowHandle) {
    if (failing_) {
        return false;
    }
    ++openDepth_;
    return true;
}

void WaylandClipboard::close(WindowHandle) {
    // open() counts just its successes, so a close() that follows a refused open() must not take
    // the depth below zero.
    if (openDepth_ > 0) {
        --openDepth_;
    }
}

std::shared_ptr<const std::string> WaylandClipboard::readText() {
    // last_ can outlive its time on the clipboard, so the flag decides, not the pointer.
    return holdsLast_ ? last_ : nullptr;
}

std::string WaylandClipboard::readOwnerClass() {
    return {};  // Wayland does not tell which program copied
}

void WaylandClipboard::writeText(std::shared_ptr<const std::string> text, Write why) {
    // A publish after a capture never replaces a newer copy: when another
    // program copied since, that copy is captured next, as any other.
    const bool afterCapture = why == Write::AfterCapture && takenForeign_ != 0;
    // With takenForeign_ at 4 and the session now counting 5, the text is dropped: last_ stays as
    // it is and the viewer gets no notice.
    if (afterCapture && session_->foreignSelections() != takenForeign_) {
        qCDebug(qt::lcPublish, "%zu bytes not published: another program copied since",
                text->size());
        return;
    }
    qCDebug(qt::lcPublish, "published %zu bytes to the Wayland clipboard", text->size());
    session_->publish(text, Selection::Clipboard,
                      afterCapture ? std::optional(takenForeign_) : std::nullopt);
    // Read after publish() so that this write is counted: at 3, apply() drops a report whose
    // publishesBefore is 2 and lets one with 3 through.
    writtenAt_ = session_->publishes();
    // before_ is left alone: when A and then B were captured and B is published again,
    // forgetText() goes back to A.
    last_ = std::move(text);
    holdsLast_ = true;
    notifyViewer();
}

void WaylandClipboard::forgetText() {
    if (holdsLast_) {
        // The move leaves before_ null, so there is one step back and no more. last_ becomes null
        // when no earlier text was taken in.
        last_ = std::move(before_);
        holdsLast_ = false;
        session_->keep(last_);
    }
}

WindowHandle WaylandClipboard::queryViewer() {
    return viewer_;
}

void WaylandClipboard::setViewer(WindowHandle window) {
    viewer_ = window;
    if (window == NO_WINDOW) {
        return;
    }
    SelectionChange now = session_->current();
    // The viewer starts from the present state, not from a backlog. With now.seq at 7, queued
    // reports 5 to 7 are erased, and any still on their way are refused by onReport(). The maximum
    // keeps the mark from moving back.
    supersededUpTo_ = std::max(supersededUpTo_, now.seq);
    std::erase_if(reports_,
                  [this](const SelectionChange& change) { return change.seq <= supersededUpTo_; });
    switch (now.kind) {
        case SelectionChange::Kind::Ours:
            notifyViewer();
            break;
        case SelectionChange::Kind::Cleared:
            // Unlike apply(), this path notifies the viewer of a cleared clipboard too.
            holdsLast_ = now.restored;
            notifyViewer();
            break;
        default:
            takeIn(now);
            break;
    }
}

void WaylandClipboard::writePrimary(std::shared_ptr<const std::string> text) {
    session_->publish(std::move(text), Selection::Primary);
}

void WaylandClipboard::watchPrimary(
    std::function<void(std::shared_ptr<const std::string>)> onPrimary) {
    onPrimary_ = std::move(onPrimary);
    // An empty function ends the watch. Reports posted before that can still reach onReport(),
    // which therefore tests onPrimary_ before calling it.
    session_->watchPrimary(static_cast<bool>(onPrimary_));
}

void WaylandClipboard::onReport(SelectionChange change) {
    // Primary texts skip the queue and the seq check, and leave last_ untouched.
    if (change.which == Selection::Primary) {
        if (onPrimary_ && change.kind == SelectionChange::Kind::Text) {
            onPrimary_(change.text);
        }
        return;
    }
    if (change.seq <= supersededUpTo_) {
        return;
    }
    reports_.push_back(std::move(change));
    // However many reports come in, at most one processNext() call is pending.
    if (!processScheduled_) {
        processScheduled_ = true;
        QMetaObject::invokeMethod(
            context_.get(), [this] { processNext(); }, Qt::QueuedConnection);
    }
}

void WaylandClipboard::processNext() {
    // Cleared before apply(), so that a report arriving while the change is handled can schedule
    // the next turn; the test at the end then avoids scheduling it twice.
    processScheduled_ = false;
    // setViewer() may have erased the reports since this call was queued.
    if (reports_.empty()) {
        return;
    }
    SelectionChange change = std::move(reports_.front());
    reports_.pop_front();
    apply(std::move(change));
    // One change per turn of the event loop: what the viewer queued while
    // handling this change runs before the next change replaces the text.
    if (!reports_.empty() && !processScheduled_) {
        processScheduled_ = true;
        QMetaObject::invokeMethod(
            context_.get(), [this] { processNext(); }, Qt::QueuedConnection);
    }
}

void WaylandClipboard::apply(SelectionChange change) {
    if (change.seq <= supersededUpTo_ || change.publishesBefore < writtenAt_) {
        return;  // out of date, or our write came after this change
    }
    if (change.kind == SelectionChange::Kind::Cleared) {
        holdsLast_ = change.restored;  // put back silently
        return;
    }
    takeIn(change);
}

// Moves the text out of `change`, so callers must not use it afterwards. holdsLast_ is set before
// each notice, because the viewer may call readText() while handling it.
void WaylandClipboard::takeIn(SelectionChange& change) {
    switch (change.kind) {
        case SelectionChange::Kind::Text:
            // The clip shares this buffer: a large copy is held once.
            before_ = std::exchange(last_, std::move(change.text));
            takenForeign_ = change.foreign;
            qCDebug(qt::lcCapture, "took %zu bytes from the Wayland clipboard", last_->size());
            holdsLast_ = true;
            notifyViewer();
            break;
        case SelectionChange::Kind::Failed:
            holdsLast_ = false;
            notifyFailure();
            break;
        case SelectionChange::Kind::TooLarge:
        case SelectionChange::Kind::TooSlow:
            holdsLast_ = false;
            notifyFailure();
            if (onRefusedCopy) {
                onRefusedCopy(change.kind == SelectionChange::Kind::TooLarge
                                  ? x11::tooLargeMessage(limits_)
                                  : x11::tooSlowMessage(limits_));
            }
            break;
        case SelectionChange::Kind::OtherFormats:
        case SelectionChange::Kind::Secret:
            qCDebug(qt::lcCapture, "a Wayland copy not taken: %s",
                    change.kind == SelectionChange::Kind::Secret ? "marked secret" : "no text");
            // Not a text the program may take: no notice, and the last text
            // stays for the keeper when this owner leaves.
            holdsLast_ = false;
            break;
        case SelectionChange::Kind::Cleared:
        // apply() passes Ours on to here; writeText() has already set last_ and notified the
        // viewer.
        case SelectionChange::Kind::Ours:
            break;
    }
}

void WaylandClipboard::notifyViewer() {
    if (viewer_ != NO_WINDOW) {
        windows_.sendMessage(viewer_, MSG_CLIPBOARD_CHANGE, 0, 0);
    }
}

void WaylandClipboard::notifyFailure() {
    if (viewer_ == NO_WINDOW) {
        return;
    }
    // As on X11: open() fails while the viewer handles this notice and what
    // it queued meanwhile.
    QObject* context = context_.get();
    // Posted before the notice, so the event queue holds this call, then what the viewer posts,
    // then the reset below. failing_ is also set directly, for the notice itself, and cleared in
    // between so that the caller's remaining code can still open the clipboard.
    QMetaObject::invokeMethod(
        context, [this] { failing_ = true; }, Qt::QueuedConnection);
    failing_ = true;
    notifyViewer();
    failing_ = false;
    QMetaObject::invokeMethod(
        context, [this] { failing_ = false; }, Qt::QueuedConnection);
}

}  // namespace stashpad::wayland
