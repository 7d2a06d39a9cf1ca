// SPDX-License-Identifier: GPL-3.0-or-later
// A CLIPBOARD owner for the tests, well-behaved or hostile.
//
//   stashpad_test_owner [--file PATH] [--target NAME] [--secret | --hint MODE]
//                       [--hint-target NAME] [--refuse-targets] [--incr-targets COUNT]
//                       [--forge WHAT] [--hang] [--tell]
//                       [--incr CHUNK [--incr-size N] [--pause MS] [--endless] [--die-after N]]
//                       [--burst COUNT [--interval MS]]
//
// Takes CLIPBOARD and offers the bytes of PATH (none without it) unchanged as
// UTF8_STRING, or as the target NAME instead (image/png: a copy without text).
//
// The password hint x-kde-passwordManagerHint (or the target NAME of
// --hint-target): --secret lists it and answers "secret" (--hint secret);
// --hint unlisted answers "secret" but leaves it out of TARGETS, as a list
// made up by a third program would; --hint refuse lists it and refuses its
// conversion; --hint silent lists it and never answers that request.
// --refuse-targets refuses the TARGETS request and answers the others;
// --incr-targets COUNT hands over a list of COUNT targets incrementally, the
// true ones last after as many TARGETS as it takes.
//
// --forge WHAT answers each TARGETS request twice, the way a third program
// could meddle: first a forged reply (a list naming only the text target,
// written into the requested property) whose notice carries the time 0
// (WHAT = time) or names another property (WHAT = property); 300 ms later the
// true reply. --forge hint answers each request for the hint twice instead: a
// refusal that fits the request, then the true answer.
//
// --incr CHUNK hands the text over incrementally (INCR), CHUNK bytes at a
// time; the start announces N bytes (--incr-size, else the true size), each
// chunk follows MS milliseconds after the asker took the one before (--pause),
// --endless repeats the text without end, and --die-after N ends the program
// at once after N chunks, in the middle of the transfer.
//
// --burst COUNT copies COUNT texts "burst 000", "burst 001", ... one after
// the other, one every MS milliseconds (--interval, default 0) on a fixed
// schedule, and prints "done" once it took the last; it serves the requests in
// between. Each copy takes CLIPBOARD at a server time of its own, later than
// the one before, and a request is answered with the copy that owned the
// clipboard at the request's time, so a reader that asks with the time of
// the change it was told of gets that copy even after the next one came.
//
// --hang never answers a request. --tell prints the name of each target it
// answered, once the answer is sent, and "refused NAME" or "ignored NAME" for
// the others. Prints "ready" once it owns CLIPBOARD and
// exits when its standard input closes.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t intern(xcb_connection_t* conn, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::string atomName(xcb_connection_t* conn, xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(conn, xcb_get_atom_name(conn, atom), nullptr);
    std::string name;
    if (reply != nullptr) {
        name.assign(xcb_get_atom_name_name(reply),
                    static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    }
    std::free(reply);
    return name;
}

enum class Hint { None, Secret, Unlisted, Refuse, Silent, Public };
enum class Forge { None, Time, Property, Hint };

struct Options {
    std::string bytes;
    std::string target = "UTF8_STRING";
    Hint hint = Hint::None;
    std::string hintTarget = "x-kde-passwordManagerHint";
    std::size_t incrTargets = 0;  // 0: the list in one property
    Forge forge = Forge::None;
    bool refuseTargets = false;
    bool hang = false;
    bool tell = false;
    std::size_t incrChunk = 0;  // 0: one property
    std::optional<std::uint32_t> incrSize;
    int pauseMs = 0;
    bool endless = false;
    int dieAfter = 0;    // 0: never
    int burstCount = 0;  // 0: one copy of `bytes`
    int burstIntervalMs = 0;
    std::string windowClass;     // WM_CLASS of the owner window; empty: none
    bool classOnLeader = false;  // on a client leader window that WM_CLIENT_LEADER names
};

template <typename Number>
bool parseNumber(const char* text, Number& out) {
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), out);
    return error == std::errc() && end == view.data() + view.size();
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--secret") {
            options.hint = Hint::Secret;
        } else if (arg == "--hint" && hasValue) {
            const std::string_view mode = argv[++i];
            if (mode == "secret") {
                options.hint = Hint::Secret;
            } else if (mode == "unlisted") {
                options.hint = Hint::Unlisted;
            } else if (mode == "refuse") {
                options.hint = Hint::Refuse;
            } else if (mode == "silent") {
                options.hint = Hint::Silent;
            } else if (mode == "public") {
                options.hint = Hint::Public;
            } else {
                return false;
            }
        } else if (arg == "--forge" && hasValue) {
            const std::string_view what = argv[++i];
            if (what == "time") {
                options.forge = Forge::Time;
            } else if (what == "property") {
                options.forge = Forge::Property;
            } else if (what == "hint") {
                options.forge = Forge::Hint;
            } else {
                return false;
            }
        } else if (arg == "--hint-target" && hasValue) {
            options.hintTarget = argv[++i];
        } else if (arg == "--incr-targets" && hasValue) {
            if (!parseNumber(argv[++i], options.incrTargets) || options.incrTargets == 0) {
                return false;
            }
        } else if (arg == "--refuse-targets") {
            options.refuseTargets = true;
        } else if (arg == "--class" && hasValue) {
            options.windowClass = argv[++i];
        } else if (arg == "--class-on-leader") {
            options.classOnLeader = true;
        } else if (arg == "--hang") {
            options.hang = true;
        } else if (arg == "--tell") {
            options.tell = true;
        } else if (arg == "--endless") {
            options.endless = true;
        } else if (arg == "--incr" && hasValue) {
            if (!parseNumber(argv[++i], options.incrChunk) || options.incrChunk == 0) {
                return false;
            }
        } else if (arg == "--incr-size" && hasValue) {
            std::uint32_t size = 0;
            if (!parseNumber(argv[++i], size)) {
                return false;
            }
            options.incrSize = size;
        } else if (arg == "--pause" && hasValue) {
            if (!parseNumber(argv[++i], options.pauseMs)) {
                return false;
            }
        } else if (arg == "--die-after" && hasValue) {
            if (!parseNumber(argv[++i], options.dieAfter)) {
                return false;
            }
        } else if (arg == "--burst" && hasValue) {
            if (!parseNumber(argv[++i], options.burstCount) || options.burstCount <= 0) {
                return false;
            }
        } else if (arg == "--interval" && hasValue) {
            if (!parseNumber(argv[++i], options.burstIntervalMs) || options.burstIntervalMs < 0) {
                return false;
            }
        } else if (arg == "--target" && hasValue) {
            options.target = argv[++i];
        } else if (arg == "--file" && hasValue) {
            std::ifstream in(argv[++i], std::ios::binary);
            if (!in) {
                return false;
            }
            options.bytes.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            return false;
        }
    }
    if (options.burstCount != 0 ? options.incrChunk != 0 : options.burstIntervalMs != 0) {
        return false;  // a burst's texts are small, and an interval needs a burst
    }
    return options.incrChunk != 0 || (!options.endless && options.dieAfter == 0);
}

void notify(xcb_connection_t* conn, const xcb_selection_request_event_t& request,
            xcb_atom_t property, xcb_timestamp_t time) {
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    xcb_send_event(conn, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
}

// One incremental transfer: the next chunk goes out once the asker deleted
// the property that held the one before.
struct Incremental {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 8;
    const std::string* bytes = nullptr;  // what is handed over
    std::size_t chunk = 0;               // bytes per chunk
    bool text = false;                   // the text, with the pause, --endless and --die-after
    std::size_t sent = 0;
    int chunks = 0;
    std::optional<Clock::time_point> nextChunkAt;
};

std::string burstText(int copy) {
    char text[32];
    std::snprintf(text, sizeof text, "burst %03d", copy);
    return text;
}

class Owner {
public:
    Owner(xcb_connection_t* conn, const Options& options, xcb_window_t window, xcb_atom_t clipboard)
        : conn_(conn), options_(options), window_(window), clipboard_(clipboard) {
        targets_ = intern(conn, "TARGETS");
        offered_ = intern(conn, options.target);
        hint_ = intern(conn, options.hintTarget);
        incr_ = intern(conn, "INCR");
        forged_ = intern(conn, "STASHPAD_FORGED");
        stamp_ = intern(conn, "STASHPAD_STAMP");
    }

    // Takes CLIPBOARD: for the whole text, or for the burst's first copy.
    void take() {
        if (options_.burstCount == 0) {
            xcb_set_selection_owner(conn_, window_, clipboard_, XCB_CURRENT_TIME);
            return;
        }
        burstStart_ = Clock::now();
        takeNextCopy();
    }

    void handle(const xcb_generic_event_t* event) {
        switch (event->response_type & 0x7F) {
            case XCB_SELECTION_REQUEST:
                if (!options_.hang) {
                    answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
                }
                break;
            case XCB_PROPERTY_NOTIFY: {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                for (Incremental& t : incremental_) {
                    if (change->window == t.requestor && change->atom == t.property &&
                        change->state == XCB_PROPERTY_DELETE) {
                        t.nextChunkAt =
                            Clock::now() + std::chrono::milliseconds(t.text ? options_.pauseMs : 0);
                    }
                }
                break;
            }
            default:
                break;
        }
    }

    // Sends what is due; the milliseconds until the next thing is due, or -1.
    int runDue() {
        if (!toldDone_ && options_.burstCount != 0 &&
            copiesTakenAt_.size() == static_cast<std::size_t>(options_.burstCount)) {
            xcb_flush(conn_);
            std::puts("done");
            std::fflush(stdout);
            toldDone_ = true;
        }
        std::optional<Clock::time_point> nextCopyAt;
        if (!copiesTakenAt_.empty() &&
            copiesTakenAt_.size() < static_cast<std::size_t>(options_.burstCount)) {
            nextCopyAt = burstStart_ + std::chrono::milliseconds(options_.burstIntervalMs) *
                                           copiesTakenAt_.size();
            if (*nextCopyAt <= Clock::now()) {
                takeNextCopy();
                return 0;  // the events read meanwhile come first
            }
        }
        const Clock::time_point now = Clock::now();
        if (forgedReply_ && forgedReply_->due <= now) {
            sendTargets(forgedReply_->request, targetList(), forgedReply_->request.time);
            forgedReply_.reset();
        }
        for (Incremental& t : incremental_) {
            if (t.nextChunkAt && *t.nextChunkAt <= now) {
                t.nextChunkAt.reset();
                sendChunk(t);
            }
        }
        std::erase_if(incremental_, [](const Incremental& t) { return t.requestor == XCB_NONE; });
        std::optional<Clock::time_point> next;
        const auto consider = [&](const std::optional<Clock::time_point>& due) {
            if (due && (!next || *due < *next)) {
                next = due;
            }
        };
        consider(forgedReply_ ? std::optional(forgedReply_->due) : std::nullopt);
        consider(nextCopyAt);
        for (const Incremental& t : incremental_) {
            consider(t.nextChunkAt);
        }
        if (!next) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }

private:
    struct Delayed {
        xcb_selection_request_event_t request;
        Clock::time_point due;
    };

    std::vector<xcb_atom_t> targetList() const {
        std::vector<xcb_atom_t> list{targets_, offered_};
        if (options_.hint != Hint::None && options_.hint != Hint::Unlisted) {
            list.push_back(hint_);
        }
        return list;
    }

    void sendTargets(const xcb_selection_request_event_t& request,
                     const std::vector<xcb_atom_t>& list, xcb_timestamp_t time,
                     xcb_atom_t named = XCB_NONE) {
        const xcb_atom_t property = propertyOf(request);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(list.size()),
                            list.data());
        notify(conn_, request, named != XCB_NONE ? named : property, time);
        told(request.target);
    }

    // A server time later than the last copy's: the time stamp of an empty
    // change to a property of our own window. The events that arrive before
    // it are handled on the way.
    xcb_timestamp_t freshServerTime() {
        const xcb_timestamp_t last = copiesTakenAt_.empty() ? 0 : copiesTakenAt_.back();
        for (;;) {
            xcb_change_property(conn_, XCB_PROP_MODE_APPEND, window_, stamp_, XCB_ATOM_STRING, 8, 0,
                                nullptr);
            xcb_flush(conn_);
            for (;;) {
                xcb_generic_event_t* event = xcb_wait_for_event(conn_);
                if (event == nullptr) {
                    std::fprintf(stderr, "the display went away\n");
                    std::exit(1);
                }
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                const bool stamped = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                                     change->window == window_ && change->atom == stamp_;
                const xcb_timestamp_t time = stamped ? change->time : 0;
                if (!stamped) {
                    handle(event);
                }
                std::free(event);
                if (stamped && time > last) {
                    return time;
                }
                if (stamped) {
                    break;  // the server's clock has not moved on yet
                }
            }
        }
    }

    void takeNextCopy() {
        const xcb_timestamp_t time = freshServerTime();
        xcb_set_selection_owner(conn_, window_, clipboard_, time);
        copiesTakenAt_.push_back(time);
    }

    // The text that owned the clipboard at `time`, or none before the first
    // copy. Without a burst, the one text.
    const std::string* textAt(xcb_timestamp_t time) {
        if (options_.burstCount == 0) {
            return &options_.bytes;
        }
        std::size_t copy = copiesTakenAt_.size();
        if (time != XCB_CURRENT_TIME) {
            copy = static_cast<std::size_t>(
                std::upper_bound(copiesTakenAt_.begin(), copiesTakenAt_.end(), time) -
                copiesTakenAt_.begin());
        }
        if (copy == 0) {
            return nullptr;
        }
        burstBytes_ = burstText(static_cast<int>(copy - 1));
        return &burstBytes_;
    }

    static xcb_atom_t propertyOf(const xcb_selection_request_event_t& request) {
        return request.property != XCB_NONE ? request.property : request.target;  // an old client
    }

    void answer(const xcb_selection_request_event_t& request) {
        const xcb_atom_t property = propertyOf(request);
        const std::string* text = textAt(request.time);
        if (text == nullptr) {
            notify(conn_, request, XCB_NONE, request.time);  // asked before the first copy
            told(request.target, "refused ");
            return;
        }
        if (request.target == targets_ && !options_.refuseTargets) {
            const bool forgeTargets =
                options_.forge == Forge::Time || options_.forge == Forge::Property;
            if (!forgeTargets && options_.incrTargets != 0) {
                const std::vector<xcb_atom_t> real = targetList();
                std::vector<xcb_atom_t> padded(
                    options_.incrTargets - std::min(options_.incrTargets, real.size()), targets_);
                padded.insert(padded.end(), real.begin(), real.end());
                targetBytes_.assign(reinterpret_cast<const char*>(padded.data()),
                                    padded.size() * sizeof(xcb_atom_t));
                Incremental transfer;
                transfer.type = XCB_ATOM_ATOM;
                transfer.format = 32;
                transfer.bytes = &targetBytes_;
                transfer.chunk = 4096 * sizeof(xcb_atom_t);
                startIncremental(request, property, transfer);
                told(request.target);
                return;
            }
            if (!forgeTargets) {
                sendTargets(request, targetList(), request.time);
                return;
            }
            // Only the text target, as if nothing marked the content.
            const std::vector<xcb_atom_t> forgedList{targets_, offered_};
            if (options_.forge == Forge::Time) {
                sendTargets(request, forgedList, XCB_CURRENT_TIME);
            } else {
                sendTargets(request, forgedList, request.time, forged_);
            }
            forgedReply_ = Delayed{request, Clock::now() + std::chrono::milliseconds(300)};
            return;
        }
        if (request.target == offered_) {
            if (options_.incrChunk != 0) {
                Incremental transfer;
                transfer.type = offered_;
                transfer.bytes = &options_.bytes;
                transfer.chunk = options_.incrChunk;
                transfer.text = true;
                startIncremental(request, property, transfer);
            } else {
                xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    offered_, 8, static_cast<std::uint32_t>(text->size()),
                                    text->data());
                notify(conn_, request, property, request.time);
            }
            told(request.target);
            return;
        }
        if (request.target == hint_ && options_.hint == Hint::Silent) {
            told(request.target, "ignored ");
            return;
        }
        if (request.target == hint_ && options_.forge == Forge::Hint) {
            notify(conn_, request, XCB_NONE, request.time);  // a made-up refusal comes first
        }
        if (request.target == hint_ &&
            (options_.hint == Hint::Secret || options_.hint == Hint::Unlisted)) {
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, hint_, 8,
                                6, "secret");
            notify(conn_, request, property, request.time);
            told(request.target);
            return;
        }
        if (request.target == hint_ && options_.hint == Hint::Public) {
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, hint_, 8,
                                6, "public");
            notify(conn_, request, property, request.time);
            told(request.target);
            return;
        }
        notify(conn_, request, XCB_NONE, request.time);
        told(request.target, "refused ");
    }

    // Starts handing `t`'s bytes over; `t` names what to send, and how.
    void startIncremental(const xcb_selection_request_event_t& request, xcb_atom_t property,
                          Incremental t) {
        // The asker's property changes tell when it took a chunk.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn_, request.requestor, XCB_CW_EVENT_MASK, &events);
        const std::uint32_t size =
            t.text ? options_.incrSize.value_or(static_cast<std::uint32_t>(t.bytes->size()))
                   : static_cast<std::uint32_t>(t.bytes->size());
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1,
                            &size);
        notify(conn_, request, property, request.time);
        t.requestor = request.requestor;
        t.property = property;
        std::erase_if(incremental_, [&](const Incremental& other) {
            return other.requestor == t.requestor && other.property == t.property;
        });
        incremental_.push_back(t);
    }

    void sendChunk(Incremental& t) {
        const std::string& bytes = *t.bytes;
        std::string chunk;
        if (t.text && options_.endless && !bytes.empty()) {
            while (chunk.size() < t.chunk) {
                const std::size_t at = (t.sent + chunk.size()) % bytes.size();
                chunk.append(bytes, at, std::min(t.chunk - chunk.size(), bytes.size() - at));
            }
        } else if (t.sent < bytes.size()) {
            chunk = bytes.substr(t.sent, t.chunk);
        }
        const std::uint32_t units = static_cast<std::uint32_t>(chunk.size()) / (t.format / 8);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, t.format,
                            units, chunk.data());
        t.sent += chunk.size();
        ++t.chunks;
        const bool dies = t.text && options_.dieAfter != 0 && t.chunks >= options_.dieAfter;
        if (chunk.empty()) {
            t.requestor = XCB_NONE;  // the empty chunk ends the transfer
        }
        if (dies) {
            // Gone in the middle of the transfer, as a program that crashes.
            std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
            _exit(3);
        }
    }

    // `how`: empty for an answer, else "refused " or "ignored ".
    void told(xcb_atom_t target, const char* how = "") {
        if (!options_.tell) {
            return;
        }
        // The answer reaches the server before the line is printed.
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        std::printf("%s%s\n", how, atomName(conn_, target).c_str());
        std::fflush(stdout);
    }

    xcb_connection_t* conn_;
    const Options& options_;
    xcb_window_t window_;
    xcb_atom_t clipboard_;
    xcb_atom_t stamp_ = XCB_NONE;
    Clock::time_point burstStart_;
    std::vector<xcb_timestamp_t> copiesTakenAt_;  // the server time of each copy taken
    std::string burstBytes_;
    bool toldDone_ = false;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t offered_ = XCB_NONE;
    xcb_atom_t hint_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t forged_ = XCB_NONE;
    std::vector<Incremental> incremental_;
    std::string targetBytes_;  // the list handed over by --incr-targets
    std::optional<Delayed> forgedReply_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--file PATH] [--target NAME] [--secret | --hint "
                     "secret|unlisted|refuse|silent] [--hint-target NAME] [--refuse-targets] "
                     "[--incr-targets COUNT] [--forge time|property|hint] [--hang] "
                     "[--tell] [--incr CHUNK [--incr-size N] [--pause MS] [--endless] "
                     "[--die-after N]] [--burst COUNT [--interval MS]]\n",
                     argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_atom_t clipboard = intern(conn, "CLIPBOARD");
    // A property change request carries 24 bytes besides its data.
    const std::size_t maxData = xcb_get_maximum_request_length(conn) * 4 - 24;
    if (options.bytes.size() > maxData && options.incrChunk == 0) {
        std::fprintf(stderr, "the text does not fit into one property\n");
        return 1;
    }
    if (options.incrChunk > maxData) {
        std::fprintf(stderr, "the chunk does not fit into one property\n");
        return 1;
    }
    const xcb_window_t window = xcb_generate_id(conn);
    // Its own property changes give a burst the server's time.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      options.burstCount != 0 ? XCB_CW_EVENT_MASK : 0, &events);
    if (!options.windowClass.empty()) {
        // "instance\0class\0", on the window itself or on its client leader.
        const std::string value =
            "test-owner" + std::string(1, '\0') + options.windowClass + std::string(1, '\0');
        xcb_window_t holder = window;
        if (options.classOnLeader) {
            holder = xcb_generate_id(conn);
            xcb_create_window(conn, XCB_COPY_FROM_PARENT, holder, screens.data->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            const xcb_atom_t leader = intern(conn, "WM_CLIENT_LEADER");
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, leader, XCB_ATOM_WINDOW, 32, 1,
                                &holder);
        }
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, holder, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                            8, static_cast<std::uint32_t>(value.size()), value.data());
    }
    Owner owner(conn, options, window, clipboard);
    owner.take();
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, clipboard), nullptr);
    const bool owns = reply != nullptr && reply->owner == window;
    std::free(reply);
    if (!owns) {
        std::fprintf(stderr, "cannot take CLIPBOARD\n");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    std::array<pollfd, 2> fds{{{xcb_get_file_descriptor(conn), POLLIN, 0}, {0, POLLIN, 0}}};
    for (;;) {
        const int timeoutMs = owner.runDue();
        // Also the events read while waiting for a reply, which poll() would
        // not see; handling them may make something due.
        bool handled = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            owner.handle(event);
            std::free(event);
            handled = true;
        }
        if (handled) {
            continue;
        }
        xcb_flush(conn);
        if (xcb_connection_has_error(conn)) {
            return 1;
        }
        if (poll(fds.data(), fds.size(), timeoutMs) <= 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            char buffer[256];
            if (read(0, buffer, sizeof buffer) <= 0) {
                break;
            }
        }
    }
    xcb_disconnect(conn);
    return 0;
}
