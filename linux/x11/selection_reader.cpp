// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "clipboard/excluded_programs.h"
#include "text/line_ends.h"
#include "x11/owner_class.h"
#include "x11/selection_reader_events.h"
#include "x11/xcb_atoms.h"

namespace stashpad::x11 {
std::string toCrLf(const QByteArray& raw) {
    return toCrLfLineEnds(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
}

QByteArray toLf(std::string_view text) {
    QByteArray raw;
    raw.reserve(static_cast<qsizetype>(text.size()));
    forEachLfPiece(text, [&](std::string_view piece) {
        raw.append(piece.data(), static_cast<qsizetype>(piece.size()));
    });
    return raw;
}

namespace {

// Properties a request may name; more make a made-up reply less likely to fit.
constexpr int PROPERTY_COUNT = 32;

}  // namespace

SelectionReader::SelectionReader(xcb_connection_t* own, std::uint32_t markWindow,
                                 TransferLimits limits, Report report)
    : markWindow_(markWindow),
      random_(std::random_device{}()),
      limits_(std::move(limits)),
      report_(std::move(report)) {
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
                            "application/x-kde-passwordManagerHint", "STASHPAD_SELECTION_TIME",
                            MARK_SELECTION, "WM_CLIENT_LEADER"});
    std::uint32_t* const fields[] = {&atoms_.clipboard, &atoms_.targets,   &atoms_.utf8,
                                     &atoms_.text,      &atoms_.textPlain, &atoms_.textPlainUtf8,
                                     &atoms_.incr,      &atoms_.hint,      &atoms_.hintMime,
                                     &atoms_.stamp,     &atoms_.mark,      &atoms_.leader};
    std::vector<std::string> propertyNames;
    propertyNames.reserve(PROPERTY_COUNT);
    for (int i = 0; i < PROPERTY_COUNT; ++i) {
        propertyNames.push_back("STASHPAD_SELECTION_" + std::to_string(i));
    }
    properties_ = internAtoms(conn_, propertyNames);
    bool allInterned = std::find(properties_.begin(), properties_.end(),
                                 xcb_atom_t{XCB_ATOM_NONE}) == properties_.end();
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
    std::unique_lock lock(mutex_);
    const std::uint64_t request = ++requests_;
    answer_.reset();
    wanted_ = request;
    wake();
    const auto answered = [&] { return answer_ && answer_->first == request; };
    // However the owner behaves, the caller waits no longer than this.
    answerReady_.wait_for(lock, STALL_LIMIT, [&] { return answered() || !running_; });
    wanted_ = 0;
    if (answered()) {
        SelectionChange result = std::move(answer_->second);
        answer_.reset();
        return result;
    }
    wake();  // the reader gives the fetch up
    SelectionChange failed;
    failed.kind = SelectionChange::Kind::Failed;
    failed.seq = seq_;
    return failed;
}

void SelectionReader::run() {
    while (!stop_) {
        try {
            if (const std::uint64_t wanted = wanted_; wanted != 0 && wanted != answered_) {
                answerFetchNow(wanted);
                continue;
            }
            if (!pending_.empty()) {
                drainEvents();
                const Notice notice = pending_.front();
                pending_.pop_front();
                handle(notice);
                continue;
            }
            Event event;
            if (nextEvent(nullptr, std::nullopt, event) == Wait::Broken) {
                break;
            }
        } catch (const std::bad_alloc&) {
            // A report that could not be made is lost; the next change is
            // read as usual.
        }
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    answerReady_.notify_all();
}

void SelectionReader::handle(const Notice& notice) {
    SelectionChange change;
    // Once another owner has taken the selection, this one's content is gone
    // or out of reach. An owner that took it again may still answer for the
    // earlier time, so that copy is asked for.
    if (std::any_of(pending_.begin(), pending_.end(), [&](const Notice& later) {
            return later.subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ||
                   later.owner != notice.owner;
        })) {
        return;
    }
    if (notice.subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ||
        notice.owner == XCB_NONE) {
        // Only the final state counts: a restore must not cover a newer copy.
        if (currentOwner() != XCB_NONE || !pending_.empty()) {
            return;
        }
        change.kind = SelectionChange::Kind::OwnerGone;
        change.time = notice.time;
    } else if (isOurs(notice.owner)) {
        return;  // our own write or restore: no notice
    } else {
        std::uint64_t covered = 0;
        std::optional<SelectionChange> fetched = fetchCurrent(0, &notice, covered);
        if (!fetched) {
            return;  // stopping, superseded by fetchNow(), or by a newer owner
        }
        if (fetched->kind == SelectionChange::Kind::OwnerGone ||
            fetched->kind == SelectionChange::Kind::Ours) {
            // Its owner left, whose notice follows, or our write overtook it.
            return;
        }
        change = std::move(*fetched);
    }
    change.seq = ++seq_;
    change.marksBefore = notice.marksBefore;
    report_(std::move(change));
}

void SelectionReader::answerFetchNow(std::uint64_t request) {
    answered_ = request;
    std::uint64_t covered = 0;
    std::optional<SelectionChange> change = fetchCurrent(request, nullptr, covered);
    if (!change) {
        return;  // stopping, or the caller no longer waits
    }
    change->seq = ++seq_;
    {
        std::lock_guard lock(mutex_);
        if (wanted_ != request) {
            return;  // the caller gave up: the notices pending are handled as usual
        }
        answer_.emplace(request, std::move(*change));
        answerReady_.notify_all();
    }
    // The answer holds the state those notices led to.
    std::erase_if(pending_, [covered](const Notice& notice) { return notice.index <= covered; });
}

bool SelectionReader::replaced(const Fetch& current) const {
    if (noticesSeen_ == current.notices) {
        return false;
    }
    if (current.request != 0) {
        return true;
    }
    return std::any_of(pending_.begin(), pending_.end(), [&](const Notice& later) {
        return later.index > current.notices &&
               (later.subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ||
                later.owner != current.owner);
    });
}

bool SelectionReader::fetchNowPending() const {
    const std::uint64_t wanted = wanted_;
    return wanted != 0 && wanted != answered_;
}

std::optional<SelectionChange> SelectionReader::fetchCurrent(std::uint64_t request,
                                                             const Notice* notice,
                                                             std::uint64_t& covered) {
    using Kind = SelectionChange::Kind;
    for (;;) {
        // A notice names its owner and time; otherwise the server is asked,
        // and every notice before its answer is then in pending_.
        const std::uint32_t owner = notice != nullptr ? notice->owner : currentOwner();
        covered = notice != nullptr ? notice->index : noticesSeen_;
        SelectionChange change;
        if (owner == XCB_NONE) {
            change.kind = Kind::OwnerGone;
            return change;
        }
        if (isOurs(owner)) {
            change.kind = Kind::Ours;
            return change;
        }
        Fetch current{request, noticesSeen_, Clock::now() + limits_.maxTime,
                      notice != nullptr ? notice->time : 0, owner};
        bool superseded = false;
        try {
            std::optional<SelectionChange> fetched = fetch(current, superseded);
            if (!superseded) {
                if (fetched) {
                    fetched->time = current.time;
                    fetched->owner = owner;
                }
                return fetched;
            }
        } catch (const std::bad_alloc&) {
            // The owner offered more than memory holds: a failed read.
            renewRequestor();
            change.kind = Kind::Failed;
            return change;
        }
        if (request == 0) {
            return std::nullopt;  // the new owner's notice is pending: it is read next
        }
        notice = nullptr;  // fetchNow() reads the new owner instead
    }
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
        ++noticesSeen_;
        // A new owner's own time is the selection's: requests carry it, and a
        // publish stamped with it loses to any later owner. When the owner
        // left, the server's time tells when.
        const bool taken = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                           notify->selection_timestamp != XCB_CURRENT_TIME;
        pending_.push_back({notify->subtype, notify->owner, marks_,
                            taken ? notify->selection_timestamp : notify->timestamp, noticesSeen_});
    } else if (notify->selection == atoms_.mark && notify->owner == markWindow_) {
        ++marks_;
    }
    return true;
}

std::optional<SelectionChange> SelectionReader::ended(Transfer::Status status, bool& superseded) {
    SelectionChange change;
    switch (status) {
        case Transfer::Interrupted:
            return std::nullopt;
        case Transfer::Superseded:
            superseded = true;
            return std::nullopt;
        case Transfer::TooLarge:
            change.kind = SelectionChange::Kind::TooLarge;
            return change;
        case Transfer::TooSlow:
            change.kind = SelectionChange::Kind::TooSlow;
            return change;
        default:
            change.kind = SelectionChange::Kind::Failed;
            return change;
    }
}

std::optional<SelectionChange> SelectionReader::fetch(Fetch& current, bool& superseded) {
    using Kind = SelectionChange::Kind;
    const auto outcome = [](Kind kind) {
        SelectionChange change;
        change.kind = kind;
        return change;
    };
    // An excluded program's copy is a secret: its class is read before any
    // of its content is asked for.
    if (!limits_.excludedPrograms.empty()) {
        const OwnerClass owner = readWindowClass(conn_, current.owner, atoms_.leader);
        if (isExcludedProgram(limits_.excludedPrograms, owner.instance, owner.className)) {
            return outcome(Kind::Secret);
        }
    }
    if (current.time == 0) {
        if (const Wait wait = serverTime(current, current.time); wait != Wait::Event) {
            renewRequestor();  // its time stamp, still to come, would be out of date
            switch (wait) {
                case Wait::Interrupted:
                    return std::nullopt;
                case Wait::Superseded:
                    superseded = true;
                    return std::nullopt;
                default:
                    return outcome(Kind::Failed);
            }
        }
    }
    // A conversion that was neither answered nor refused, or whose reply is
    // left unread, leaves the requestor to the owner's late writes, so it is
    // replaced.
    const auto answered = [](const Transfer& transfer) {
        return transfer.status == Transfer::Ok || transfer.status == Transfer::Refused;
    };
    const auto settle = [&](Transfer transfer) {
        if (!answered(transfer)) {
            renewRequestor();
        }
        return transfer;
    };
    const auto take = [&](std::uint32_t target) { return settle(convert(target, current)); };

    // The targets, the most common text form and the password hint in both
    // its spellings are asked for together: an owner may be gone a
    // millisecond after it took the selection, and one that does not know
    // the hint refuses it at once. The hint is asked for whatever the
    // targets say, since any program can make up the reply to TARGETS: the
    // copy is a secret when either answer says so.
    std::array<Asked, 4> first{ask(atoms_.targets, current)};
    first[1] = ask(atoms_.utf8, current, std::span(first).first(1));
    first[2] = ask(atoms_.hint, current, std::span(first).first(2));
    first[3] = ask(atoms_.hintMime, current, std::span(first).first(3));
    const std::span<Asked> hints = std::span(first).subspan(2);
    // Replies that come while another transfer runs are taken note of.
    outstanding_ = first;
    struct Forget {
        std::span<Asked>& outstanding;
        ~Forget() { outstanding = {}; }
    } forget{outstanding_};
    const auto fail = [&](Transfer::Status status) {
        renewRequestor();
        return ended(status, superseded);
    };

    // An owner that hands its targets over incrementally may answer nothing
    // else until they are all read.
    if (const Transfer::Status status = awaitReplies(first, current, 1); status != Transfer::Ok) {
        return fail(status);
    }
    // Otherwise the targets' property stays: an owner in the midst of an
    // incremental transfer of the text may take any deletion on the
    // requestor for its cue.
    const bool incrementalTargets = !first[0].refused && startsIncrementalTransfer(first[0]);
    const Transfer targets = settle(receive(first[0], current, incrementalTargets));
    if (!answered(targets)) {
        renewRequestor();  // the other replies are left unread
        return ended(targets.status, superseded);
    }
    if (const Transfer::Status status = awaitReplies(first, current, 2); status != Transfer::Ok) {
        return fail(status);
    }
    std::vector<std::uint32_t> offered;
    // Some owners label the list TARGETS instead of ATOM.
    const bool listed = targets.status == Transfer::Ok &&
                        (targets.type == XCB_ATOM_ATOM || targets.type == atoms_.targets);
    if (listed) {
        offered.resize(static_cast<std::size_t>(targets.data.size()) / sizeof(std::uint32_t));
        std::memcpy(offered.data(), targets.data.constData(),
                    offered.size() * sizeof(std::uint32_t));
    }
    const auto isOffered = [&](std::uint32_t atom) {
        return std::find(offered.begin(), offered.end(), atom) != offered.end();
    };
    const bool hintOffered = isOffered(atoms_.hint) || isOffered(atoms_.hintMime);
    if (hintOffered && limits_.secretWhenMarked) {
        renewRequestor();  // the text asked for is left unread
        return outcome(Kind::Secret);
    }

    // The text counts only after the hint. An owner that answers one
    // request at a time answers the hint only once an incremental transfer
    // of the text is over, so the text is read first. When it is not read,
    // or its transfer failed, the hint is asked for again on a fresh
    // requestor.
    const auto askHintsAgain = [&] {
        renewRequestor();
        hints[0] = ask(atoms_.hint, current);
        hints[1] = ask(atoms_.hintMime, current, hints.first(1));
    };
    std::optional<Transfer> early;  // the reply to the text asked for with the targets
    bool oneByOne = false;          // each hint asked for only once the one before is read
    if (!listed || isOffered(atoms_.utf8)) {
        const bool incremental = !first[1].refused && startsIncrementalTransfer(first[1]);
        early = receive(first[1], current);
        if (early->status == Transfer::Interrupted || early->status == Transfer::Superseded) {
            renewRequestor();
            return ended(early->status, superseded);
        }
        if (!answered(*early)) {
            askHintsAgain();
        } else if (incremental && !std::all_of(hints.begin(), hints.end(),
                                               [](const Asked& hint) { return hint.replied; })) {
            // Some owners drop the requests that come during an incremental
            // transfer, and answer any target with their text, so
            // incrementally too: one request at a time then.
            renewRequestor();
            oneByOne = true;
        }
    } else if (!first[1].refused && startsIncrementalTransfer(first[1])) {
        askHintsAgain();  // the owner waits for the text to be taken
    }

    // A listed hint must be readable within HINT_LIMIT, or the copy is a
    // secret: an owner that keeps its hint to itself gets no longer.
    Fetch hintFetch = current;
    if (hintOffered) {
        hintFetch.end = std::min(current.end, Clock::now() + HINT_LIMIT);
    }
    Transfer::Status hintsStatus = oneByOne ? Transfer::Ok : awaitReplies(hints, hintFetch);
    for (std::size_t i = 0; oneByOne && i < hints.size() && hintsStatus == Transfer::Ok; ++i) {
        hints[i] = ask(i == 0 ? atoms_.hint : atoms_.hintMime, current, hints.first(i));
        hintsStatus = awaitReplies(hints.subspan(i, 1), current);
        if (hintsStatus == Transfer::Ok && !hints[i].refused &&
            startsIncrementalTransfer(hints[i])) {
            // Taken at once: the owner answers nothing else meanwhile.
            const Transfer taken = settle(receive(hints[i], current));
            const bool said = taken.status == Transfer::Ok && taken.data == "secret";
            hints[i].refused = !said;  // a text handed over for any target is no hint
            hintsStatus = answered(taken) ? Transfer::Ok : taken.status;
            if (said) {
                return outcome(Kind::Secret);
            }
        }
    }
    if (hintsStatus == Transfer::Interrupted || hintsStatus == Transfer::Superseded ||
        hintsStatus == Transfer::Broken) {
        return fail(hintsStatus);
    }
    // A hint that says "secret", or that is listed and cannot be read, makes
    // the copy a secret; so does a hint request answered twice, as when a
    // third program answered it before the owner did.
    bool secret = false;
    bool unanswered = false;
    for (const Asked& hint : hints) {
        const bool hintListed = isOffered(hint.target);
        if (!hint.replied || hint.contested) {
            secret = secret || hintListed || hint.contested;
            unanswered = unanswered || !hint.replied;
            continue;
        }
        const Transfer value = settle(receive(hint, hintFetch));
        if (value.status == Transfer::Interrupted || value.status == Transfer::Superseded) {
            return ended(value.status, superseded);
        }
        secret = secret || (value.status == Transfer::Ok && value.data == "secret") ||
                 (hintListed && value.status != Transfer::Ok);
    }
    if (hintsStatus != Transfer::Ok) {
        renewRequestor();  // the silent owner may still write
    }
    if (secret) {
        return outcome(Kind::Secret);
    }
    // A hint left unanswered by an owner that lists its targets without it
    // is no secret; one that tells nothing of its targets is not read.
    if (unanswered && !listed) {
        return ended(hintsStatus, superseded);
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
        Transfer transfer =
            target == atoms_.utf8 && early ? *std::exchange(early, std::nullopt) : take(target);
        if (!answered(transfer)) {
            return ended(transfer.status, superseded);
        }
        if (transfer.status == Transfer::Ok) {
            SelectionChange change = outcome(Kind::Text);
            change.text = toCrLf(transfer.data);
            return change;
        }
    }
    // A listed text form that was not handed over makes a change without text.
    // An owner that shows no text form holds something else (an image, files):
    // that is no change of the clipboard's text.
    return outcome(listed && !candidates.empty() ? Kind::NoText : Kind::OtherFormats);
}

SelectionReader::Wait SelectionReader::serverTime(const Fetch& current, std::uint32_t& time) {
    // Appending nothing to a property of ours reports a change stamped with
    // the server's time, which the requests then carry and their replies name.
    xcb_change_property(conn_, XCB_PROP_MODE_APPEND, requestor_, atoms_.stamp, XCB_ATOM_STRING, 8,
                        0, nullptr);
    const Deadline deadline = Clock::now() + STALL_LIMIT;
    for (;;) {
        Event event;
        if (const Wait wait = nextEvent(&current, deadline, event); wait != Wait::Event) {
            return wait;
        }
        if (eventType(event.get()) != XCB_PROPERTY_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window == requestor_ && notify->atom == atoms_.stamp) {
            time = notify->time;
            return Wait::Event;
        }
    }
}

void SelectionReader::drainEvents() {
    while (Event event{xcb_poll_for_event(conn_)}) {
        queueNotice(event);
    }
}

SelectionReader::Wait SelectionReader::nextEvent(const Fetch* current,
                                                 std::optional<Deadline> deadline, Event& out) {
    for (;;) {
        while (Event event{xcb_poll_for_event(conn_)}) {
            if (queueNotice(event)) {
                if (current != nullptr && replaced(*current)) {
                    return Wait::Superseded;  // the selection changed hands
                }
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
        if (stop_) {
            return Wait::Interrupted;
        }
        if (current != nullptr) {
            // A fetch for fetchNow() ends when its caller stops waiting; any
            // other gives way to fetchNow().
            if (current->request != 0 ? wanted_ != current->request : fetchNowPending()) {
                return Wait::Interrupted;
            }
            if (replaced(*current)) {
                return Wait::Superseded;
            }
        } else if (fetchNowPending() || !pending_.empty()) {
            return Wait::Interrupted;  // idle, and there is work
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

}  // namespace stashpad::x11
