// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stashpad {

// A profile: values under an application name and a key. The user-wide
// profile is always open as USER_PROFILE; private profiles are files opened
// by path. A value is a string (stored with its terminating NUL, which the
// size query counts) or a block of raw bytes.
using ProfileHandle = std::uintptr_t;
inline constexpr ProfileHandle NO_PROFILE = 0;
inline constexpr ProfileHandle USER_PROFILE = 1;

class ProfileStore {
public:
    virtual ~ProfileStore() = default;

    // A missing file is created when the profile is closed. NO_PROFILE when
    // the file cannot be read or its directory does not exist.
    virtual ProfileHandle openPrivateProfile(const std::string& path) = 0;
    // Writes the profile out, replacing the file in one step. False when that
    // failed, in which case the file on disk is as it was before.
    virtual bool closePrivateProfile(ProfileHandle profile) = 0;

    virtual std::optional<std::size_t> queryValueSize(ProfileHandle profile, std::string_view app,
                                                      std::string_view key) = 0;
    // The string without its terminator, or nothing when the key is absent.
    virtual std::optional<std::string> readString(ProfileHandle profile, std::string_view app,
                                                  std::string_view key) = 0;
    virtual bool writeString(ProfileHandle profile, std::string_view app, std::string_view key,
                             std::string_view text) = 0;
    virtual std::optional<std::string> readData(ProfileHandle profile, std::string_view app,
                                                std::string_view key) = 0;
    virtual bool writeData(ProfileHandle profile, std::string_view app, std::string_view key,
                           std::string_view bytes) = 0;

    // Every key stored under `app`.
    virtual std::vector<std::string> keys(ProfileHandle profile, std::string_view app) = 0;

    // The system's error code (an errno value) of the last open or close of a
    // private profile that failed; 0 when the system gave none.
    virtual int lastError() const = 0;
};

}  // namespace stashpad
