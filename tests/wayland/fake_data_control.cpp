// SPDX-License-Identifier: GPL-3.0-or-later
// A small Wayland compositor for the tests: a seat and the data-control
// managers asked for (ext, wlr or both, in the order given), sharing one
// clipboard selection, and nothing else. It stands for a compositor that
// offers the ext form, which the headless sway of Debian 12 does not.
//
//   stashpad_fake_data_control SOCKET_NAME wlr|ext...
//
// The socket is made in XDG_RUNTIME_DIR; prints "ready" once it listens.
#include <unistd.h>
#include <wayland-server-core.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wayland/data_control_protocol.h"

using namespace stashpad::wayland;

namespace {

// Serves clients from one global Compositor record that the request handlers share. A client binds
// a manager, gets a device and sources from it, names the types of a source and makes it the
// selection; select() then cancels the previous source and announces the new one to each device.
// The copied data does not pass through here: a receive request is handed on to the source's
// client together with its file descriptor. One event loop runs the handlers in turn, so the
// record needs no lock.
struct Source {
    wl_resource* resource;
    std::vector<std::string> types;
};

struct Compositor {
    // Filled by managerGetDevice and emptied by deviceGone, so that no event is posted to a device
    // that has been destroyed.
    std::vector<wl_resource*> devices;
    // Holds the sources that still exist; each is allocated in managerCreateSource and deleted in
    // sourceGone.
    std::vector<Source*> sources;
    Source* selection = nullptr;
};

Compositor compositor;

const DataControlInterfaces& protocolOf(wl_resource* resource) {
    // The class of a resource is the name of its interface, so the prefix tells which protocol it
    // belongs to. This is asked for each resource because one client may bind managers of both
    // kinds.
    const char* name = wl_resource_get_class(resource);
    return std::strncmp(name, "ext_", 4) == 0 ? EXT_DATA_CONTROL : WLR_DATA_CONTROL;
}

void destroyRequest(wl_client*, wl_resource* resource) {
    // This also runs the destroy handler given with the implementation, such as sourceGone or
    // deviceGone. libwayland runs the same handlers when a client disconnects, so the clean-up
    // belongs there and not here.
    wl_resource_destroy(resource);
}

// Offers: each knows the source it stands for, while that lives.
void offerReceive(wl_client*, wl_resource* offer, const char* type, std::int32_t fd) {
    auto* source = static_cast<Source*>(wl_resource_get_user_data(offer));
    if (source != nullptr && std::find(compositor.sources.begin(), compositor.sources.end(),
                                       source) != compositor.sources.end()) {
        // libwayland duplicates the descriptor for the event, so our own is closed below in either
        // case. Left open, it would keep the reader from seeing the end of the data.
        wl_resource_post_event(source->resource, 0, type, fd);  // send
    }
    ::close(fd);
}
// libwayland calls a handler by the number of the request, so the members of this table, and of
// those below, must stay in the order in which the protocol lists its requests.
const struct {
    void (*receive)(wl_client*, wl_resource*, const char*, std::int32_t);
    void (*destroy)(wl_client*, wl_resource*);
} OFFER_IMPL{offerReceive, destroyRequest};

void announce(wl_resource* device) {
    const DataControlInterfaces& protocol = protocolOf(device);
    wl_client* client = wl_resource_get_client(device);
    if (compositor.selection == nullptr) {
        wl_resource_post_event(device, 1, nullptr);  // selection(null)
        return;
    }
    // Id 0 lets the server choose the id, since this object is created by the server and not at a
    // client's request. Each announcement makes a new offer for the device.
    wl_resource* offer =
        wl_resource_create(client, protocol.offer, wl_resource_get_version(device), 0);
    wl_resource_set_implementation(offer, &OFFER_IMPL, compositor.selection, nullptr);
    // The order of events matters: the client must know the offer before types can arrive for it,
    // and the selection comes last, when the list of types is complete.
    wl_resource_post_event(device, 0, offer);  // data_offer
    for (const std::string& type : compositor.selection->types) {
        wl_resource_post_event(offer, 0, type.c_str());
    }
    wl_resource_post_event(device, 1, offer);  // selection
}

void select(Source* source) {
    // Selecting the current source again must not cancel it, since it stays in use.
    if (compositor.selection != nullptr && compositor.selection != source) {
        wl_resource_post_event(compositor.selection->resource, 1);  // cancelled
    }
    // Set before the loop, because announce() takes the selection from the record and not from a
    // parameter.
    compositor.selection = source;
    for (wl_resource* device : compositor.devices) {
        announce(device);
    }
}

void sourceOffer(wl_client*, wl_resource* resource, const char* type) {
    // announce() reads this list when it makes an offer, so a type added after that appears only
    // in later offers.
    static_cast<Source*>(wl_resource_get_user_data(resource))->types.emplace_back(type);
}
const struct {
    void (*offer)(wl_client*, wl_resource*, const char*);
    void (*destroy)(wl_client*, wl_resource*);
} SOURCE_IMPL{sourceOffer, destroyRequest};

void sourceGone(wl_resource* resource) {
    auto* source = static_cast<Source*>(wl_resource_get_user_data(resource));
    std::erase(compositor.sources, source);
    // Compared before the delete and cleared before select() is called. Otherwise select() would
    // post the cancelled event through the deleted source.
    const bool selected = compositor.selection == source;
    delete source;
    if (selected) {
        compositor.selection = nullptr;
        select(nullptr);
    }
}

void deviceSetSelection(wl_client*, wl_resource*, wl_resource* source) {
    // A null source is a valid request and clears the selection.
    select(source != nullptr ? static_cast<Source*>(wl_resource_get_user_data(source)) : nullptr);
}
// The primary selection is not kept, but its place in the table must hold a function, as the
// request would otherwise call a null pointer.
void deviceSetPrimary(wl_client*, wl_resource*, wl_resource*) {}
const struct {
    void (*setSelection)(wl_client*, wl_resource*, wl_resource*);
    void (*destroy)(wl_client*, wl_resource*);
    void (*setPrimary)(wl_client*, wl_resource*, wl_resource*);
} DEVICE_IMPL{deviceSetSelection, destroyRequest, deviceSetPrimary};

void deviceGone(wl_resource* resource) {
    std::erase(compositor.devices, resource);
}

void managerCreateSource(wl_client* client, wl_resource* manager, std::uint32_t id) {
    // The two point at each other: the source needs its resource for posting events, and the
    // resource carries the source as user data so that the handlers can find it.
    auto* source = new Source{wl_resource_create(client, protocolOf(manager).source,
                                                 wl_resource_get_version(manager), id),
                              {}};
    wl_resource_set_implementation(source->resource, &SOURCE_IMPL, source, sourceGone);
    compositor.sources.push_back(source);
}
void managerGetDevice(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource*) {
    wl_resource* device = wl_resource_create(client, protocolOf(manager).device,
                                             wl_resource_get_version(manager), id);
    wl_resource_set_implementation(device, &DEVICE_IMPL, nullptr, deviceGone);
    compositor.devices.push_back(device);
    // A new device learns the current selection at once; otherwise it would know nothing until the
    // next change.
    announce(device);
}
const struct {
    void (*createSource)(wl_client*, wl_resource*, std::uint32_t);
    void (*getDevice)(wl_client*, wl_resource*, std::uint32_t, wl_resource*);
    void (*destroy)(wl_client*, wl_resource*);
} MANAGER_IMPL{managerCreateSource, managerGetDevice, destroyRequest};

void bindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    // This is the pointer that main() passed to wl_global_create, so a single bind function serves
    // both protocols.
    const auto* protocol = static_cast<const DataControlInterfaces*>(data);
    wl_resource* manager =
        wl_resource_create(client, protocol->manager, static_cast<int>(version), id);
    wl_resource_set_implementation(manager, &MANAGER_IMPL, nullptr, nullptr);
}

// Makes no object for the id, as the seat announces that it has no input devices to ask for.
void noDevice(wl_client*, wl_resource*, std::uint32_t) {}
const struct {
    void (*getPointer)(wl_client*, wl_resource*, std::uint32_t);
    void (*getKeyboard)(wl_client*, wl_resource*, std::uint32_t);
    void (*getTouch)(wl_client*, wl_resource*, std::uint32_t);
    void (*release)(wl_client*, wl_resource*);
} SEAT_IMPL{noDevice, noDevice, noDevice, destroyRequest};

void bindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* seat = wl_resource_create(client, &stashpad::wayland::wl_seat_interface,
                                           static_cast<int>(version), id);
    wl_resource_set_implementation(seat, &SEAT_IMPL, nullptr, nullptr);
    wl_resource_post_event(seat, 0, 0u);  // capabilities: none
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOCKET_NAME wlr|ext...\n", argv[0]);
        return 2;
    }
    wl_display* display = wl_display_create();
    if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) {
        std::fprintf(stderr, "cannot listen on %s\n", argv[1]);
        return 1;
    }
    wl_global_create(display, &stashpad::wayland::wl_seat_interface, 5, nullptr, bindSeat);
    for (int i = 2; i < argc; ++i) {
        // A word other than "ext" counts as wlr. The globals are made in the order of the
        // arguments, and clients see them in that order.
        const DataControlInterfaces* protocol =
            std::strcmp(argv[i], "ext") == 0 ? &EXT_DATA_CONTROL : &WLR_DATA_CONTROL;
        wl_global_create(display, protocol->manager, static_cast<int>(protocol->version),
                         const_cast<DataControlInterfaces*>(protocol), bindManager);
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush the line would stay in memory while the
    // event loop runs, and a program waiting for it would hang.
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
