// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wayland/data_control_protocol.h"
#include "x11/transfer_limits.h"

struct wl_callback;
struct wl_display;
struct wl_proxy;

namespace stashpad::wayland {

// The text types read, best first, and offered for the program's own texts.
inline constexpr std::string_view TEXT_TYPES[] = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                  "text/plain", "TEXT", "STRING"};

// The two selections data control reaches.
enum class Selection { Clipboard, Primary };

// What the session found out about a selection.
struct SelectionChange {
    enum class Kind {
        Text,          // `text` holds the owner's text (CR LF form), perhaps of length 0
        OtherFormats,  // the owner offers no text form at all: an image, files, ...
        Secret,        // the owner marks its content as a password, or its hint is unreadable
        Failed,        // the owner stopped handing its text over
        TooLarge,      // the owner offered more bytes than the limit allows
        TooSlow,       // the transfer took longer than the limit allows
        Cleared,       // the selection was left without an owner
        Ours,          // the program's own text is the selection
    };
    Kind kind = Kind::Cleared;
    Selection which = Selection::Clipboard;
    std::uint64_t seq = 0;              // reports are numbered in the order they were made
    std::uint64_t publishesBefore = 0;  // the program's publishes handled before this change
    std::uint64_t foreign = 0;          // the other programs' selections up to this one
    bool restored = false;              // Cleared: the last text was put back
    std::vector<std::string> types;     // the MIME types the owner offered
    std::shared_ptr<const std::string> text;
};

// A compositor's selections through data control, on a Wayland connection
// and a thread of its own: the thread reads every new selection's text
// through a pipe and serves the program's own texts to every reader at once,
// so that an owner or a reader that stops never blocks the program.
//
// Reading: a new selection gives up the read under way; an offer with the
// password hint (x-kde-passwordManagerHint, or its MIME spelling) reads the
// hint first (or, with the limits' secretWhenMarked, takes the offer for a
// secret unread), and a "secret" or unreadable one is reported as Secret; the
// text is read in TEXT_TYPES order, within the byte and time limits, and an
// owner silent for STALL_LIMIT is given up.
//
// The keeper: a selection left without an owner (the owner exited) gets the
// last text back at once, on this thread. That text is the last one read or
// published, or the one keep() names.
//
// The program's own texts carry a private type of this session, so that
// their selection events are told apart from other programs' copies.
//
// Reports leave through the callback, on the session's thread, in order.
class SelectionSession {
public:
    using Report = std::function<void(SelectionChange)>;

    static constexpr std::chrono::milliseconds STALL_LIMIT{2000};
    static constexpr std::chrono::milliseconds PUBLISH_WAIT{500};

    // Null when `WAYLAND_DISPLAY` is unset, its compositor cannot be reached
    // or offers no data control; `failure` says which.
    static std::unique_ptr<SelectionSession> connect(x11::TransferLimits limits, Report report,
                                                     std::string* failure = nullptr);
    ~SelectionSession();
    SelectionSession(const SelectionSession&) = delete;
    SelectionSession& operator=(const SelectionSession&) = delete;

    // "ext" or "wlr": the protocol in use.
    const char* protocol() const { return protocol_->label; }
    // False when the compositor offers no primary selection through data control.
    bool hasPrimary() const;

    // Makes `text` (CR LF form) the selection's text, served in LF form. A
    // publish with `unlessNewerThan` is dropped when another program's
    // selection newer than that one has been seen. Returns once the
    // compositor has taken the publish (PUBLISH_WAIT at the most), so that a
    // paste that follows gets it.
    void publish(std::shared_ptr<const std::string> text, Selection which = Selection::Clipboard,
                 std::optional<std::uint64_t> unlessNewerThan = std::nullopt);
    // The text the keeper puts back from now on (null: none).
    void keep(std::shared_ptr<const std::string> text);
    // Other programs' selections seen so far.
    std::uint64_t foreignSelections() const { return foreign_.load(); }
    // The program's publishes made so far.
    std::uint64_t publishes() const { return publishes_.load(); }
    // The state of the clipboard now, once its read (if one runs) is done:
    // STALL_LIMIT at the most, else Failed. Reports up to its seq are out of
    // date.
    SelectionChange current();
    // Reports the primary selection's changes too, from its next change on;
    // off at first.
    void watchPrimary(bool on) { watchPrimary_ = on; }

private:
    struct Offer;
    struct Read;
    struct Writer;
    struct Command {
        std::shared_ptr<const std::string> text;
        Selection which;
        std::optional<std::uint64_t> unlessNewerThan;
        bool keepOnly;
        std::uint64_t number = 0;  // publishes: the count of them queued so far
    };

    SelectionSession(x11::TransferLimits limits, Report report);
    bool start(std::string* failure);
    void run();
    void handleCommands();
    void clipboardSelected(wl_proxy* offer);
    void primarySelected(wl_proxy* offer);
    void beginRead(Offer& offer, Selection which);
    void readStep(Read& read);
    void finishRead(Read& read, SelectionChange::Kind kind);
    void startPipe(Read& read, const std::string& type);
    void serve(wl_proxy* source, const char* type, int fd);
    bool writeSome(Writer& writer);
    void offerText(std::shared_ptr<const std::string> text, Selection which);
    void deliver(SelectionChange change);
    void answerCurrent();
    void wake();

    static void onGlobal(void*, wl_proxy*, std::uint32_t, const char*, std::uint32_t);
    static void onGlobalRemove(void*, wl_proxy*, std::uint32_t);
    static void onDataOffer(void*, wl_proxy*, wl_proxy*);
    static void onSelection(void*, wl_proxy*, wl_proxy*);
    static void onFinished(void*, wl_proxy*);
    static void onPrimarySelection(void*, wl_proxy*, wl_proxy*);
    static void onOfferType(void*, wl_proxy*, const char*);
    static void onSend(void*, wl_proxy*, const char*, std::int32_t);
    static void onCancelled(void*, wl_proxy*);
    static void onSynced(void*, wl_callback*, std::uint32_t);
    void published(std::uint64_t upTo);

    x11::TransferLimits limits_;
    Report report_;
    const DataControlInterfaces* protocol_ = nullptr;
    wl_display* display_ = nullptr;
    wl_proxy* registry_ = nullptr;
    wl_proxy* seat_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* device_ = nullptr;
    std::uint32_t managerVersion_ = 0;
    std::string token_;  // the private type of the program's own texts

    // Thread-side state.
    std::map<wl_proxy*, std::unique_ptr<Offer>> offers_;
    wl_proxy* clipboardOffer_ = nullptr;
    wl_proxy* primaryOffer_ = nullptr;
    std::unique_ptr<Read> reads_[2];  // per Selection
    std::map<wl_proxy*, std::shared_ptr<const std::string>> sources_;
    std::deque<std::unique_ptr<Writer>> writers_;
    std::shared_ptr<const std::string> kept_;
    std::uint64_t publishesHandled_ = 0;
    SelectionChange latest_;  // the last clipboard report
    bool reading_ = false;    // a clipboard read is under way

    std::atomic<std::uint64_t> foreign_{0};
    std::atomic<std::uint64_t> publishes_{0};
    std::atomic<std::uint64_t> seq_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> watchPrimary_{false};
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<Command> commands_;           // guarded by mutex_
    bool wantCurrent_ = false;               // guarded by mutex_
    std::optional<SelectionChange> answer_;  // guarded by mutex_
    bool running_ = false;                   // guarded by mutex_
    std::uint64_t queued_ = 0;               // publishes queued, guarded by mutex_
    std::uint64_t taken_ = 0;                // publishes the compositor took, guarded by mutex_
    std::map<wl_callback*, std::uint64_t> syncs_;  // thread-side: publishes each sync confirms
    std::thread thread_;
};

}  // namespace stashpad::wayland
