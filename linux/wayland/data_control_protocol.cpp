// SPDX-License-Identifier: GPL-3.0-or-later
#include "wayland/data_control_protocol.h"

#include <wayland-client-protocol.h>

namespace stashpad::wayland {
namespace {

// The interface tables of one protocol. `P` is the protocol's interface
// prefix, `V` the version of its tables, `S` the signature prefix of the
// primary-selection messages (the version they came with, or nothing).
#define STASHPAD_DATA_CONTROL_TABLES(P, V, S)                                                    \
    extern const wl_interface P##_manager;                                                       \
    extern const wl_interface P##_device;                                                        \
    extern const wl_interface P##_source;                                                        \
    extern const wl_interface P##_offer;                                                         \
                                                                                                 \
    const wl_interface* P##_source_type[] = {&P##_source};                                       \
    const wl_interface* P##_offer_type[] = {&P##_offer};                                         \
    const wl_interface* P##_device_types[] = {&P##_device, &wl_seat_interface};                  \
    const wl_interface* P##_none[] = {nullptr, nullptr};                                         \
                                                                                                 \
    const wl_message P##_manager_requests[] = {                                                  \
        {"create_data_source", "n", P##_source_type},                                            \
        {"get_data_device", "no", P##_device_types},                                             \
        {"destroy", "", P##_none},                                                               \
    };                                                                                           \
    const wl_message P##_device_requests[] = {                                                   \
        {"set_selection", "?o", P##_source_type},                                                \
        {"destroy", "", P##_none},                                                               \
        {"set_primary_selection", S "?o", P##_source_type},                                      \
    };                                                                                           \
    const wl_message P##_device_events[] = {                                                     \
        {"data_offer", "n", P##_offer_type},                                                     \
        {"selection", "?o", P##_offer_type},                                                     \
        {"finished", "", P##_none},                                                              \
        {"primary_selection", S "?o", P##_offer_type},                                           \
    };                                                                                           \
    const wl_message P##_source_requests[] = {                                                   \
        {"offer", "s", P##_none},                                                                \
        {"destroy", "", P##_none},                                                               \
    };                                                                                           \
    const wl_message P##_source_events[] = {                                                     \
        {"send", "sh", P##_none},                                                                \
        {"cancelled", "", P##_none},                                                             \
    };                                                                                           \
    const wl_message P##_offer_requests[] = {                                                    \
        {"receive", "sh", P##_none},                                                             \
        {"destroy", "", P##_none},                                                               \
    };                                                                                           \
    const wl_message P##_offer_events[] = {                                                      \
        {"offer", "s", P##_none},                                                                \
    };                                                                                           \
                                                                                                 \
    const wl_interface P##_manager = {#P "_manager_v1", V, 3, P##_manager_requests, 0, nullptr}; \
    const wl_interface P##_device = {#P "_device_v1",     V, 3,                                  \
                                     P##_device_requests, 4, P##_device_events};                 \
    const wl_interface P##_source = {#P "_source_v1",     V, 2,                                  \
                                     P##_source_requests, 2, P##_source_events};                 \
    const wl_interface P##_offer = {#P "_offer_v1", V, 2, P##_offer_requests, 1, P##_offer_events};

// Lays out the message tables that libwayland needs to encode and decode both data-control
// protocols, and wraps their requests in small functions. One macro expansion per protocol yields
// the manager, device, source and offer interfaces. A message's position in its array is its
// opcode, so the arrays must keep the order of the opcode constants. In a signature, n is a new
// object, o an object, s a string, h a descriptor and ? a nullable argument. The request functions
// take plain proxies, and those that create an object return its proxy, which later requests and
// destroyObject() then use.
STASHPAD_DATA_CONTROL_TABLES(ext_data_control, 1, "")
STASHPAD_DATA_CONTROL_TABLES(zwlr_data_control, 2, "2")

#undef STASHPAD_DATA_CONTROL_TABLES

}  // namespace

// Both trailing numbers are 1, so a manager bound at version 1 already has the primary selection.
const DataControlInterfaces EXT_DATA_CONTROL{"ext",
                                             &ext_data_control_manager,
                                             &ext_data_control_device,
                                             &ext_data_control_source,
                                             &ext_data_control_offer,
                                             1,
                                             1};
// The manager is bound at version 2 at most, and the primary selection needs 2. A compositor that
// announces version 1 is bound at 1 and then serves the clipboard without the primary selection.
const DataControlInterfaces WLR_DATA_CONTROL{"wlr",
                                             &zwlr_data_control_manager,
                                             &zwlr_data_control_device,
                                             &zwlr_data_control_source,
                                             &zwlr_data_control_offer,
                                             2,
                                             2};

// A wl_display is itself a proxy in libwayland, which is what makes the cast below valid.
wl_proxy* getRegistry(wl_display* display) {
    auto* proxy = reinterpret_cast<wl_proxy*>(display);
    // The trailing nullptr holds the place of the new object's id, which libwayland fills in as it
    // creates the proxy. The other creating requests in these functions do the same.
    return wl_proxy_marshal_flags(proxy, DISPLAY_GET_REGISTRY, &wl_registry_interface,
                                  wl_proxy_get_version(proxy), 0, nullptr);
}

// `version` must not exceed what the compositor announced for this global, or it answers with a
// protocol error that ends the connection. onGlobal() takes the smaller of the two for the
// data-control manager.
wl_proxy* bindGlobal(wl_proxy* registry, std::uint32_t name, const wl_interface* interface,
                     std::uint32_t version) {
    // The bind request does not fix the type of the object it creates, so the interface name and
    // version travel as arguments ahead of the id. The version therefore appears twice: once for
    // the local proxy and once on the wire.
    return wl_proxy_marshal_flags(registry, REGISTRY_BIND, interface, version, 0, name,
                                  interface->name, version, nullptr);
}

// The source takes over the manager's version. The new object's interface comes from `protocol`,
// which must be the one the manager was bound with.
wl_proxy* createSource(const DataControlInterfaces& protocol, wl_proxy* manager) {
    return wl_proxy_marshal_flags(manager, manager_request::CREATE_DATA_SOURCE, protocol.source,
                                  wl_proxy_get_version(manager), 0, nullptr);
}

// The arguments follow the signature "no": first the placeholder for the new device, then the
// seat. The device also takes over the manager's version, on which its primary-selection messages
// depend.
wl_proxy* getDevice(const DataControlInterfaces& protocol, wl_proxy* manager, wl_proxy* seat) {
    return wl_proxy_marshal_flags(manager, manager_request::GET_DATA_DEVICE, protocol.device,
                                  wl_proxy_get_version(manager), 0, nullptr, seat);
}

// Call this once per type before setSelection(): the protocol treats an offer on a source already
// set as a selection as an error. The interface argument is nullptr because the request creates no
// object.
void offerType(wl_proxy* source, const char* mimeType) {
    wl_proxy_marshal_flags(source, source_request::OFFER, nullptr, wl_proxy_get_version(source), 0,
                           mimeType);
}

// `source` may be null, which clears the selection. With `primary` set, the device must have a
// version that knows the request, so callers check this first, as offerText() does with
// hasPrimary().
void setSelection(wl_proxy* device, wl_proxy* source, bool primary) {
    wl_proxy_marshal_flags(
        device, primary ? device_request::SET_PRIMARY_SELECTION : device_request::SET_SELECTION,
        nullptr, wl_proxy_get_version(device), 0, source);
}

// libwayland duplicates `fd` while it queues the request, so the caller still owns its descriptor
// and has to close it.
void receive(wl_proxy* offer, const char* mimeType, int fd) {
    wl_proxy_marshal_flags(offer, offer_request::RECEIVE, nullptr, wl_proxy_get_version(offer), 0,
                           mimeType, fd);
}

// `opcode` must be the destroy request of the object's own interface: 2 for a manager, 1 for a
// device, source or offer. The flag frees the local proxy in the same step as the request is
// queued, so the pointer must not be used afterwards.
void destroyObject(wl_proxy* object, std::uint32_t opcode) {
    wl_proxy_marshal_flags(object, opcode, nullptr, wl_proxy_get_version(object),
                           WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace stashpad::wayland
