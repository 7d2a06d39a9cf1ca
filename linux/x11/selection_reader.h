// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>

#include "x11/transfer_limits.h"

struct xcb_connection_t;

namespace stashpad::x11 {

// Line breaks: other programs exchange LF, the program's texts hold CR LF.
// Each LF not preceded by CR becomes CR LF; nothing else changes.
std::string toCrLf(const QByteArray& raw);
// Each CR LF becomes LF; a lone CR stays.
QByteArray toLf(std::string_view text);

// What the reader found out about the CLIPBOARD selection.
struct SelectionChange {
    enum class Kind {
        Text,          // `raw` and `text` hold the owner's text, perhaps of length 0
        NoText,        // the owner lists a text form but handed no text over
        OtherFormats,  // the owner offers no text form at all: an image, files, ...
        Secret,        // the owner marks its content as a password, or its hint is unreadable
        Failed,        // the owner did not hand over its text in time
        TooLarge,      // the owner offered more bytes than the limit allows
        TooSlow,       // the transfer took longer than the limit allows
        OwnerGone,     // the selection was left without an owner
        Ours,          // only from fetchNow(): a window of this process owns it
    };
    Kind kind = Kind::NoText;
    std::uint64_t seq = 0;          // reports are numbered in the order the reader made them
    std::uint64_t marksBefore = 0;  // write marks the server made before this change
    std::uint32_t time = 0;         // server time of the owner change read; 0 when not known
    std::uint32_t owner = 0;        // the window whose content was read
    std::string text;               // the owner's text with CR LF line breaks
};

// Watches CLIPBOARD on its own X connection and fetches the text of every
// new owner on its own thread, so that an owner that stops answering never
// blocks the GUI thread. Windows inside the resource range of `own` (this
// process's Qt connection) are ours: their changes are not fetched.
//
// The program marks each of its writes by making `markWindow` the owner of
// the selection MARK_SELECTION first. The server reports those marks in the
// same stream as the changes, so each change knows how many writes came
// before it.
//
// Copies can follow each other within a millisecond, and an owner may leave
// as soon as it is replaced, so a fetch starts at once with the notice's own
// time, asks for the targets, the text and the password hint together, and
// goes straight to the newest owner: a notice whose owner has been replaced
// already is not fetched. The hint (x-kde-passwordManagerHint, or its MIME
// spelling application/x-kde-passwordManagerHint) is asked for on every copy,
// whatever the targets say, and the text counts only once neither says
// "secret".
//
// Owners are not trusted: a transfer is given up as soon as the selection
// changes hands (the new owner is then fetched instead), when it exceeds the
// byte or time limit, or when the owner stays silent for STALL_LIMIT. Only
// replies that name the property and time of the request count, and a copy
// whose listed password hint cannot be read within HINT_LIMIT, or whose hint
// request is answered twice, is taken for a secret. So is any copy of a
// program on the limits' excluded list (by either WM_CLASS string of the
// owner or its client leader, read before any content is asked for), and,
// when the limits say so, any copy that lists the hint whatever its value.
//
// The reader touches no Qt GUI object; reports leave through the callback,
// called on the reader thread, in order.
class SelectionReader {
public:
    using Report = std::function<void(SelectionChange)>;

    // How long an owner may stay silent before its transfer is given up. A
    // transfer that keeps delivering chunks goes on, up to the limits. Also
    // the longest fetchNow() waits.
    static constexpr std::chrono::milliseconds STALL_LIMIT{2000};

    static constexpr std::string_view MARK_SELECTION = "STASHPAD_WRITE_MARK";

    // How long a password hint the owner lists may take to be read.
    static constexpr std::chrono::milliseconds HINT_LIMIT{200};

    // Throws std::runtime_error when the display or XFixes is missing.
    SelectionReader(xcb_connection_t* own, std::uint32_t markWindow, TransferLimits limits,
                    Report report);
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    bool isOurs(std::uint32_t window) const { return (window & ~ownMask_) == ownBase_; }

    // Fetches the current owner's text at once, ahead of any change still
    // waiting, and blocks until it is there, STALL_LIMIT at the most: a fetch
    // not done by then is given up and comes back as Failed. Changes reported
    // before (seq up to the result's) are superseded by it. Kind OwnerGone
    // here means that the selection has no owner.
    SelectionChange fetchNow();

private:
    struct Notice {
        std::uint8_t subtype;
        std::uint32_t owner;
        std::uint64_t marksBefore;
        std::uint32_t time;   // when the owner took the selection, or left it
        std::uint64_t index;  // CLIPBOARD notices seen up to this one
    };
    enum class Wait { Event, Timeout, Interrupted, Superseded, Broken };
    struct Transfer {
        enum Status { Ok, Refused, Timeout, TooLarge, TooSlow, Interrupted, Superseded, Broken };
        Status status = Ok;
        QByteArray data;
        std::uint32_t type = 0;

        static Transfer without(Status status) {
            Transfer transfer;
            transfer.status = status;
            return transfer;
        }
    };
    // A conversion asked for and its reply: the property the owner wrote, or
    // none when it refused.
    struct Asked {
        std::uint32_t target;
        std::uint32_t property;
        bool replied = false;
        bool refused = false;
        bool contested = false;  // answered more than once
    };
    // One fetch of the current owner's content.
    struct Fetch {
        std::uint64_t request;                      // the fetchNow() it answers, or 0
        std::uint64_t notices;                      // CLIPBOARD notices seen when it began
        std::chrono::steady_clock::time_point end;  // the time limit
        std::uint32_t time;                         // the server time its requests carry
        std::uint32_t owner;                        // the owner asked
    };
    using Deadline = std::chrono::steady_clock::time_point;
    class Event;  // an event that frees itself

    void run();
    void handle(const Notice& notice);
    void answerFetchNow(std::uint64_t request);
    // The content of the owner `notice` names, or for fetchNow() (`request`
    // not 0) of the current owner: nothing when stopped, when interrupted by
    // fetchNow(), when `request` is no longer waited for, or when a notice's
    // owner changes hands meanwhile (its successor's notice is then pending).
    // For fetchNow() an owner that changes hands is given up for the new
    // one. Kind OwnerGone or Ours when there is no other owner to read.
    // `covered` tells the notices up to which the result is current.
    std::optional<SelectionChange> fetchCurrent(std::uint64_t request, const Notice* notice,
                                                std::uint64_t& covered);
    // What one owner holds; nothing, with `superseded` set, when the selection
    // changed hands meanwhile.
    std::optional<SelectionChange> fetch(Fetch& fetch, bool& superseded);
    // How a fetch ends on a transfer that was neither answered nor refused.
    std::optional<SelectionChange> ended(Transfer::Status status, bool& superseded);
    // Asks the server; notices that arrived before the answer join pending_.
    std::uint32_t currentOwner();
    // Queues `event` when it is a change notice for CLIPBOARD, counts it when
    // it is a write mark; false for any other event.
    bool queueNotice(const Event& event);
    Wait serverTime(const Fetch& fetch, std::uint32_t& time);
    Transfer convert(std::uint32_t target, const Fetch& fetch);
    // Sends a conversion of `target` to a fresh property, none of `besides`'.
    Asked ask(std::uint32_t target, const Fetch& fetch, std::span<const Asked> besides = {});
    // Waits until each of the first `needed` of `asked` has its reply or
    // refusal, taking note of the replies to the others meanwhile.
    Transfer::Status awaitReplies(std::span<Asked> asked, const Fetch& fetch,
                                  std::size_t needed = SIZE_MAX);
    // Notes `event` when it is the reply to one of `asked`; true for a first reply.
    bool noteReply(const Event& event, std::span<Asked> asked, const Fetch& fetch);
    // The data of an answered conversion, following an incremental transfer;
    // `remove` deletes the property once read, as the owner expects.
    Transfer receive(const Asked& asked, const Fetch& fetch, bool remove = true);
    bool startsIncrementalTransfer(const Asked& asked);
    Transfer takeProperty(std::uint32_t property, std::int64_t budget, bool remove = true);
    std::uint32_t freshProperty(std::span<const Asked> besides);
    // Queues the notices that have arrived, dropping any other event: only
    // while no transfer runs.
    void drainEvents();
    // The next event that is not a change notice (those queue up in pending_).
    // Without a fetch the reader is idle: a queued notice also ends it.
    Wait nextEvent(const Fetch* fetch, std::optional<Deadline> deadline, Event& out);
    bool fetchNowPending() const;
    // True once the selection changed hands since `fetch` began. For
    // fetchNow() any change counts; a fetch for a notice goes on while only
    // its own owner took the selection again.
    bool replaced(const Fetch& fetch) const;
    void renewRequestor();
    void wake();

    xcb_connection_t* conn_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t watcher_ = 0;    // receives the XFixes change notices
    std::uint32_t requestor_ = 0;  // receives transfers; replaced after an abandoned one
    std::uint8_t xfixesEvent_ = 0;
    std::uint32_t ownBase_ = 0;
    std::uint32_t ownMask_ = 0;
    std::uint32_t markWindow_ = 0;
    std::uint64_t marks_ = 0;
    std::uint64_t noticesSeen_ = 0;
    struct Atoms {
        std::uint32_t clipboard, targets, utf8, text, textPlain, textPlainUtf8, incr, hint,
            hintMime, stamp, mark, leader;
    } atoms_{};
    // Each request names a property picked afresh from these, so that a reply
    // to another request, or one made up by a third program, does not fit.
    std::vector<std::uint32_t> properties_;
    std::uint32_t lastProperty_ = 0;
    // The conversions of the fetch under way, whose replies may come while
    // another of its transfers runs.
    std::span<Asked> outstanding_;
    std::minstd_rand random_;
    TransferLimits limits_;
    int wakeFd_ = -1;
    Report report_;
    std::deque<Notice> pending_;
    std::atomic<std::uint64_t> seq_{0};
    std::uint64_t answered_ = 0;  // the last fetchNow() request taken up

    std::atomic<bool> stop_{false};
    // The fetchNow() call waiting for an answer, or 0.
    std::atomic<std::uint64_t> wanted_{0};
    std::mutex mutex_;
    std::condition_variable answerReady_;
    std::uint64_t requests_ = 0;                                       // guarded by mutex_
    bool running_ = true;                                              // guarded by mutex_
    std::optional<std::pair<std::uint64_t, SelectionChange>> answer_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace stashpad::x11
