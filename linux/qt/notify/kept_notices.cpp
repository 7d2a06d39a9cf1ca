// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/notify/kept_notices.h"

#include <algorithm>

#include "platform/profile_store.h"

namespace stashpad::qt {

// Carries notices the user has not seen over to the next start, as one profile string with a
// notice on each line. Adding turns line breaks into spaces and appends what is not there yet.
// Taking splits the string and then empties the stored value, so that a second call finds nothing.
void keepNotices(ProfileStore& profile, const std::vector<std::string>& texts) {
    if (texts.empty()) {
        return;
    }
    std::string kept = profile.readString(USER_PROFILE, NOTICES_GROUP, UNREAD_KEY).value_or("");
    for (std::string text : texts) {
        // One line each; the same text once.
        std::replace(text.begin(), text.end(), '\n', ' ');
        // Line breaks around both strings make this compare whole lines: with "disk full" kept,
        // "disk" is not found and gets its own line.
        if (("\n" + kept + "\n").find("\n" + text + "\n") != std::string::npos) {
            continue;
        }
        if (!kept.empty()) {
            kept.push_back('\n');
        }
        kept += text;
    }
    profile.writeString(USER_PROFILE, NOTICES_GROUP, UNREAD_KEY, kept);
}

std::vector<std::string> takeKeptNotices(ProfileStore& profile) {
    const std::string kept =
        profile.readString(USER_PROFILE, NOTICES_GROUP, UNREAD_KEY).value_or("");
    std::vector<std::string> texts;
    for (std::size_t start = 0; start < kept.size();) {
        std::size_t end = kept.find('\n', start);
        if (end == std::string::npos) {
            end = kept.size();
        }
        if (end > start) {
            texts.push_back(kept.substr(start, end - start));
        }
        start = end + 1;
    }
    if (!kept.empty()) {
        profile.writeString(USER_PROFILE, NOTICES_GROUP, UNREAD_KEY, "");
    }
    return texts;
}

}  // namespace stashpad::qt
