// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/profile_store.h"
#include "posix/ini_file.h"

class QObject;

namespace stashpad::qt {

// The profile store on INI files as QSettings' IniFormat writes them, read
// and written by the program's own reader (posix/ini_file.h), so that no value
// in a file reaches a loader of serialised objects. Every value reads back
// byte for byte: data values are stored as byte arrays, strings as readable
// text when they are UTF-8 (in the clip file only those with letters beyond
// ASCII), else as byte arrays that carry their terminator. Files are private
// to the user (mode 0600, whatever they were) and replaced atomically: a new
// file with an unpredictable name is written, synced and renamed over the old
// one, so a symlink at the name is replaced, never written through; a symlink
// is not read either. No lock is taken, so no file another user plants can
// hold a save up. A value written again unchanged does not count as a change,
// and a profile without changes is not written. A private profile's changed
// values go into its new file as they are written, without a copy, when
// they come in the file's order (posix::IniFileUpdate).
//
// The user-wide profile is written once for all the writes of one turn of the
// event loop (at once when there is no event loop), and at the latest by
// flushUserProfile() or the destructor.
class QtProfileStore : public ProfileStore {
public:
    // `userProfilePath`: the user-wide profile, created on its first write.
    explicit QtProfileStore(std::string userProfilePath);
    // Writes what is still pending.
    ~QtProfileStore() override;

    // Writes the user-wide profile's pending changes now. False when that
    // failed.
    bool flushUserProfile();

    ProfileHandle openPrivateProfile(const std::string& path) override;
    bool closePrivateProfile(ProfileHandle profile) override;
    std::optional<std::size_t> queryValueSize(ProfileHandle profile, std::string_view app,
                                              std::string_view key) override;
    std::optional<std::string> readString(ProfileHandle profile, std::string_view app,
                                          std::string_view key) override;
    bool writeString(ProfileHandle profile, std::string_view app, std::string_view key,
                     std::string_view text) override;
    std::optional<std::string> readData(ProfileHandle profile, std::string_view app,
                                        std::string_view key) override;
    bool writeData(ProfileHandle profile, std::string_view app, std::string_view key,
                   std::string_view bytes) override;
    std::vector<std::string> keys(ProfileHandle profile, std::string_view app) override;
    int lastError() const override { return lastError_; }

private:
    struct Profile;

    Profile* find(ProfileHandle profile);
    std::optional<posix::IniValue> read(ProfileHandle profile, std::string_view app,
                                        std::string_view key);
    bool write(ProfileHandle profile, std::string_view app, std::string_view key,
               std::string_view bytes, bool isString);
    bool flush(Profile& user);     // the user-wide profile's pending changes
    bool flushUserProfileLater();  // true when queued, else the write's result

    std::unique_ptr<Profile> user_;
    std::map<ProfileHandle, std::unique_ptr<Profile>> private_;
    ProfileHandle nextHandle_ = USER_PROFILE + 1;
    int lastError_ = 0;
    bool flushQueued_ = false;
    // Carries the user-wide profile's write at the end of the turn; going away
    // with the store, it takes a write still queued with it.
    std::unique_ptr<QObject> flushLater_;
};

// $XDG_CONFIG_HOME/stashpad/stashpad.conf, or ~/.config/stashpad/stashpad.conf.
std::string defaultUserProfilePath();

}  // namespace stashpad::qt
