#include "x11/selection_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "x11/xcb_atoms.h"

namespace stashpad::x11 {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

std::uint8_t eventType(const xcb_generic_event_t* event) {
    return event->response_type & 0x7F;
}

}  // namespace

std::string toCrLf(const QByteArray& raw) {
    const std::string_view in(raw.constData(), static_cast<std::size_t>(raw.size()));
    std::string text;
    text.reserve(in.size());
    std::size_t copied = 0;
    for (std::size_t lf = in.find('\n'); lf != std::string_view::npos; lf = in.find('\n', lf + 1)) {
        text.append(in, copied, lf - copied);
        if (lf == 0 || in[lf - 1] != '\r') {
            text += '\r';
        }
        copied = lf;  // the LF goes with the next piece
    }
    text.append(in, copied);
    return text;
}

QByteArray toLf(std::string_view text) {
    QByteArray raw;
    raw.reserve(static_cast<qsizetype>(text.size()));
    std::size_t copied = 0;
    for (std::size_t crLf = text.find("\r\n"); crLf != std::string_view::npos;
         crLf = text.find("\r\n", crLf + 2)) {
        raw.append(text.data() + copied, static_cast<qsizetype>(crLf - copied));
        copied = crLf + 1;  // keep the LF
    }
    raw.append(text.data() + copied, static_cast<qsizetype>(text.size() - copied));
    return raw;
}

struct FreeEvent {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};

class SelectionReader::Event : public std::unique_ptr<xcb_generic_event_t, FreeEvent> {
public:
    using unique_ptr::unique_ptr;
};

SelectionReader::SelectionReader(xcb_connection_t* own, std::uint32_t markWindow, Report report)
    : markWindow_(markWindow), report_(std::move(report)) {
    const xcb_setup_t* ownSetup = xcb_get_setup(own);
    ownBase_ = ownSetup->resource_id_base;
    ownMask_ = ownSetup->resource_id_mask;

    int screenNumber = 0;
    conn_ = xcb_connect(nullptr, &screenNumber);
    const auto fail = [this](const char* what) {
        xcb_disconnect(conn_);
        throw std::runtime_error(what);
    };
    if (xcb_connection_has_error(conn_)) {
        fail("cannot connect to the X display");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        fail("the X display has no screen");
    }
    root_ = screens.data->root;

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(conn_, &xcb_xfixes_id);
    if (xfixes == nullptr || !xfixes->present) {
        fail("the X display lacks XFixes");
    }
    xfixesEvent_ = xfixes->first_event;
    std::free(xcb_xfixes_query_version_reply(
        conn_, xcb_xfixes_query_version(conn_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));

    const std::vector<xcb_atom_t> interned =
        internAtoms(conn_, {"CLIPBOARD", "TARGETS", "UTF8_STRING", "TEXT", "text/plain",
                            "text/plain;charset=utf-8", "INCR", "x-kde-passwordManagerHint",
                            "STASHPAD_SELECTION", MARK_SELECTION});
    std::uint32_t* const fields[] = {
        &atoms_.clipboard,     &atoms_.targets, &atoms_.utf8, &atoms_.text,     &atoms_.textPlain,
        &atoms_.textPlainUtf8, &atoms_.incr,    &atoms_.hint, &atoms_.property, &atoms_.mark};
    bool allInterned = true;
    for (std::size_t i = 0; i < interned.size(); ++i) {
        *fields[i] = interned[i];
        allInterned = allInterned && interned[i] != XCB_ATOM_NONE;
    }
    if (!allInterned) {
        fail("cannot intern the clipboard atoms");
    }

    watcher_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, watcher_, root_, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(conn_, watcher_, atoms_.clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_xfixes_select_selection_input(conn_, watcher_, atoms_.mark,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    renewRequestor();
    xcb_flush(conn_);

    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        fail("cannot create the reader's wake-up descriptor");
    }
    thread_ = std::thread([this] { run(); });
}

SelectionReader::~SelectionReader() {
    stop_ = true;
    wake();
    thread_.join();
    ::close(wakeFd_);
    xcb_disconnect(conn_);
}

SelectionChange SelectionReader::fetchNow() {
    {
        std::lock_guard lock(mutex_);
        answer_.reset();
    }
    progress();
    fetchNowRequested_ = true;
    wake();

    std::unique_lock lock(mutex_);
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(STALL_LIMIT).count();
    while (!answer_ && running_) {
        answered_.wait_for(lock, std::chrono::milliseconds(20));
        // The reader keeps its own time limit; this only guards against a
        // reader that no longer makes progress at all.
        if (!answer_ && nowMs() - lastProgressMs_ > 2 * limit) {
            break;
        }
    }
    if (!answer_) {
        SelectionChange failed;
        failed.kind = SelectionChange::Kind::Failed;
        return failed;
    }
    SelectionChange result = std::move(*answer_);
    answer_.reset();
    return result;
}

void SelectionReader::run() {
    while (!stop_) {
        if (fetchNowRequested_) {
            answerFetchNow();
            continue;
        }
        if (!pending_.empty()) {
            const Notice notice = pending_.front();
            pending_.pop_front();
            handle(notice);
            continue;
        }
        Event event;
        if (nextEvent(std::nullopt, true, event) == Wait::Broken) {
            break;
        }
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    answered_.notify_all();
}

void SelectionReader::handle(const Notice& notice) {
    SelectionChange change;
    if (notice.subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ||
        notice.owner == XCB_NONE) {
        // Only the final state counts: a restore must not cover a newer copy.
        if (currentOwner() != XCB_NONE || !pending_.empty()) {
            return;
        }
        change.kind = SelectionChange::Kind::OwnerGone;
    } else if (isOurs(notice.owner)) {
        return;  // our own write or restore: no notice
    } else {
        std::optional<SelectionChange> fetched = fetch(true);
        if (!fetched) {
            return;  // stopping, or superseded by fetchNow()
        }
        change = std::move(*fetched);
    }
    change.seq = ++seq_;
    change.marksBefore = notice.marksBefore;
    report_(std::move(change));
}

void SelectionReader::answerFetchNow() {
    progress();
    const std::uint32_t owner = currentOwner();
    // The current state already includes every change noticed so far.
    pending_.clear();

    SelectionChange change;
    if (owner == XCB_NONE) {
        change.kind = SelectionChange::Kind::OwnerGone;
    } else if (isOurs(owner)) {
        change.kind = SelectionChange::Kind::Ours;
    } else if (std::optional<SelectionChange> fetched = fetch(false)) {
        change = std::move(*fetched);
    } else {
        change.kind = SelectionChange::Kind::Failed;  // stopping
    }
    change.seq = ++seq_;

    std::lock_guard lock(mutex_);
    fetchNowRequested_ = false;
    answer_ = std::move(change);
    answered_.notify_all();
}

std::uint32_t SelectionReader::currentOwner() {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        conn_, xcb_get_selection_owner(conn_, atoms_.clipboard), nullptr);
    const std::uint32_t owner = reply != nullptr ? reply->owner : XCB_NONE;
    std::free(reply);
    // Every notice the server sent before the reply has arrived by now.
    while (Event event{xcb_poll_for_queued_event(conn_)}) {
        queueNotice(event);
    }
    return owner;
}

bool SelectionReader::queueNotice(const Event& event) {
    if (eventType(event.get()) != xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        return false;
    }
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event.get());
    if (notify->selection == atoms_.clipboard) {
        pending_.push_back({notify->subtype, notify->owner, marks_});
    } else if (notify->selection == atoms_.mark && notify->owner == markWindow_) {
        ++marks_;
    }
    return true;
}

std::optional<SelectionChange> SelectionReader::fetch(bool interruptible) {
    using Kind = SelectionChange::Kind;
    const auto outcome = [](Kind kind) {
        SelectionChange change;
        change.kind = kind;
        return change;
    };
    // A conversion that was answered (with data or a refusal), or nothing when
    // the fetch ends here: `interrupted` tells a stop from a stalled owner.
    bool interrupted = false;
    const auto take = [&](std::uint32_t target) -> std::optional<Transfer> {
        Transfer transfer = convert(target, interruptible);
        if (transfer.status == Transfer::Ok || transfer.status == Transfer::Refused) {
            return transfer;
        }
        interrupted = transfer.status == Transfer::Interrupted;
        renewRequestor();
        return std::nullopt;
    };
    const auto ended = [&]() -> std::optional<SelectionChange> {
        if (interrupted) {
            return std::nullopt;
        }
        return outcome(Kind::Failed);
    };

    const std::optional<Transfer> targets = take(atoms_.targets);
    if (!targets) {
        return ended();
    }
    std::vector<std::uint32_t> offered;
    // Some owners label the list TARGETS instead of ATOM.
    const bool listed = targets->status == Transfer::Ok &&
                        (targets->type == XCB_ATOM_ATOM || targets->type == atoms_.targets);
    if (listed) {
        offered.resize(static_cast<std::size_t>(targets->data.size()) / sizeof(std::uint32_t));
        std::memcpy(offered.data(), targets->data.constData(),
                    offered.size() * sizeof(std::uint32_t));
    }
    const auto isOffered = [&](std::uint32_t atom) {
        return std::find(offered.begin(), offered.end(), atom) != offered.end();
    };

    if (isOffered(atoms_.hint)) {
        const std::optional<Transfer> hint = take(atoms_.hint);
        if (!hint) {
            return ended();
        }
        if (hint->status == Transfer::Ok && hint->data == "secret") {
            return outcome(Kind::Secret);
        }
    }

    // An owner that lists no targets may still answer the common text forms.
    std::vector<std::uint32_t> candidates{atoms_.utf8, XCB_ATOM_STRING};
    if (listed) {
        candidates.clear();
        for (const std::uint32_t atom : {atoms_.utf8, std::uint32_t{XCB_ATOM_STRING}, atoms_.text,
                                         atoms_.textPlainUtf8, atoms_.textPlain}) {
            if (isOffered(atom)) {
                candidates.push_back(atom);
            }
        }
    }
    for (const std::uint32_t target : candidates) {
        std::optional<Transfer> transfer = take(target);
        if (!transfer) {
            return ended();
        }
        if (transfer->status == Transfer::Ok) {
            SelectionChange change = outcome(Kind::Text);
            change.text = toCrLf(transfer->data);
            change.raw = std::move(transfer->data);
            return change;
        }
    }
    // A listed text form that was not handed over makes a change without text.
    // An owner that shows no text form holds something else (an image, files):
    // that is no change of the clipboard's text.
    return outcome(listed && !candidates.empty() ? Kind::NoText : Kind::OtherFormats);
}

SelectionReader::Transfer SelectionReader::convert(std::uint32_t target, bool interruptible) {
    xcb_delete_property(conn_, requestor_, atoms_.property);
    xcb_convert_selection(conn_, requestor_, atoms_.clipboard, target, atoms_.property,
                          XCB_CURRENT_TIME);
    progress();
    const auto failed = [](Wait wait) {
        switch (wait) {
            case Wait::Timeout:
                return Transfer{Transfer::Timeout, {}};
            case Wait::Interrupted:
                return Transfer{Transfer::Interrupted, {}};
            default:
                return Transfer{Transfer::Broken, {}};
        }
    };

    Deadline deadline = Clock::now() + STALL_LIMIT;
    for (;;) {
        Event event;
        if (const Wait wait = nextEvent(deadline, interruptible, event); wait != Wait::Event) {
            return failed(wait);
        }
        if (eventType(event.get()) != XCB_SELECTION_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->requestor != requestor_ || notify->selection != atoms_.clipboard ||
            notify->target != target) {
            continue;
        }
        if (notify->property == XCB_NONE) {
            return {Transfer::Refused, {}};
        }
        break;
    }
    progress();

    std::optional<Transfer> first = takeProperty();
    if (!first) {
        return {Transfer::Refused, {}};
    }
    if (first->type != atoms_.incr) {
        return std::move(*first);
    }

    // INCR: deleting the property (done by takeProperty) asks for the first
    // chunk; every chunk arrives as a new value, an empty one ends the text.
    Transfer whole{Transfer::Ok, {}};
    if (first->data.size() >= 4) {
        std::uint32_t sizeHint = 0;
        std::memcpy(&sizeHint, first->data.constData(), sizeof sizeHint);
        whole.data.reserve(static_cast<qsizetype>(
            std::min<std::uint32_t>(sizeHint, std::numeric_limits<std::int32_t>::max())));
    }
    deadline = Clock::now() + STALL_LIMIT;
    for (;;) {
        Event event;
        if (const Wait wait = nextEvent(deadline, interruptible, event); wait != Wait::Event) {
            return failed(wait);
        }
        if (eventType(event.get()) != XCB_PROPERTY_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window != requestor_ || notify->atom != atoms_.property ||
            notify->state != XCB_PROPERTY_NEW_VALUE) {
            continue;
        }
        progress();
        deadline = Clock::now() + STALL_LIMIT;
        std::optional<Transfer> chunk = takeProperty();
        if (!chunk) {
            continue;
        }
        whole.type = chunk->type;
        if (chunk->data.isEmpty()) {
            return whole;
        }
        whole.data.append(chunk->data);
    }
}

std::optional<SelectionReader::Transfer> SelectionReader::takeProperty() {
    // The longest length there is: a property never exceeds one request.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn_,
        xcb_get_property(conn_, 1, requestor_, atoms_.property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         std::numeric_limits<std::uint32_t>::max() / 4),
        nullptr);
    if (reply == nullptr || reply->type == XCB_NONE) {
        std::free(reply);
        return std::nullopt;
    }
    Transfer transfer{Transfer::Ok,
                      QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                 xcb_get_property_value_length(reply)),
                      reply->type};
    std::free(reply);
    return transfer;
}

SelectionReader::Wait SelectionReader::nextEvent(std::optional<Deadline> deadline,
                                                 bool interruptible, Event& out) {
    for (;;) {
        while (Event event{xcb_poll_for_event(conn_)}) {
            if (queueNotice(event)) {
                continue;
            }
            if (eventType(event.get()) == 0) {
                continue;  // an error, e.g. for a requestor given up meanwhile
            }
            out = std::move(event);
            return Wait::Event;
        }
        if (xcb_connection_has_error(conn_)) {
            return Wait::Broken;
        }
        // Without a deadline the reader is idle, and a queued notice is work.
        if (stop_ || (interruptible && fetchNowRequested_) || (!deadline && !pending_.empty())) {
            return Wait::Interrupted;
        }
        int timeoutMs = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                return Wait::Timeout;
            }
            timeoutMs = static_cast<int>(left);
        }
        xcb_flush(conn_);
        std::array<pollfd, 2> fds{
            {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), timeoutMs) > 0 && (fds[1].revents & POLLIN) != 0) {
            eventfd_t value = 0;
            eventfd_read(wakeFd_, &value);
        }
    }
}

void SelectionReader::renewRequestor() {
    // A transfer that was given up may still write to the old window; a new
    // one keeps its late data out of the next transfer.
    if (requestor_ != 0) {
        xcb_destroy_window(conn_, requestor_);
    }
    requestor_ = xcb_generate_id(conn_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, requestor_, root_, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
}

void SelectionReader::wake() {
    eventfd_write(wakeFd_, 1);
}

void SelectionReader::progress() {
    lastProgressMs_ = nowMs();
}

}  // namespace stashpad::x11
