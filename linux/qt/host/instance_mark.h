// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "x11/instance_selection.h"

class QSocketNotifier;

namespace stashpad::qt {

// This instance's mark on its X server, the selection that tells any other
// start under any spelling of the display that one runs already; kept, and
// its requests answered from the event loop, until it goes away.
class InstanceMark {
public:
    InstanceMark();
    ~InstanceMark();

    // Takes the mark on `displayName` for the instance whose lock spells the
    // server `server`.
    x11::InstanceSelection::Outcome acquire(const char* displayName, const std::string& server);
    // OwnedElsewhere: the server's name as the running instance's lock
    // spells it; empty when it does not say.
    const std::string& ownersServer() const { return selection_.ownersServer(); }

private:
    x11::InstanceSelection selection_;
    std::unique_ptr<QSocketNotifier> events_;
};

}  // namespace stashpad::qt
