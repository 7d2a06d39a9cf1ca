// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/host/instance_mark.h"

#include <QSocketNotifier>

namespace stashpad::qt {

InstanceMark::InstanceMark() = default;

// Defined here, where QSocketNotifier is complete, as unique_ptr needs to delete it; events_ goes
// before selection_, whose descriptor it watches.
InstanceMark::~InstanceMark() = default;

x11::InstanceSelection::Outcome InstanceMark::acquire(const char* displayName,
                                                      const std::string& server) {
    const x11::InstanceSelection::Outcome outcome = selection_.acquire(displayName, server);
    if (outcome != x11::InstanceSelection::Outcome::Owned) {
        return outcome;
    }
    // Only the owner has requests to answer; the other outcomes return above without a notifier.
    events_ = std::make_unique<QSocketNotifier>(selection_.fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(events_.get(), &QSocketNotifier::activated, [this] {
        selection_.serveEvents();
        if (selection_.fileDescriptor() < 0) {
            // Disabled, not deleted: this runs inside the notifier's own signal.
            events_->setEnabled(false);  // the server is gone, and the program ends with it
        }
    });
    return outcome;
}

}  // namespace stashpad::qt
