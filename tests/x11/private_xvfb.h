// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace stashpad::testing {

// An Xvfb of the tests' own on a free display, with `more` arguments; it ends
// with this object, and with the tests.
class PrivateXvfb {
public:
    PrivateXvfb(const std::string& log, const std::vector<std::string>& more = {});
    ~PrivateXvfb();

    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    // Empty when the server did not come up; failure() says why.
    const std::string& display() const { return display_; }
    const std::string& failure() const { return failure_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

}  // namespace stashpad::testing
