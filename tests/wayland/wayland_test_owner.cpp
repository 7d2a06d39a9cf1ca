// A Wayland program that copies through data control, for the tests: one
// offer with any MIME types and contents, or a writer that stalls.
//
//   stashpad_wayland_test_owner [--primary] [--type MIME TEXT]... [--file MIME PATH]...
//                               [--stall MIME] [--trickle MIME]
//
// --stall offers MIME and never writes it (the pipe stays open); --trickle
// writes it one byte every 100 ms without end. Prints "ready" once the
// selection is its own, serves until another program replaces it, then ends.
#include <poll.h>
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
#include <string>
#include <vector>

#include "wayland/data_control_protocol.h"

using namespace stashpad::wayland;

namespace {

struct State {
    const DataControlInterfaces* protocol = nullptr;
    wl_proxy* manager = nullptr;
    wl_proxy* seat = nullptr;
    std::map<std::string, std::string> contents;
    std::string stall, trickle;
    std::vector<int> held;  // stalled or trickled pipes
    bool cancelled = false;
};

void onGlobal(void* data, wl_proxy* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto& state = *static_cast<State*>(data);
    if (std::strcmp(interface, "wl_seat") == 0 && state.seat == nullptr) {
        state.seat = bindGlobal(registry, name, &wl_seat_interface, 1);
    }
    for (const DataControlInterfaces* protocol : {&EXT_DATA_CONTROL, &WLR_DATA_CONTROL}) {
        if (std::strcmp(interface, protocol->manager->name) == 0 && state.manager == nullptr) {
            state.protocol = protocol;
            state.manager =
                bindGlobal(registry, name, protocol->manager, std::min(version, protocol->version));
        }
    }
}
void onGlobalRemove(void*, wl_proxy*, std::uint32_t) {}

void onSend(void* data, wl_proxy*, const char* type, std::int32_t fd) {
    auto& state = *static_cast<State*>(data);
    if (type == state.stall || type == state.trickle) {
        state.held.push_back(fd);
        return;
    }
    const std::string& text = state.contents[type];
    std::size_t done = 0;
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
    static_cast<State*>(data)->cancelled = true;
}

void noOffer(void*, wl_proxy*, wl_proxy*) {}
void noFinish(void*, wl_proxy*) {}

}  // namespace

int main(int argc, char** argv) {
    State state;
    bool primary = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        const bool pair = i + 2 < argc;
        if (arg == "--primary") {
            primary = true;
        } else if (arg == "--type" && pair) {
            state.contents[value] = argv[i + 2];
            i += 2;
        } else if (arg == "--file" && pair) {
            std::ifstream in(argv[i + 2], std::ios::binary);
            state.contents[value].assign(std::istreambuf_iterator<char>(in), {});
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
    static const DeviceListener deviceListener{noOffer, noOffer, noFinish, noOffer};
    wl_proxy_add_listener(device, (void (**)(void))(&deviceListener), &state);
    wl_proxy* source = createSource(*state.protocol, state.manager);
    static const SourceListener sourceListener{onSend, onCancelled};
    wl_proxy_add_listener(source, (void (**)(void))(&sourceListener), &state);
    for (const auto& [type, text] : state.contents) {
        offerType(source, type.c_str());
    }
    for (const std::string& type : {state.stall, state.trickle}) {
        if (!type.empty()) {
            offerType(source, type.c_str());
        }
    }
    setSelection(device, source, primary);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);
    auto nextByte = std::chrono::steady_clock::now();
    while (!state.cancelled) {
        wl_display_flush(display);
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (::poll(&fd, 1, state.trickle.empty() ? -1 : 100) < 0) {
            break;
        }
        if ((fd.revents & POLLIN) != 0 && wl_display_dispatch(display) < 0) {
            break;
        }
        if (!state.trickle.empty() && std::chrono::steady_clock::now() >= nextByte) {
            nextByte += std::chrono::milliseconds(100);
            for (const int held : state.held) {
                [[maybe_unused]] const ssize_t written = ::write(held, "x", 1);
            }
        }
    }
    for (const int held : state.held) {
        ::close(held);
    }
    wl_display_disconnect(display);
    return 0;
}
