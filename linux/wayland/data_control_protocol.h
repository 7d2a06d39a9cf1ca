// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The client side of the two data-control protocols: the clipboard-manager
// protocol of wayland-protocols (ext_data_control_v1) and its older wlroots
// form (zwlr_data_control_unstable_v1, version 2). Debian 12 ships neither
// protocol's XML, so the interface tables are written out here by hand from
// the published definitions. Both protocols have the same requests and
// events in the same order, so one set of opcodes and one listener shape
// serve both; only the interface names and the versions differ.
#include <wayland-client-core.h>

#include <cstdint>

namespace stashpad::wayland {

// The four interfaces of one protocol.
struct DataControlInterfaces {
    const char* label;  // "ext" or "wlr", as the user sees it
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
    std::uint32_t version;       // the manager version the client binds at most
    std::uint32_t primarySince;  // first version with the primary selection
};

extern const DataControlInterfaces EXT_DATA_CONTROL;
extern const DataControlInterfaces WLR_DATA_CONTROL;

// Request opcodes.
namespace manager_request {
constexpr std::uint32_t CREATE_DATA_SOURCE = 0;  // new_id source
constexpr std::uint32_t GET_DATA_DEVICE = 1;     // new_id device, object wl_seat
constexpr std::uint32_t DESTROY = 2;
}  // namespace manager_request
namespace device_request {
constexpr std::uint32_t SET_SELECTION = 0;  // object source, nullable
constexpr std::uint32_t DESTROY = 1;
constexpr std::uint32_t SET_PRIMARY_SELECTION = 2;  // object source, nullable
}  // namespace device_request
namespace source_request {
constexpr std::uint32_t OFFER = 0;  // string mime_type
constexpr std::uint32_t DESTROY = 1;
}  // namespace source_request
namespace offer_request {
constexpr std::uint32_t RECEIVE = 0;  // string mime_type, fd
constexpr std::uint32_t DESTROY = 1;
}  // namespace offer_request

// Event listeners, in the protocols' event order.
struct DeviceListener {
    void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);  // offer may be null
    void (*finished)(void* data, wl_proxy* device);
    void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct SourceListener {
    void (*send)(void* data, wl_proxy* source, const char* mimeType, std::int32_t fd);
    void (*cancelled)(void* data, wl_proxy* source);
};
struct OfferListener {
    void (*offer)(void* data, wl_proxy* offer, const char* mimeType);
};

// The core protocol's objects the client needs besides: the registry and the
// seat, with the opcodes it uses.
extern "C" const wl_interface wl_registry_interface;
extern "C" const wl_interface wl_seat_interface;
constexpr std::uint32_t DISPLAY_GET_REGISTRY = 1;
constexpr std::uint32_t REGISTRY_BIND = 0;
struct RegistryListener {
    void (*global)(void* data, wl_proxy* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version);
    void (*globalRemove)(void* data, wl_proxy* registry, std::uint32_t name);
};

// The requests, spelt once.
wl_proxy* getRegistry(wl_display* display);
wl_proxy* bindGlobal(wl_proxy* registry, std::uint32_t name, const wl_interface* interface,
                     std::uint32_t version);
wl_proxy* createSource(const DataControlInterfaces& protocol, wl_proxy* manager);
wl_proxy* getDevice(const DataControlInterfaces& protocol, wl_proxy* manager, wl_proxy* seat);
void offerType(wl_proxy* source, const char* mimeType);
void setSelection(wl_proxy* device, wl_proxy* source, bool primary);
void receive(wl_proxy* offer, const char* mimeType, int fd);
void destroyObject(wl_proxy* object, std::uint32_t opcode);

}  // namespace stashpad::wayland
