// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>

namespace stashpad::testing {

// A headless sway of the tests' own, in a private runtime folder: run as
// `nobody` when the tests run as root (sway refuses root), else as the
// tests' user. It ends with this object.
class PrivateSway {
public:
    // `xwayland` false: the compositor starts no X server of its own.
    explicit PrivateSway(bool xwayland = false);
    ~PrivateSway();
    PrivateSway(const PrivateSway&) = delete;
    PrivateSway& operator=(const PrivateSway&) = delete;

    // The compositor's socket, an absolute path for WAYLAND_DISPLAY; empty
    // when it did not come up, and failure() says why.
    const std::string& socket() const { return socket_; }
    const std::string& failure() const { return failure_; }

private:
    pid_t pid_ = -1;
    std::string root_;
    std::string socket_;
    std::string failure_;
};

}  // namespace stashpad::testing
