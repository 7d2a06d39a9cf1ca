// SPDX-License-Identifier: GPL-3.0-or-later
// The selection reader's conversions: asking the owner, matching its
// replies, and taking the data it wrote, also when it comes incrementally.
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "x11/selection_reader.h"
#include "x11/selection_reader_events.h"

namespace stashpad::x11 {
namespace {

// The most an INCR transfer reserves ahead from the size its owner claims:
// the claim is the owner's word, and may be anything.
constexpr qsizetype LARGEST_RESERVE = qsizetype{1} << 20;

}  // namespace

SelectionReader::Transfer SelectionReader::convert(std::uint32_t target, const Fetch& current) {
    std::array<Asked, 1> asked{ask(target, current)};
    if (const Transfer::Status status = awaitReplies(asked, current); status != Transfer::Ok) {
        return Transfer::without(status);
    }
    return receive(asked[0], current);
}

SelectionReader::Asked SelectionReader::ask(std::uint32_t target, const Fetch& current,
                                            std::span<const Asked> besides) {
    const std::uint32_t property = freshProperty(besides);
    xcb_delete_property(conn_, requestor_, property);
    xcb_convert_selection(conn_, requestor_, atoms_.clipboard, target, property, current.time);
    return Asked{target, property};
}

namespace {

// How a wait that ended without an event ends a transfer.
template <typename Status, typename Wait>
Status waitFailure(Wait wait, bool pastTimeLimit) {
    switch (wait) {
        case Wait::Timeout:
            return pastTimeLimit ? Status::TooSlow : Status::Timeout;
        case Wait::Interrupted:
            return Status::Interrupted;
        case Wait::Superseded:
            return Status::Superseded;
        default:
            return Status::Broken;
    }
}

}  // namespace

SelectionReader::Transfer::Status SelectionReader::awaitReplies(std::span<Asked> asked,
                                                                const Fetch& current,
                                                                std::size_t needed) {
    needed = std::min(needed, asked.size());
    const auto done = [&] {
        return std::all_of(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(needed),
                           [](const Asked& one) { return one.replied; });
    };
    // Silence of STALL_LIMIT ends a transfer, and so does its time limit.
    Deadline deadline = std::min(Clock::now() + STALL_LIMIT, current.end);
    while (!done()) {
        Event event;
        if (const Wait wait = nextEvent(&current, deadline, event); wait != Wait::Event) {
            return waitFailure<Transfer::Status>(wait, Clock::now() >= current.end);
        }
        if (noteReply(event, asked, current)) {
            deadline = std::min(Clock::now() + STALL_LIMIT, current.end);
        }
    }
    return Transfer::Ok;
}

bool SelectionReader::noteReply(const Event& event, std::span<Asked> asked, const Fetch& current) {
    if (eventType(event.get()) != XCB_SELECTION_NOTIFY) {
        return false;
    }
    // Any program can send a SelectionNotify; only the one naming this
    // request's property and time is its reply (or refusal).
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
    if (notify->requestor != requestor_ || notify->selection != atoms_.clipboard ||
        notify->time != current.time) {
        return false;
    }
    for (Asked& one : asked) {
        if (notify->target == one.target &&
            (notify->property == XCB_NONE || notify->property == one.property)) {
            // An owner answers once: a second answer means that someone else
            // answered too, and which one is the owner's is unknown.
            if (one.replied) {
                one.contested = true;
                return false;
            }
            one.replied = true;
            one.refused = notify->property == XCB_NONE;
            return true;
        }
    }
    return false;
}

bool SelectionReader::startsIncrementalTransfer(const Asked& asked) {
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
        conn_,
        xcb_get_property(conn_, 0, requestor_, asked.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
    return reply != nullptr && reply->type == atoms_.incr;
}

SelectionReader::Transfer SelectionReader::receive(const Asked& asked, const Fetch& current,
                                                   bool remove) {
    if (asked.refused) {
        return Transfer::without(Transfer::Refused);
    }
    const std::uint32_t property = asked.property;
    Transfer first = takeProperty(property, limits_.maxBytes, remove);
    if (first.status != Transfer::Ok || first.type != atoms_.incr) {
        return first;
    }

    // INCR: deleting the property (done by takeProperty) asks for the first
    // chunk; every chunk arrives as a new value, an empty one ends the text.
    Transfer whole;
    if (first.data.size() >= 4) {
        std::uint32_t claimed = 0;
        std::memcpy(&claimed, first.data.constData(), sizeof claimed);
        whole.data.reserve(std::min({static_cast<qsizetype>(claimed), LARGEST_RESERVE,
                                     static_cast<qsizetype>(limits_.maxBytes)}));
    }
    const auto nextDeadline = [&] { return std::min(Clock::now() + STALL_LIMIT, current.end); };
    Deadline deadline = nextDeadline();
    for (;;) {
        Event event;
        if (const Wait wait = nextEvent(&current, deadline, event); wait != Wait::Event) {
            return Transfer::without(
                waitFailure<Transfer::Status>(wait, Clock::now() >= current.end));
        }
        if (noteReply(event, outstanding_, current) ||
            eventType(event.get()) != XCB_PROPERTY_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window != requestor_ || notify->atom != property ||
            notify->state != XCB_PROPERTY_NEW_VALUE) {
            continue;
        }
        deadline = nextDeadline();
        Transfer chunk = takeProperty(property, limits_.maxBytes - whole.data.size());
        if (chunk.status == Transfer::TooLarge) {
            return chunk;
        }
        if (chunk.status != Transfer::Ok) {
            continue;
        }
        whole.type = chunk.type;
        if (chunk.data.isEmpty()) {
            return whole;
        }
        whole.data.append(chunk.data);
    }
}

SelectionReader::Transfer SelectionReader::takeProperty(std::uint32_t property, std::int64_t budget,
                                                        bool remove) {
    // One unit more than the budget shows whether the value goes beyond it;
    // a property never exceeds one request anyway.
    const auto units = static_cast<std::uint32_t>(std::min<std::int64_t>(
        std::max<std::int64_t>(budget, 0) / 4 + 1, std::numeric_limits<std::uint32_t>::max() / 4));
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
        xcb_get_property_reply(conn_,
                               xcb_get_property(conn_, remove ? 1 : 0, requestor_, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, units),
                               nullptr));
    if (reply == nullptr || reply->type == XCB_NONE) {
        return Transfer::without(Transfer::Refused);
    }
    const int length = xcb_get_property_value_length(reply.get());
    if (reply->bytes_after > 0 || length > budget) {
        return Transfer::without(Transfer::TooLarge);
    }
    return {Transfer::Ok,
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length),
            reply->type};
}

std::uint32_t SelectionReader::freshProperty(std::span<const Asked> besides) {
    std::uniform_int_distribution<std::size_t> pick(0, properties_.size() - 1);
    const auto taken = [&](std::uint32_t property) {
        return property == lastProperty_ ||
               std::any_of(besides.begin(), besides.end(),
                           [&](const Asked& asked) { return asked.property == property; });
    };
    std::uint32_t property = lastProperty_;
    while (taken(property)) {
        property = properties_[pick(random_)];
    }
    lastProperty_ = property;
    return property;
}

}  // namespace stashpad::x11
