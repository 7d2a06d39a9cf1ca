// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the selection reader's sources share: freeing xcb's events and replies.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "x11/selection_reader.h"

namespace stashpad::x11 {

using Clock = std::chrono::steady_clock;

inline std::uint8_t eventType(const xcb_generic_event_t* event) {
    return event->response_type & 0x7F;
}

struct FreeEvent {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};

class SelectionReader::Event : public std::unique_ptr<xcb_generic_event_t, FreeEvent> {
public:
    using unique_ptr::unique_ptr;
};

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

}  // namespace stashpad::x11
