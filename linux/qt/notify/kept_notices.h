// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace stashpad {
class ProfileStore;
}

namespace stashpad::qt {

// Notices the user had not seen when the program ended, kept in the user
// profile for the next start: the key "Unread" of the group [Notices], one
// notice a line.
inline constexpr const char* NOTICES_GROUP = "Notices";
inline constexpr const char* UNREAD_KEY = "Unread";

// Adds `texts` to the kept notices.
void keepNotices(ProfileStore& profile, const std::vector<std::string>& texts);

// The kept notices, which are no longer kept from now on.
std::vector<std::string> takeKeptNotices(ProfileStore& profile);

}  // namespace stashpad::qt
