// SPDX-License-Identifier: GPL-3.0-or-later
#include "wayland/selection_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "wayland/line_breaks.h"

namespace stashpad::wayland {
namespace {

using Clock = std::chrono::steady_clock;

// Watches the Wayland clipboard and primary selection, and offers the program's own texts there,
// with one thread that polls every descriptor. connect() sets up the protocol objects on the
// calling thread and then starts run(). Other threads hand over work through commands_ and
// wantCurrent_ under mutex_ and call wake(). A foreign selection goes through beginRead(),
// startPipe() and readStep() to finishRead(), which reports it. The program's texts go out through
// offerText(), and each request to paste one becomes a Writer.
constexpr std::string_view HINT_TYPES[] = {"x-kde-passwordManagerHint",
                                           "application/x-kde-passwordManagerHint"};
// A password hint is a word; more than this is no hint.
constexpr std::int64_t HINT_BYTES = 256;
// One read asks for at most 262144 bytes, a quarter of the pipe size requested below.
constexpr std::size_t READ_CHUNK = std::size_t{1} << 18;
constexpr int PIPE_BYTES = 1 << 20;

// libwayland sees a listener as an array of function pointers in event order, which is the layout
// of the listener structs. It keeps the pointer without copying the table, so each listener passed
// here is static.
void addListener(wl_proxy* proxy, const void* listener, void* data) {
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<void*>(listener)),
                          data);
}

// Rounds up, so that 0.4 ms left becomes 1 and poll() does not spin at 0 until the deadline. A
// past time gives 0, never the -1 that means no limit. Waits beyond 60000 ms are cut; the loop
// then computes the rest anew.
int msUntil(Clock::time_point when) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

}  // namespace

// A selection announced by the compositor. onOfferType() fills in its types before the selection
// event names it as current.
struct SelectionSession::Offer {
    wl_proxy* proxy = nullptr;
    std::vector<std::string> types;
    // Set when the types include token_, so the program does not capture its own copy.
    bool ours = false;
};

// A transfer under way, at most one per selection. It may run in two stages over two pipes, first
// the password hint and then the text. Resetting its slot in reads_ abandons it and closes the
// pipe.
struct SelectionSession::Read {
    Selection which = Selection::Clipboard;
    wl_proxy* offer = nullptr;
    std::vector<std::string> types;
    // The first entry of TEXT_TYPES that the offer lists; empty if it lists none.
    std::string textType;
    bool hint = false;  // the password hint is being read
    int fd = -1;
    // What arrived. Grown with realloc, which moves a large block's pages
    // instead of copying them: a large copy is held about once as it
    // arrives, and once more only while it is turned into CR LF form.
    struct Bytes {
        char* bytes = nullptr;
        std::size_t size = 0;
        std::size_t room = 0;
        Bytes() = default;
        Bytes(const Bytes&) = delete;
        Bytes& operator=(const Bytes&) = delete;
        ~Bytes() { std::free(bytes); }
        // Makes room for `more` bytes beyond `size`. With room and size both 262144 and as much
        // again wanted, the block grows to 524288. On failure the old block stays valid and owned.
        bool reserve(std::size_t more) {
            if (room - size >= more) {
                return true;
            }
            const std::size_t grown = std::max(room * 2, size + more);
            char* moved = static_cast<char*>(std::realloc(bytes, grown));
            if (moved == nullptr) {
                return false;
            }
            bytes = moved;
            room = grown;
            return true;
        }
        // Valid until the next reserve(), which may move the block.
        std::string_view view() const { return {bytes, size}; }
    } data;
    // Set once in beginRead() and not renewed for the second stage, so hint and text share one
    // limit.
    Clock::time_point end;       // the time limit
    Clock::time_point progress;  // the last data, or the start

    ~Read() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Whichever comes first: too long without data, or the limit for the whole transfer.
    Clock::time_point deadline() const {
        return std::min(progress + SelectionSession::STALL_LIMIT, end);
    }
};

// One program pasting a text of ours. It shares ownership of the text, so a paste can finish after
// the source was cancelled and dropped from sources_.
struct SelectionSession::Writer {
    int fd = -1;
    std::shared_ptr<const std::string> text;  // CR LF form, served as LF
    // An offset into the CR LF text, not a count of bytes sent: each CR left out moves it too.
    std::size_t pos = 0;
    Clock::time_point progress;

    ~Writer() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::unique_ptr<SelectionSession> SelectionSession::connect(x11::TransferLimits limits,
                                                            Report report, std::string* failure) {
    std::unique_ptr<SelectionSession> session(
        new SelectionSession(std::move(limits), std::move(report)));
    // A session that got only part of the way is cleaned up by its destructor, which tests each
    // object before destroying it.
    if (!session->start(failure)) {
        return nullptr;
    }
    return session;
}

SelectionSession::SelectionSession(x11::TransferLimits limits, Report report)
    : limits_(std::move(limits)), report_(std::move(report)) {
    std::random_device seed;
    // A MIME type of our own, from process id and a random number: 4242 and 17 give
    // application/x-stashpad-own-4242-17. It comes back in the compositor's offer and marks the
    // selection as ours.
    token_ =
        "application/x-stashpad-own-" + std::to_string(::getpid()) + "-" + std::to_string(seed());
}

bool SelectionSession::start(std::string* failure) {
    const auto fail = [failure](const char* why) {
        if (failure != nullptr) {
            *failure = why;
        }
        return false;
    };
    // Tested here because wl_display_connect(nullptr) would otherwise fall back to the default
    // socket name.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        return fail("no Wayland session (WAYLAND_DISPLAY is not set)");
    }
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        return fail("the Wayland compositor cannot be reached");
    }
    registry_ = getRegistry(display_);
    static const RegistryListener registry{&SelectionSession::onGlobal,
                                           &SelectionSession::onGlobalRemove};
    addListener(registry_, &registry, this);
    // The globals are announced during this round trip; onGlobal() sets manager_ and seat_ from
    // them, so neither can be tested earlier.
    if (wl_display_roundtrip(display_) < 0) {
        return fail("the Wayland compositor does not answer");
    }
    if (manager_ == nullptr) {
        return fail("the Wayland compositor offers no data control");
    }
    if (seat_ == nullptr) {
        return fail("the Wayland compositor has no seat");
    }
    device_ = getDevice(*protocol_, manager_, seat_);
    static const DeviceListener device{
        &SelectionSession::onDataOffer, &SelectionSession::onSelection,
        &SelectionSession::onFinished, &SelectionSession::onPrimarySelection};
    addListener(device_, &device, this);
    // The current selections arrive at once; their reads begin here.
    if (wl_display_roundtrip(display_) < 0 || device_ == nullptr) {
        // device_ is null here if the compositor sent `finished` during the round trip.
        return fail("the Wayland compositor refused the clipboard");
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        return fail("no event descriptor");
    }
    // Set before the thread starts: set afterwards, it could overwrite the false that run() leaves
    // when it ends early.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

// The thread must be joined first, since everything after it touches the thread's state without a
// lock. After a failed start() there may be no thread, and some objects may be null.
SelectionSession::~SelectionSession() {
    if (thread_.joinable()) {
        stop_ = true;
        wake();
        thread_.join();
    }
    writers_.clear();
    reads_[0].reset();
    reads_[1].reset();
    if (display_ != nullptr) {
        for (auto& [proxy, offer] : offers_) {
            destroyObject(proxy, offer_request::DESTROY);
        }
        for (auto& [source, text] : sources_) {
            destroyObject(source, source_request::DESTROY);
        }
        if (device_ != nullptr) {
            destroyObject(device_, device_request::DESTROY);
        }
        if (manager_ != nullptr) {
            destroyObject(manager_, manager_request::DESTROY);
        }
        if (seat_ != nullptr) {
            // The seat is bound at version 1, which has no release request, and the registry has
            // no destroy request, so only the local proxies are freed.
            wl_proxy_destroy(seat_);
        }
        if (registry_ != nullptr) {
            wl_proxy_destroy(registry_);
        }
        // Sends the destroy requests queued above before the connection closes.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

// For wlr bound at version 1 this is 1 >= 2, so false; for ext it is 1 >= 1. protocol_ must
// already be set.
bool SelectionSession::hasPrimary() const {
    return managerVersion_ >= protocol_->primarySince;
}

// Queues the text and waits up to PUBLISH_WAIT until the compositor has processed the request. A
// timeout is not reported, and the command stays queued. Called from report_ on the session's
// thread, it would sit out the whole wait, since that same thread has to answer.
void SelectionSession::publish(std::shared_ptr<const std::string> text, Selection which,
                               std::optional<std::uint64_t> unlessNewerThan) {
    if (which == Selection::Clipboard) {
        // Counterpart of publishesHandled_, which the thread advances; primary publishes count in
        // neither.
        ++publishes_;
    }
    std::unique_lock lock(mutex_);
    const std::uint64_t number = ++queued_;
    commands_.push_back(Command{std::move(text), which, unlessNewerThan, false, number});
    lock.unlock();
    wake();
    lock.lock();
    // The condition is checked before waiting, so an answer that came while the lock was released
    // is not missed. It also ends the wait once the thread has stopped.
    answered_.wait_for(lock, PUBLISH_WAIT, [&] { return taken_ >= number || !running_; });
}

void SelectionSession::published(std::uint64_t upTo) {
    std::lock_guard lock(mutex_);
    // Numbers rise with each publish, so one answer releases every waiter up to `upTo`; the
    // maximum keeps the mark from moving back.
    taken_ = std::max(taken_, upTo);
    answered_.notify_all();
}

void SelectionSession::onSynced(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<SelectionSession*>(data);
    const auto found = self->syncs_.find(callback);
    if (found != self->syncs_.end()) {
        self->published(found->second);
        self->syncs_.erase(found);
    }
    wl_callback_destroy(callback);
}

// Hands over a text to put back if the clipboard loses its owner, without offering it now. It
// queues behind earlier publishes and does not wait.
void SelectionSession::keep(std::shared_ptr<const std::string> text) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(Command{std::move(text), Selection::Clipboard, std::nullopt, true});
    }
    wake();
}

// Asks the thread for the present clipboard state and waits for any clipboard read under way. If
// no answer comes in time, or the thread has ended, the result has kind Failed.
SelectionChange SelectionSession::current() {
    std::unique_lock lock(mutex_);
    // Drops an answer that a former call left behind.
    answer_.reset();
    wantCurrent_ = true;
    lock.unlock();
    wake();
    lock.lock();
    // The extra 100 ms let a stalled read reach its own limit and fail first, so the answer can
    // still arrive.
    const bool done = answered_.wait_for(lock, STALL_LIMIT + std::chrono::milliseconds(100),
                                         [this] { return answer_.has_value() || !running_; });
    wantCurrent_ = false;
    if (!done || !answer_) {
        SelectionChange failed;
        failed.kind = SelectionChange::Kind::Failed;
        return failed;
    }
    return *std::exchange(answer_, std::nullopt);
}

// The eventfd adds up its writes, so several wakes may merge into one turn. The result can be
// ignored: a write refused because the counter is full leaves the descriptor readable anyway.
void SelectionSession::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void SelectionSession::answerCurrent() {
    std::lock_guard lock(mutex_);
    // While a clipboard read runs, the request stays open and a later turn answers it.
    if (wantCurrent_ && !reading_) {
        SelectionChange now = latest_;
        // latest_ can change to Ours without a report, so its stored number may be behind.
        now.seq = seq_.load();
        answer_ = std::move(now);
        wantCurrent_ = false;
        answered_.notify_all();
    }
}

// Numbers the change and stamps it with the publishes handled and foreign copies seen so far, so
// the receiver can order it against its own publishes.
void SelectionSession::deliver(SelectionChange change) {
    change.seq = ++seq_;
    change.publishesBefore = publishesHandled_;
    change.foreign = foreign_.load();
    if (change.which == Selection::Clipboard) {
        latest_ = change;
    }
    // Called without mutex_ held, usually on the session's thread. During start() it can run on
    // the thread that called connect(), before the session is returned.
    report_(std::move(change));
}

// Each turn sends queued requests, waits, dispatches events, handles commands, moves transfers on,
// drops those out of time and answers current(). Apart from start() and the destructor, offers,
// reads, writers and sources are touched on this thread alone.
void SelectionSession::run() {
    // A reader that went away makes a write fail with EPIPE, not end the
    // program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::vector<pollfd> fds;
    while (!stop_) {
        // Preparing fails while events are still queued, so these are dispatched first. A prepared
        // read must end in wl_display_read_events() or wl_display_cancel_read(), which is why the
        // exits below cancel it.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) {
                break;
            }
        }
        short displayEvents = POLLIN;
        if (wl_display_flush(display_) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display_);
                break;
            }
            // The socket is full: also wait until it can be written, so the rest goes out in the
            // next turn.
            displayEvents |= POLLOUT;
        }
        fds.clear();
        // Slots 0 and 1 are fixed, the display and the wake descriptor; transfers follow from 2.
        fds.push_back({wl_display_get_fd(display_), displayEvents, 0});
        fds.push_back({wakeFd_, POLLIN, 0});
        std::optional<Clock::time_point> next;
        const auto soonest = [&next](Clock::time_point when) {
            next = next ? std::min(*next, when) : when;
        };
        for (const auto& read : reads_) {
            if (read && read->fd >= 0) {
                fds.push_back({read->fd, POLLIN, 0});
                soonest(read->deadline());
            }
        }
        for (const auto& writer : writers_) {
            fds.push_back({writer->fd, POLLOUT, 0});
            soonest(writer->progress + limits_.maxTime);
        }
        // With no transfer under way there is no deadline, and -1 waits for an event or a wake.
        const int timeout = next ? msUntil(*next) : -1;
        // After a signal the turn goes on as if nothing were ready, as revents was set to 0 above.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            wl_display_cancel_read(display_);
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            if (wl_display_read_events(display_) < 0) {
                break;
            }
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) {
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // Clears all wakes at once, before the commands are taken. A command queued after that
            // leaves the descriptor readable, so the next poll() returns at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
        }
        handleCommands();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            // Transfers are looked up by descriptor because events and commands handled since
            // poll() may have replaced them. If a new one got the same number, its non-blocking
            // step simply finds nothing to do.
            for (auto& read : reads_) {
                if (read && read->fd == fds[i].fd) {
                    readStep(*read);
                }
            }
            for (auto& writer : writers_) {
                if (writer && writer->fd == fds[i].fd && !writeSome(*writer)) {
                    // The empty entry stays until the sweep below, so the list does not change
                    // while it is walked.
                    writer.reset();
                }
            }
        }
        const Clock::time_point now = Clock::now();
        for (auto& read : reads_) {
            if (read && read->fd >= 0 && now >= read->deadline()) {
                // An unanswered hint counts as Secret, so the text is not captured. Otherwise the
                // total limit gives TooSlow, and a stall before it gives Failed.
                finishRead(*read, read->hint         ? SelectionChange::Kind::Secret
                                  : now >= read->end ? SelectionChange::Kind::TooSlow
                                                     : SelectionChange::Kind::Failed);
            }
        }
        for (auto& writer : writers_) {
            if (writer && now >= writer->progress + limits_.maxTime) {
                writer.reset();  // a reader that stopped reading
            }
        }
        std::erase_if(writers_, [](const auto& writer) { return !writer; });
        answerCurrent();
    }
    if (!stop_) {
        std::fprintf(stderr, "Stashpad: the Wayland compositor closed the connection\n");
    }
    std::lock_guard lock(mutex_);
    // Releases callers waiting in publish() or current(); later calls see the flag and return
    // without waiting.
    running_ = false;
    answered_.notify_all();
}

void SelectionSession::handleCommands() {
    std::deque<Command> commands;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole queue at once frees the lock before any request goes out.
        commands.swap(commands_);
    }
    for (Command& command : commands) {
        if (command.keepOnly) {
            kept_ = std::move(command.text);
            continue;
        }
        if (command.which == Selection::Primary) {
            offerText(std::move(command.text), Selection::Primary);
            continue;
        }
        // Counted even when the publish is skipped below, so that the count stays in step with
        // publishes_.
        ++publishesHandled_;
        // A caller that last saw foreign copy 5 passes 5; if foreign_ is 6 by now, its publish is
        // dropped.
        if (command.unlessNewerThan && *command.unlessNewerThan != foreign_.load()) {
            continue;  // another program copied since: that copy stays
        }
        // A read under way is of a copy this publish replaces.
        reads_[0].reset();
        reading_ = false;
        kept_ = command.text;
        latest_.kind = SelectionChange::Kind::Ours;
        latest_.text = command.text;
        offerText(std::move(command.text), Selection::Clipboard);
    }
    // The publishes of this round are taken once the compositor has
    // answered a sync sent after them: it handles requests in order.
    std::uint64_t last = 0;
    for (const Command& command : commands) {
        // A skipped publish counts here too, so its caller does not wait for the timeout.
        last = std::max(last, command.number);
    }
    if (last != 0) {
        static const wl_callback_listener synced{&SelectionSession::onSynced};
        if (wl_callback* callback = wl_display_sync(display_)) {
            // After the requests above: the answer comes once they are done.
            syncs_[callback] = last;
            wl_callback_add_listener(callback, &synced, this);
            wl_display_flush(display_);
        } else {
            // With no sync to wait for, the callers are released at once.
            published(last);
        }
    }
}

// Does nothing once the device is finished, or for a primary selection the protocol version lacks.
// The types must be offered before the source becomes the selection.
void SelectionSession::offerText(std::shared_ptr<const std::string> text, Selection which) {
    if (device_ == nullptr || (which == Selection::Primary && !hasPrimary())) {
        return;
    }
    wl_proxy* source = createSource(*protocol_, manager_);
    static const SourceListener listener{&SelectionSession::onSend, &SelectionSession::onCancelled};
    addListener(source, &listener, this);
    for (const std::string_view type : TEXT_TYPES) {
        // The copy provides the terminating null that a string_view does not promise.
        offerType(source, std::string(type).c_str());
    }
    offerType(source, token_.c_str());
    // Stored before the selection is set, so that serve() finds the text when the first request
    // arrives.
    sources_[source] = std::move(text);
    setSelection(device_, source, which == Selection::Primary);
    wl_display_flush(display_);
}

void SelectionSession::clipboardSelected(wl_proxy* proxy) {
    reads_[0].reset();
    reading_ = false;
    // The previous offer is freed unless the primary selection still refers to it or it has been
    // selected again.
    if (clipboardOffer_ != nullptr && clipboardOffer_ != primaryOffer_ &&
        clipboardOffer_ != proxy) {
        destroyObject(clipboardOffer_, offer_request::DESTROY);
        offers_.erase(clipboardOffer_);
    }
    clipboardOffer_ = proxy;
    const auto found = offers_.find(proxy);
    if (proxy == nullptr || found == offers_.end()) {
        // Left without an owner: the keeper puts the last text back at once.
        SelectionChange change;
        change.kind = SelectionChange::Kind::Cleared;
        if (kept_ && device_ != nullptr) {
            offerText(kept_, Selection::Clipboard);
            change.restored = true;
            // deliver() stores this text in latest_. When our restored offer comes back, just the
            // kind changes to Ours, and current() still has the text.
            change.text = kept_;
        }
        deliver(std::move(change));
        return;
    }
    Offer& offer = *found->second;
    if (offer.ours) {
        latest_.kind = SelectionChange::Kind::Ours;
        return;
    }
    // Counted at the selection, before any data arrives, so a conditional publish gives way even
    // to a copy still being read.
    ++foreign_;
    beginRead(offer, Selection::Clipboard);
}

void SelectionSession::primarySelected(wl_proxy* proxy) {
    reads_[1].reset();
    if (primaryOffer_ != nullptr && primaryOffer_ != clipboardOffer_ && primaryOffer_ != proxy) {
        destroyObject(primaryOffer_, offer_request::DESTROY);
        offers_.erase(primaryOffer_);
    }
    primaryOffer_ = proxy;
    // Tested after the old offer is freed, so offers do not pile up while the primary selection is
    // not watched.
    if (!watchPrimary_) {
        return;
    }
    const auto found = offers_.find(proxy);
    if (proxy == nullptr || found == offers_.end()) {
        SelectionChange change;
        change.which = Selection::Primary;
        deliver(std::move(change));
    } else if (!found->second->ours) {
        beginRead(*found->second, Selection::Primary);
    }
}

// Decides from the listed types alone whether to finish at once, ask for the password hint or ask
// for the text.
void SelectionSession::beginRead(Offer& offer, Selection which) {
    auto read = std::make_unique<Read>();
    read->which = which;
    read->offer = offer.proxy;
    read->types = offer.types;
    const auto listed = [&offer](std::string_view type) {
        return std::find(offer.types.begin(), offer.types.end(), type) != offer.types.end();
    };
    // The order of TEXT_TYPES is the order of preference.
    for (const std::string_view type : TEXT_TYPES) {
        if (listed(type)) {
            read->textType = type;
            break;
        }
    }
    const Clock::time_point now = Clock::now();
    read->end = now + limits_.maxTime;
    read->progress = now;
    Read& started = *read;
    // The slot must be filled before finishRead() can run, since that clears it. `started` stays
    // valid because moving the pointer does not move the object.
    reads_[static_cast<int>(which)] = std::move(read);
    if (which == Selection::Clipboard) {
        reading_ = true;
    }
    if (started.textType.empty()) {
        finishRead(started, SelectionChange::Kind::OtherFormats);
        return;
    }
    // The hint comes before the text, so the content of a copy marked secret is not even
    // requested.
    for (const std::string_view type : HINT_TYPES) {
        if (listed(type)) {
            // SecretWhenMarked: the hint listed is enough, its value unread.
            if (limits_.secretWhenMarked) {
                finishRead(started, SelectionChange::Kind::Secret);
                return;
            }
            started.hint = true;
            startPipe(started, std::string(type));
            return;
        }
    }
    startPipe(started, started.textType);
}

// Opens a pipe and asks the owner of the selection to write `type` into it; used for the hint and
// then again for the text.
void SelectionSession::startPipe(Read& read, const std::string& type) {
    // Only this end is non-blocking: the flag would reach the writer with
    // its end, and a writer that does not expect EAGAIN stops at the first
    // full pipe.
    int ends[2];
    const bool made = ::pipe2(ends, O_CLOEXEC) == 0;
    if (!made || ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK) != 0) {
        if (made) {
            ::close(ends[0]);
            ::close(ends[1]);
        }
        finishRead(read, read.hint ? SelectionChange::Kind::Secret : SelectionChange::Kind::Failed);
        return;
    }
    // A larger pipe takes a large text in fewer turns; where the system
    // refuses, the default one serves as well.
    ::fcntl(ends[0], F_SETPIPE_SZ, PIPE_BYTES);
    read.fd = ends[0];
    // Our own write end has to be closed right after this, or the read would never see the end of
    // the data.
    receive(read.offer, type.c_str(), ends[1]);  // the request carries a copy of the descriptor
    ::close(ends[1]);
    wl_display_flush(display_);
}

void SelectionSession::readStep(Read& read) {
    const std::int64_t budget = read.hint ? HINT_BYTES : limits_.maxBytes;
    for (;;) {
        // Asks for one byte beyond the budget: with 1000 allowed, the first read takes up to 1001.
        // Exactly 1000 bytes pass, and byte 1001 proves the text too large. The room stays at
        // least 1, so a result of 0 can only mean the end.
        const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(
            READ_CHUNK, budget + 1 - static_cast<std::int64_t>(read.data.size)));
        if (!read.data.reserve(room)) {
            finishRead(read,
                       read.hint ? SelectionChange::Kind::Secret : SelectionChange::Kind::Failed);
            return;
        }
        const ssize_t got = ::read(read.fd, read.data.bytes + read.data.size, room);
        if (got > 0) {
            read.progress = Clock::now();
            read.data.size += static_cast<std::size_t>(got);
            if (static_cast<std::int64_t>(read.data.size) > budget) {
                finishRead(read, read.hint ? SelectionChange::Kind::Secret
                                           : SelectionChange::Kind::TooLarge);
                return;
            }
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Nothing more for now: the loop calls again when the pipe has data.
            return;
        }
        if (got < 0) {
            finishRead(read,
                       read.hint ? SelectionChange::Kind::Secret : SelectionChange::Kind::Failed);
            return;
        }
        // The end of the data.
        if (!read.hint) {
            finishRead(read, SelectionChange::Kind::Text);
            return;
        }
        std::string_view word = read.data.view();
        // Trims what a source may add at the end, so "secret" followed by a line feed still
        // matches. Case and leading characters count as they are.
        while (!word.empty() && (word.back() == '\n' || word.back() == '\r' || word.back() == ' ' ||
                                 word.back() == '\0')) {
            word.remove_suffix(1);
        }
        if (word == "secret") {
            finishRead(read, SelectionChange::Kind::Secret);
            return;
        }
        ::close(read.fd);
        read.fd = -1;
        // Any other word, or none, leads on to the text. The budget becomes maxBytes, and the
        // buffer is used again from its start.
        read.hint = false;
        read.data.size = 0;
        startPipe(read, read.textType);
        return;
    }
}

// Ends a read with `kind` and reports it. It destroys `read`, so a caller must not touch it
// afterwards.
void SelectionSession::finishRead(Read& read, SelectionChange::Kind kind) {
    SelectionChange change;
    change.kind = kind;
    change.which = read.which;
    change.types = std::move(read.types);
    if (kind == SelectionChange::Kind::Text) {
        change.text = std::make_shared<const std::string>(toCrLf(read.data.view()));
    }
    const int index = static_cast<int>(read.which);
    if (read.which == Selection::Clipboard) {
        reading_ = false;
        if (change.text) {
            // Only captured text replaces kept_. After a secret or oversized copy, the earlier
            // text is what gets put back if the clipboard loses its owner.
            kept_ = change.text;
        }
    }
    reads_[index].reset();  // `read` is gone from here on
    deliver(std::move(change));
}

// Owns `fd` from here on. For an unknown source, the token type or a type outside TEXT_TYPES it is
// closed at once, and the reader sees an empty transfer.
void SelectionSession::serve(wl_proxy* source, const char* type, int fd) {
    const auto found = sources_.find(source);
    if (found == sources_.end() || type == token_ ||
        std::find(std::begin(TEXT_TYPES), std::end(TEXT_TYPES), std::string_view(type)) ==
            std::end(TEXT_TYPES)) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto writer = std::make_unique<Writer>();
    writer->fd = fd;
    writer->text = found->second;  // shared: every reader writes from the one buffer
    writer->progress = Clock::now();
    // A short text often goes out whole here. The writer is then not queued, and its destructor
    // closes the pipe, which tells the reader that the text is complete.
    if (writeSome(*writer)) {
        writers_.push_back(std::move(writer));
    }
}

// True while the writer has to stay. A full pipe leaves `progress` alone, so a reader that takes
// nothing runs into the time limit.
bool SelectionSession::writeSome(Writer& writer) {
    switch (writeLfForm(writer.fd, *writer.text, writer.pos)) {
        case WriteStep::Wrote:
            writer.progress = Clock::now();
            return true;
        case WriteStep::Full:
            return true;
        case WriteStep::Done:
        case WriteStep::Failed:
            return false;
    }
    return false;
}

void SelectionSession::onGlobal(void* data, wl_proxy* registry, std::uint32_t name,
                                const char* interface, std::uint32_t version) {
    auto& self = *static_cast<SelectionSession*>(data);
    const std::string_view which = interface;
    // The first seat announced is used; further ones are ignored.
    if (which == "wl_seat" && self.seat_ == nullptr) {
        self.seat_ = bindGlobal(registry, name, &wl_seat_interface, 1);
        return;
    }
    for (const DataControlInterfaces* protocol : {&EXT_DATA_CONTROL, &WLR_DATA_CONTROL}) {
        if (which != protocol->manager->name) {
            continue;
        }
        // The ext form wins over the wlr one, whichever comes first.
        if (self.manager_ != nullptr &&
            (self.protocol_ == &EXT_DATA_CONTROL || protocol == &WLR_DATA_CONTROL)) {
            return;
        }
        if (self.manager_ != nullptr) {
            // Reached when wlr was announced and bound before ext: its manager is given up for the
            // ext one.
            destroyObject(self.manager_, manager_request::DESTROY);
        }
        self.protocol_ = protocol;
        // If the compositor announces version 1 of wlr, the result is min(1, 2) = 1, and
        // hasPrimary() is false.
        self.managerVersion_ = std::min(version, protocol->version);
        self.manager_ = bindGlobal(registry, name, protocol->manager, self.managerVersion_);
    }
}

// Does nothing, but has to exist: libwayland aborts on an event whose listener entry is null.
void SelectionSession::onGlobalRemove(void*, wl_proxy*, std::uint32_t) {}

void SelectionSession::onDataOffer(void* data, wl_proxy*, wl_proxy* proxy) {
    auto& self = *static_cast<SelectionSession*>(data);
    auto offer = std::make_unique<Offer>();
    offer->proxy = proxy;
    static const OfferListener listener{&SelectionSession::onOfferType};
    // Attached right here, because the events listing the offer's types follow directly.
    addListener(proxy, &listener, &self);
    self.offers_[proxy] = std::move(offer);
}

void SelectionSession::onOfferType(void* data, wl_proxy* proxy, const char* type) {
    auto& self = *static_cast<SelectionSession*>(data);
    const auto found = self.offers_.find(proxy);
    if (found == self.offers_.end()) {
        return;
    }
    if (type == self.token_) {
        found->second->ours = true;
    }
    found->second->types.emplace_back(type);
}

void SelectionSession::onSelection(void* data, wl_proxy*, wl_proxy* offer) {
    static_cast<SelectionSession*>(data)->clipboardSelected(offer);
}

void SelectionSession::onPrimarySelection(void* data, wl_proxy*, wl_proxy* offer) {
    static_cast<SelectionSession*>(data)->primarySelected(offer);
}

void SelectionSession::onFinished(void* data, wl_proxy* device) {
    auto& self = *static_cast<SelectionSession*>(data);
    destroyObject(device, device_request::DESTROY);
    // From here on offerText() returns without doing anything, and the destructor skips the
    // device.
    self.device_ = nullptr;
}

void SelectionSession::onSend(void* data, wl_proxy* source, const char* type, std::int32_t fd) {
    static_cast<SelectionSession*>(data)->serve(source, type, fd);
}

void SelectionSession::onCancelled(void* data, wl_proxy* source) {
    auto& self = *static_cast<SelectionSession*>(data);
    // Drops just the source's share of the text; writers still sending it hold their own.
    self.sources_.erase(source);
    destroyObject(source, source_request::DESTROY);
}

}  // namespace stashpad::wayland
