// SPDX-License-Identifier: GPL-3.0-or-later
// A Wayland program that copies through data control, for the tests and the
// figures: one offer with any MIME types and contents, a writer that stalls,
// a burst of copies, or a watcher of the selection.
//
//   stashpad_wayland_test_owner [--primary] [--type MIME TEXT]... [--file MIME PATH]...
//                               [--stall MIME] [--trickle MIME]
//   stashpad_wayland_test_owner --burst COUNT INTERVAL_MS
//   stashpad_wayland_test_owner --watch
//
// --stall offers MIME and never writes it (the pipe stays open); --trickle
// writes it one byte every 100 ms without end. The copy prints "set US",
// the monotonic time in microseconds just after its request went out, then
// "ready" once the selection is its own, and serves until another program
// replaces it. --burst copies "burst 000" on, INTERVAL_MS apart, prints
// "done" after the last, and serves until that one is replaced. --watch
// prints "US selection TYPE..." or "US cleared" for every change.
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wayland/data_control_protocol.h"

using namespace stashpad::wayland;

namespace {

// Turns the arguments into one mode of work, binds a seat and a data control manager during the
// first roundtrip, then lives in serve(), which polls the display and lets libwayland call the
// handlers. copy() publishes a Source, onSend() answers requests to read it, and onCancelled()
// sets the flag that ends the last serve(). The handlers reach State and Source through their data
// pointer, so both must outlive the dispatching. Stalled and trickled pipes wait in State::held
// until main() closes them. Times come from nowUs(): 2 s and 5000 ns give 2000005.
std::int64_t nowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

struct State;

// Serves as the listener's data pointer, so its address must not change while the proxy lives;
// main() keeps it behind a unique_ptr, which a growing vector can move.
struct Source {
    State* state = nullptr;
    wl_proxy* proxy = nullptr;
    std::map<std::string, std::string> contents;
    bool cancelled = false;
};

struct State {
    const DataControlInterfaces* protocol = nullptr;
    wl_proxy* manager = nullptr;
    wl_proxy* seat = nullptr;
    std::string stall, trickle;
    std::vector<int> held;                                 // stalled or trickled pipes
    std::map<wl_proxy*, std::vector<std::string>> offers;  // --watch
};

void onGlobal(void* data, wl_proxy* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto& state = *static_cast<State*>(data);
    if (std::strcmp(interface, "wl_seat") == 0 && state.seat == nullptr) {
        state.seat = bindGlobal(registry, name, &wl_seat_interface, 1);
    }
    // Either protocol will do, and the first one announced wins, since a set manager blocks the
    // other. The version is the lower of both sides, because binding above what the compositor
    // announced is a protocol error: 1 announced against 2 known binds 1.
    for (const DataControlInterfaces* protocol : {&EXT_DATA_CONTROL, &WLR_DATA_CONTROL}) {
        if (std::strcmp(interface, protocol->manager->name) == 0 && state.manager == nullptr) {
            state.protocol = protocol;
            state.manager =
                bindGlobal(registry, name, protocol->manager, std::min(version, protocol->version));
        }
    }
}
void onGlobalRemove(void*, wl_proxy*, std::uint32_t) {}

// Owns `fd` from here on: it is either closed at the end or kept in State::held. The stall and
// trickle types are tested first, so they win over contents of the same type.
void onSend(void* data, wl_proxy*, const char* type, std::int32_t fd) {
    auto& source = *static_cast<Source*>(data);
    State& state = *source.state;
    if (type == state.stall || type == state.trickle) {
        state.held.push_back(fd);
        return;
    }
    // operator[] gives an unknown type an empty text, so its reader meets the end of the file at
    // once instead of waiting.
    const std::string& text = source.contents[type];
    std::size_t done = 0;
    // A pipe may take less than asked: of 100000 bytes, a first write of 65536 leaves 34464 for
    // the next round. When the reader has gone the write fails, as main() ignores SIGPIPE, and the
    // rest is dropped.
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
}
void onCancelled(void* data, wl_proxy*) {
    static_cast<Source*>(data)->cancelled = true;
}

void onOfferType(void* data, wl_proxy* offer, const char* type) {
    static_cast<State*>(data)->offers[offer].emplace_back(type);
}
// Runs before the offer's types arrive, so the listener must be attached now. It is static because
// libwayland keeps the pointer, not a copy.
void onDataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    static const OfferListener listener{onOfferType};
    wl_proxy_add_listener(offer, (void (**)(void))(&listener), data);
    static_cast<State*>(data)->offers[offer];
}
// Prints the types gathered under this offer, then destroys the other offers in the map; with a
// null offer that is every one, as no key is null.
void onSelection(void* data, wl_proxy*, wl_proxy* offer) {
    auto& state = *static_cast<State*>(data);
    const std::int64_t now = nowUs();
    if (offer == nullptr) {
        std::printf("%lld cleared\n", static_cast<long long>(now));
    } else {
        std::printf("%lld selection", static_cast<long long>(now));
        for (const std::string& type : state.offers[offer]) {
            std::printf(" %s", type.c_str());
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    for (auto it = state.offers.begin(); it != state.offers.end();) {
        if (it->first != offer) {
            destroyObject(it->first, offer_request::DESTROY);
            it = state.offers.erase(it);
        } else {
            ++it;
        }
    }
}
void dropOffer(void*, wl_proxy*, wl_proxy* offer) {
    destroyObject(offer, offer_request::DESTROY);
}
void noOffer(void*, wl_proxy*, wl_proxy*) {}
void noFinish(void*, wl_proxy*) {}

// Only queues requests; the caller has to flush. The types must be offered before setSelection(),
// as the protocol refuses later ones, and the returned Source must outlive its proxy's events.
std::unique_ptr<Source> copy(State& state, wl_proxy* device,
                             std::map<std::string, std::string> contents, bool primary) {
    auto source = std::make_unique<Source>();
    source->state = &state;
    source->contents = std::move(contents);
    source->proxy = createSource(*state.protocol, state.manager);
    static const SourceListener listener{onSend, onCancelled};
    wl_proxy_add_listener(source->proxy, (void (**)(void))(&listener), source.get());
    for (const auto& [type, text] : source->contents) {
        offerType(source->proxy, type.c_str());
    }
    for (const std::string& type : {state.stall, state.trickle}) {
        if (!type.empty()) {
            offerType(source->proxy, type.c_str());
        }
    }
    setSelection(device, source->proxy, primary);
    return source;
}

// Handles events for `ms` (-1: until `until` holds), writing a trickled byte
// every 100 ms; false when the connection broke.
template <typename Until>
bool serve(wl_display* display, State& state, int ms, Until until) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    auto nextByte = std::chrono::steady_clock::now();
    while (!until()) {
        // Requests queued by copy() must leave before poll() sleeps, or the compositor would not
        // see them and might send nothing that wakes the loop.
        wl_display_flush(display);
        const auto now = std::chrono::steady_clock::now();
        int wait = state.trickle.empty() ? -1 : 100;
        if (ms >= 0) {
            // Checked after the flush, so a call with 0 ms still sends what is queued and then
            // returns.
            if (now >= end) {
                return true;
            }
            // Rounded up: with 0.4 ms left, a truncated 0 would make poll() return at once and the
            // loop spin until the end.
            const int left =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
            wait = wait < 0 ? left : std::min(wait, left);
        }
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (::poll(&fd, 1, wait) < 0) {
            return false;
        }
        // Dispatched only when there is something to read, because wl_display_dispatch() could
        // otherwise block past the deadline or the next byte.
        if ((fd.revents & POLLIN) != 0 && wl_display_dispatch(display) < 0) {
            return false;
        }
        if (!state.trickle.empty() && std::chrono::steady_clock::now() >= nextByte) {
            // Steps from the due time and not from now, so an event that wakes the loop early
            // brings no extra byte: due at 300 ms, a wakeup at 250 writes nothing.
            nextByte += std::chrono::milliseconds(100);
            for (const int held : state.held) {
                [[maybe_unused]] const ssize_t written = ::write(held, "x", 1);
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    State state;
    std::map<std::string, std::string> contents;
    bool primary = false;
    bool watch = false;
    int burst = 0;
    int intervalMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        // Options with two values need both: `--type text/plain` at the end falls through to the
        // unknown argument and exits with 2.
        const bool pair = i + 2 < argc;
        if (arg == "--primary") {
            primary = true;
        } else if (arg == "--watch") {
            watch = true;
        } else if (arg == "--burst" && pair) {
            burst = std::stoi(value);
            intervalMs = std::stoi(argv[i + 2]);
            i += 2;
        } else if (arg == "--type" && pair) {
            contents[value] = argv[i + 2];
            i += 2;
        } else if (arg == "--file" && pair) {
            std::ifstream in(argv[i + 2], std::ios::binary);
            contents[value].assign(std::istreambuf_iterator<char>(in), {});
            i += 2;
        } else if (arg == "--stall" && !value.empty()) {
            state.stall = value;
            ++i;
        } else if (arg == "--trickle" && !value.empty()) {
            state.trickle = value;
            ++i;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    wl_proxy* registry = getRegistry(display);
    static const RegistryListener registryListener{onGlobal, onGlobalRemove};
    wl_proxy_add_listener(registry, (void (**)(void))(&registryListener), &state);
    wl_display_roundtrip(display);
    if (state.manager == nullptr || state.seat == nullptr) {
        std::fprintf(stderr, "no data control\n");
        return 1;
    }
    wl_proxy* device = getDevice(*state.protocol, state.manager, state.seat);
    static const DeviceListener watching{onDataOffer, onSelection, noFinish, noOffer};
    static const DeviceListener quiet{dropOffer, noOffer, noFinish, noOffer};
    wl_proxy_add_listener(device, (void (**)(void))(watch ? &watching : &quiet), &state);
    if (watch) {
        serve(display, state, -1, [] { return false; });
        return 0;
    }
    std::vector<std::unique_ptr<Source>> sources;
    if (burst > 0) {
        for (int i = 0; i < burst; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "burst %03d", i);
            sources.push_back(copy(state, device,
                                   {{"text/plain;charset=utf-8", text}, {"text/plain", text}},
                                   primary));
            // Events are served between the copies, so earlier sources can still answer. Three
            // copies at 50 ms wait 50, 50 and 0.
            serve(display, state, i + 1 < burst ? intervalMs : 0, [] { return false; });
        }
        // The reply shows that the compositor has handled the last setSelection().
        wl_display_roundtrip(display);
        std::printf("done\n");
    } else {
        sources.push_back(copy(state, device, std::move(contents), primary));
        wl_display_flush(display);
        std::printf("set %lld\n", static_cast<long long>(nowUs()));
        wl_display_roundtrip(display);
        std::printf("ready\n");
    }
    std::fflush(stdout);
    const Source& last = *sources.back();
    // Earlier sources of a burst are cancelled by the next copy, so just the last one tells that
    // another program took over.
    serve(display, state, -1, [&last] { return last.cancelled; });
    for (const int held : state.held) {
        ::close(held);
    }
    for (const auto& source : sources) {
        destroyObject(source->proxy, source_request::DESTROY);
    }
    destroyObject(device, device_request::DESTROY);
    destroyObject(state.manager, manager_request::DESTROY);
    wl_proxy_destroy(state.seat);
    wl_proxy_destroy(registry);
    // Sends the queued destroy requests and waits until they are handled before the connection
    // goes.
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
