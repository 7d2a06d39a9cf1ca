// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/x11_clipboard.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QObject>

#include "logging/log_categories.h"
#include "x11/owner_class.h"
#include "x11/queued_call.h"
#include "x11/xcb_atoms.h"

namespace stashpad::x11 {
namespace {

xcb_connection_t* qtConnection() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

std::uint32_t selectionOwner(xcb_connection_t* conn, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
    const std::uint32_t owner = reply != nullptr ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

}  // namespace

// Sees Qt's X events just before Qt handles them.
class X11Clipboard::QtEventWatch : public QAbstractNativeEventFilter {
public:
    explicit QtEventWatch(X11Clipboard& clipboard) : clipboard_(clipboard) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != QByteArrayView("xcb_generic_event_t")) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
            case XCB_SELECTION_REQUEST: {
                const auto& request =
                    *reinterpret_cast<const xcb_selection_request_event_t*>(event);
                X11Clipboard& c = clipboard_;
                const PasteWatch::Seen seen = c.seenAsPaste(request);
                const QByteArray& text =
                    seen == PasteWatch::Seen::SamePaste ? c.pastedText_ : c.qtText_;
                bool gaveText = false;
                if (serveUnchanged(request, text, gaveText)) {
                    if (gaveText && seen == PasteWatch::Seen::Paste) {
                        c.tellPaste(request.requestor);
                    }
                    return true;
                }
                if (seen == PasteWatch::Seen::Paste) {
                    // Qt serves a large text, incrementally: the paste counts
                    // once, right after Qt has answered its request.
                    X11Clipboard* clipboard = &c;
                    const xcb_window_t requestor = request.requestor;
                    QMetaObject::invokeMethod(
                        c.context_.get(),
                        [clipboard, requestor] { clipboard->tellPaste(requestor); },
                        Qt::QueuedConnection);
                }
                return false;
            }
            case XCB_SELECTION_CLEAR: {
                // A loss that predates the ownership takeOwnership() took for
                // Qt's window: Qt would drop the text it still serves.
                const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
                return clear->selection == clipboard_.clipboardAtom_ &&
                       clipboard_.reader_->isOurs(clipboard_.currentOwner());
            }
            default:
                return false;
        }
    }

private:
    // A text of ours that fits one property is served here, for every target,
    // since the program's own claim made Qt's window the owner (Qt would take
    // the selection again at a time of its own). Of a larger text, which Qt
    // serves, Qt turns STRING and TEXT into the Latin-1 form of the UTF-8
    // decoded text; those two are answered here with the bytes themselves
    // where they fit.
    bool serveUnchanged(const xcb_selection_request_event_t& request, const QByteArray& served,
                        bool& gaveText) {
        const X11Clipboard& c = clipboard_;
        if (request.selection != c.clipboardAtom_ || request.owner == XCB_NONE ||
            request.owner != c.qtOwner_) {
            return false;
        }
        const Atoms& atoms = c.atoms_;
        const bool text = request.target == XCB_ATOM_STRING || request.target == atoms.text;
        // Another form of a paste gets that paste's text here when it fits.
        if (served.size() > c.maxPropertyBytes_ ||
            (!c.servedHere_ && !text && &served == &c.qtText_)) {
            return false;
        }
        const xcb_atom_t property =
            request.property != XCB_NONE ? request.property : request.target;  // an old client
        const bool early = request.time != XCB_CURRENT_TIME && request.time < c.claimedAt_;
        bool answered = !early;
        if (early) {
            // asks for an earlier owner's content
        } else if (text || request.target == atoms.utf8 || request.target == atoms.textPlain ||
                   request.target == atoms.textPlainUtf8) {
            const xcb_atom_t type =
                text ? xcb_atom_t{XCB_ATOM_STRING}
                     : (request.target == atoms.utf8 ? atoms.utf8 : request.target);
            xcb_change_property(c.qt_, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                static_cast<std::uint32_t>(served.size()), served.constData());
            gaveText = true;
        } else if (request.target == atoms.targets) {
            const std::uint32_t targets[] = {atoms.targets,   atoms.timestamp, atoms.utf8,
                                             XCB_ATOM_STRING, atoms.text,      atoms.textPlainUtf8,
                                             atoms.textPlain};
            xcb_change_property(c.qt_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, std::size(targets), targets);
        } else if (request.target == atoms.timestamp) {
            xcb_change_property(c.qt_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &c.claimedAt_);
        } else {
            answered = false;  // MULTIPLE and any other target are refused
        }
        sendSelectionNotify(c.qt_, request, answered ? property : XCB_NONE);
        return true;
    }

    X11Clipboard& clipboard_;
};

void X11Clipboard::Disconnect::operator()(xcb_connection_t* conn) const {
    xcb_disconnect(conn);
}

std::unique_ptr<X11Clipboard> X11Clipboard::create(WindowSystem& windows, TransferLimits limits) {
    // Trying is the only reliable check: the display may go away, or refuse
    // one more connection, between any check and the connections made here.
    try {
        return std::unique_ptr<X11Clipboard>(new X11Clipboard(windows, std::move(limits)));
    } catch (const std::runtime_error& error) {
        qWarning("Stashpad: the clipboard cannot be used: %s", error.what());
        return nullptr;
    }
}

X11Clipboard::X11Clipboard(WindowSystem& windows, TransferLimits limits)
    : windows_(windows), limits_(std::move(limits)), context_(std::make_unique<QObject>()) {
    qt_ = qtConnection();
    if (qt_ == nullptr) {
        throw std::runtime_error("the application does not run on X11");
    }
    int screenNumber = 0;
    conn_.reset(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(conn_.get())) {
        throw std::runtime_error("cannot connect to the X display");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn_.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        throw std::runtime_error("the X display has no screen");
    }
    clipboardAtom_ = internAtom(conn_.get(), "CLIPBOARD");
    const std::vector<xcb_atom_t> served = internAtoms(
        conn_.get(),
        {"TEXT", "UTF8_STRING", "TARGETS", "TIMESTAMP", "text/plain", "text/plain;charset=utf-8"});
    atoms_ = Atoms{served[0], served[1], served[2], served[3], served[4], served[5]};
    // A property change request carries 24 bytes besides its data.
    maxPropertyBytes_ = static_cast<qsizetype>(xcb_get_maximum_request_length(qt_)) * 4 - 24;
    timeAtom_ = internAtom(conn_.get(), "STASHPAD_TIME");
    markAtom_ = internAtom(conn_.get(), SelectionReader::MARK_SELECTION);
    clientLeaderAtom_ = internAtom(conn_.get(), "WM_CLIENT_LEADER");
    markWindow_ = xcb_generate_id(conn_.get());
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn_.get(), XCB_COPY_FROM_PARENT, markWindow_, screens.data->root, -1, -1, 1,
                      1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_flush(conn_.get());

    QObject* context = context_.get();
    reader_ = std::make_unique<SelectionReader>(
        qt_, markWindow_, limits_, [this, context](SelectionChange change) {
            queueCall(context, [this, change = std::move(change)]() mutable {
                onReport(std::move(change));
            });
        });
    qtOwner_ = findQtOwner(screens.data->root);
    pastes_ = std::make_unique<PasteWatch>(
        conn_.get(), std::vector<xcb_atom_t>{XCB_ATOM_STRING, atoms_.text, atoms_.utf8,
                                             atoms_.textPlain, atoms_.textPlainUtf8});
    watch_ = std::make_unique<QtEventWatch>(*this);
    QCoreApplication::instance()->installNativeEventFilter(watch_.get());
}

X11Clipboard::~X11Clipboard() {
    // A text the event watch serves becomes Qt's again, so that Qt hands it
    // to the desktop's clipboard manager as the program ends.
    const bool handOver = servedHere_ && reader_->isOurs(currentOwner());
    QCoreApplication::instance()->removeNativeEventFilter(watch_.get());
    reader_.reset();   // no report is made after this
    context_.reset();  // drops the reports still queued
    if (handOver) {
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("text/plain"), qtText_);
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    }
}

bool X11Clipboard::open(WindowHandle) {
    if (failing_) {
        return false;
    }
    ++openDepth_;
    return true;
}

void X11Clipboard::close(WindowHandle) {
    if (openDepth_ > 0) {
        --openDepth_;
    }
}

std::shared_ptr<const std::string> X11Clipboard::readText() {
    return holdsLast_ ? last_ : nullptr;
}

std::string X11Clipboard::readOwnerClass() {
    if (!holdsLast_ || lastIsOwn_ || takenFrom_ == XCB_NONE) {
        return {};
    }
    if (ownerClassOf_ == takenFrom_) {
        return ownerClass_;
    }
    // Asked on this thread's own connection, once per copy taken in, and only
    // for the copies the program keeps: the reader stays with the transfers.
    ownerClass_ = readWindowClass(conn_.get(), takenFrom_, clientLeaderAtom_).className;
    ownerClassOf_ = takenFrom_;
    return ownerClass_;
}

void X11Clipboard::writeText(std::shared_ptr<const std::string> text, Write why) {
    const std::optional<std::uint32_t> now = markWrite();
    // A publish that follows a capture is stamped with the time of the copy
    // captured: when another program has copied since, the server refuses it
    // and that newer copy is captured next, as any other. The server keeps
    // time in milliseconds, so a copy made within the same one is told by
    // its owner.
    const bool afterCapture = why == Write::AfterCapture && takenAt_ != 0;
    if (afterCapture && currentOwner() != takenFrom_) {
        qCDebug(qt::lcPublish, "%zu bytes not published: another program copied since",
                text->size());
        return;
    }
    if (!takeOwnership(toLf(*text), afterCapture ? std::optional(takenAt_) : std::nullopt, now)) {
        qCDebug(qt::lcPublish, "%zu bytes not published: the server refused", text->size());
        return;
    }
    qCDebug(qt::lcPublish, "published %zu bytes", text->size());
    last_ = std::move(text);
    lastIsOwn_ = true;
    holdsLast_ = true;
    notifyViewer();
}

void X11Clipboard::forgetText() {
    if (holdsLast_) {
        last_ = std::move(before_);
        holdsLast_ = false;
    }
}

WindowHandle X11Clipboard::queryViewer() {
    return viewer_;
}

void X11Clipboard::setViewer(WindowHandle window) {
    viewer_ = window;
    if (window == NO_WINDOW) {
        return;
    }
    SelectionChange now = reader_->fetchNow();
    supersededUpTo_ = std::max(supersededUpTo_, now.seq);
    std::erase_if(reports_,
                  [this](const SelectionChange& change) { return change.seq <= supersededUpTo_; });
    switch (now.kind) {
        case SelectionChange::Kind::Ours:
            notifyViewer();
            break;
        case SelectionChange::Kind::OwnerGone:
            restoreLast();
            notifyViewer();
            break;
        default:
            takeIn(now);
            break;
    }
}

bool X11Clipboard::keepExitingOwner() {
    SelectionChange now = reader_->fetchNow();
    supersededUpTo_ = std::max(supersededUpTo_, now.seq);
    std::erase_if(reports_,
                  [this](const SelectionChange& change) { return change.seq <= supersededUpTo_; });
    switch (now.kind) {
        case SelectionChange::Kind::Ours:
            return true;
        case SelectionChange::Kind::Text:
            break;
        case SelectionChange::Kind::OwnerGone:
            return false;
        default:
            takeIn(now);
            return false;
    }
    const std::uint32_t owner = now.owner;
    takeIn(now);  // a capture, as of any copy: its publish may take the clipboard already
    if (!last_ || reader_->isOurs(currentOwner())) {
        return last_ != nullptr;
    }
    if (currentOwner() != owner || !takeOwnership(toLf(*last_), std::nullopt)) {
        return false;  // another program copied meanwhile: its copy stays
    }
    qCDebug(qt::lcCapture, "kept the clipboard of window 0x%x as it exits", owner);
    holdsLast_ = true;
    return true;
}

void X11Clipboard::onReport(SelectionChange change) {
    if (change.seq <= supersededUpTo_) {
        return;
    }
    reports_.push_back(std::move(change));
    if (!processScheduled_) {
        processScheduled_ = true;
        QMetaObject::invokeMethod(
            context_.get(), [this] { processNext(); }, Qt::QueuedConnection);
    }
}

void X11Clipboard::processNext() {
    processScheduled_ = false;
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

void X11Clipboard::apply(SelectionChange change) {
    if (change.seq <= supersededUpTo_ || change.marksBefore < writtenAtMark_) {
        return;  // out of date, or our write came after this change
    }
    if (change.kind == SelectionChange::Kind::OwnerGone) {
        if (currentOwner() == XCB_NONE) {
            restoreLast(change.time);
        }
        return;
    }
    if (reader_->isOurs(currentOwner())) {
        return;  // our publish overtook this copy
    }
    takeIn(change);
}

void X11Clipboard::takeIn(SelectionChange& change) {
    switch (change.kind) {
        case SelectionChange::Kind::Text:
            // The clip shares this buffer: a large copy is held once.
            before_ =
                std::exchange(last_, std::make_shared<const std::string>(std::move(change.text)));
            takenAt_ = change.time;
            takenFrom_ = change.owner;
            qCDebug(qt::lcCapture, "took %zu bytes from window 0x%x", last_->size(), change.owner);
            ownerClassOf_ = XCB_NONE;  // read when the program asks
            lastIsOwn_ = false;
            holdsLast_ = true;
            notifyViewer();
            break;
        case SelectionChange::Kind::NoText:
            holdsLast_ = false;
            notifyViewer();
            break;
        case SelectionChange::Kind::Failed:
            qCDebug(qt::lcCapture, "window 0x%x did not hand its copy over", change.owner);
            holdsLast_ = false;
            notifyFailure();
            break;
        case SelectionChange::Kind::TooLarge:
        case SelectionChange::Kind::TooSlow:
            qCDebug(qt::lcCapture, "refused a copy from window 0x%x: %s", change.owner,
                    change.kind == SelectionChange::Kind::TooLarge ? "too large" : "too slow");
            holdsLast_ = false;
            notifyFailure();
            if (onRefusedCopy) {
                onRefusedCopy(change.kind == SelectionChange::Kind::TooLarge
                                  ? tooLargeMessage(limits_)
                                  : tooSlowMessage(limits_));
            }
            break;
        case SelectionChange::Kind::OtherFormats:
        case SelectionChange::Kind::Secret:
            // Not a text the program may take: no notice, and the last text
            // stays for the restore when this owner leaves.
            qCDebug(qt::lcCapture, "left a copy from window 0x%x: %s", change.owner,
                    change.kind == SelectionChange::Kind::Secret ? "marked secret" : "no text");
            holdsLast_ = false;
            break;
        case SelectionChange::Kind::OwnerGone:
        case SelectionChange::Kind::Ours:
            break;
    }
}

void X11Clipboard::notifyViewer() {
    if (viewer_ != NO_WINDOW) {
        windows_.sendMessage(viewer_, MSG_CLIPBOARD_CHANGE, 0, 0);
    }
}

void X11Clipboard::watchPastes(bool on, std::string_view notAPaste) {
    pastesOn_ = on;
    pastes_->setNotAPaste(notAPaste);
}

PasteWatch::Seen X11Clipboard::seenAsPaste(const xcb_selection_request_event_t& request) {
    // Only a text the program published is a clip; a restored copy of
    // another program's is not, nor is a request for an earlier owner's.
    const bool early = request.time != XCB_CURRENT_TIME && request.time < claimedAt_;
    if (!pastesOn_ || viewer_ == NO_WINDOW || !holdsLast_ || !lastIsOwn_ ||
        request.selection != clipboardAtom_ || request.owner == XCB_NONE ||
        request.owner != qtOwner_ || early || reader_->isOurs(request.requestor)) {
        return PasteWatch::Seen::NotAPaste;
    }
    return pastes_->classify(request.requestor, request.target);
}

void X11Clipboard::tellPaste(xcb_window_t requestor) {
    pastedText_ = qtText_;
    qCDebug(qt::lcPublish, "window 0x%x pasted", requestor);
    if (viewer_ != NO_WINDOW) {
        windows_.sendMessage(viewer_, MSG_CLIPBOARD_PASTE, 0, 0);
    }
}

void X11Clipboard::notifyFailure() {
    if (viewer_ == NO_WINDOW) {
        return;
    }
    // The failure belongs to this notice alone: open() fails while the viewer
    // handles it, inside the notice and in what the viewer queued meanwhile,
    // which runs between the two calls queued around the notice. A publish
    // that comes before that queued work still opens the clipboard.
    QObject* context = context_.get();
    QMetaObject::invokeMethod(
        context, [this] { failing_ = true; }, Qt::QueuedConnection);
    failing_ = true;
    notifyViewer();
    failing_ = false;
    QMetaObject::invokeMethod(
        context, [this] { failing_ = false; }, Qt::QueuedConnection);
}

void X11Clipboard::restoreLast(std::uint32_t leftAt) {
    holdsLast_ = false;
    if (last_) {
        // Stamped with the time the owner left: a copy made since keeps the
        // clipboard, and it is captured as usual.
        holdsLast_ =
            takeOwnership(toLf(*last_), leftAt != 0 ? std::optional(leftAt) : std::nullopt);
    }
}

bool X11Clipboard::takeOwnership(const QByteArray& raw, std::optional<std::uint32_t> asOf,
                                 std::optional<std::uint32_t> now) {
    if (qtOwner_ == XCB_NONE) {
        asOf.reset();  // Qt has no window of its own yet: it takes the selection itself
    }
    // A text that fits one property is served by the event watch: the one
    // claim below decides, and no later one of Qt's can take the selection
    // from a copy made in between.
    if (qtOwner_ != XCB_NONE && raw.size() <= maxPropertyBytes_) {
        if (!asOf && !now) {
            now = markWrite();
        }
        const std::optional<std::uint32_t> time = asOf ? asOf : now;
        if (!time || !claimAsOf(*time)) {
            if (!asOf) {
                qWarning("Stashpad: cannot take over the clipboard");
            }
            return false;
        }
        qtText_ = raw;
        servedHere_ = true;
        claimedAt_ = *time;
        writtenAtMark_ = marks_;
        return true;
    }
    if (asOf && !claimAsOf(*asOf)) {
        return false;
    }
    servedHere_ = false;
    claimedAt_ = 0;
    // Never QClipboard::clear(): it announces a second, late change.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain"), raw);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    qtText_ = raw;
    const std::uint32_t owner = currentOwner();
    if (reader_->isOurs(owner)) {
        qtOwner_ = owner;
        writtenAtMark_ = marks_;
        return true;
    }
    if (asOf) {
        return false;  // a newer copy came in between: it stays
    }
    // Qt asks with the last server time it has seen; when a newer change has
    // not reached Qt's event queue yet, the server ignores that. Asking again
    // for Qt's window with the current time makes Qt the owner of its text.
    if (!now) {
        now = markWrite();
    }
    if (now && claimAsOf(*now)) {
        writtenAtMark_ = marks_;
        return true;
    }
    qWarning("Stashpad: cannot take over the clipboard");
    return false;
}

bool X11Clipboard::claimAsOf(std::uint32_t time) {
    if (qtOwner_ == XCB_NONE) {
        return false;
    }
    xcb_set_selection_owner(qt_, qtOwner_, clipboardAtom_, time);
    return selectionOwner(qt_, clipboardAtom_) == qtOwner_;
}

std::uint32_t X11Clipboard::findQtOwner(std::uint32_t root) {
    // The window Qt makes the selection owner is a child of the root that
    // Qt's connection created, named after its role.
    constexpr std::string_view name = "Qt Selection Owner";
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(conn_.get(), xcb_query_tree(conn_.get(), root), nullptr);
    if (tree == nullptr) {
        return XCB_NONE;
    }
    std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>> candidates;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (reader_->isOurs(children[i])) {
            candidates.emplace_back(children[i],
                                    xcb_get_property(conn_.get(), 0, children[i], XCB_ATOM_WM_NAME,
                                                     XCB_ATOM_STRING, 0, name.size() / 4 + 1));
        }
    }
    std::free(tree);
    std::uint32_t found = XCB_NONE;
    for (const auto& [window, cookie] : candidates) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(conn_.get(), cookie, nullptr);
        if (reply != nullptr && found == XCB_NONE &&
            std::string_view(static_cast<const char*>(xcb_get_property_value(reply)),
                             static_cast<std::size_t>(xcb_get_property_value_length(reply)))
                .starts_with(name)) {
            found = window;
        }
        std::free(reply);
    }
    return found;
}

std::uint32_t X11Clipboard::currentOwner() {
    return selectionOwner(conn_.get(), clipboardAtom_);
}

std::optional<std::uint32_t> X11Clipboard::markWrite() {
    // Taking the mark selection refreshes the server's clock and puts the
    // mark into the reader's stream of notices; appending nothing to a
    // property then reports a change stamped with the server's time.
    xcb_set_selection_owner(conn_.get(), markWindow_, markAtom_, XCB_CURRENT_TIME);
    ++marks_;
    xcb_change_property(conn_.get(), XCB_PROP_MODE_APPEND, markWindow_, timeAtom_, XCB_ATOM_STRING,
                        8, 0, nullptr);
    xcb_flush(conn_.get());
    while (xcb_generic_event_t* event = xcb_wait_for_event(conn_.get())) {
        const bool ours =
            (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t*>(event)->window == markWindow_;
        const std::uint32_t time =
            ours ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
        std::free(event);
        if (ours) {
            return time;
        }
    }
    return std::nullopt;
}

}  // namespace stashpad::x11
