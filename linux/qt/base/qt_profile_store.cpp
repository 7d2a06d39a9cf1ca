// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/base/qt_profile_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include "posix/home_directory.h"
#include "posix/linux_files.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace stashpad::qt {
namespace {

using posix::IniFile;
using posix::IniFileUpdate;
using posix::IniValue;
using posix::IniValueRef;

std::string settingsKey(std::string_view app, std::string_view key) {
    std::string name;
    name.reserve(app.size() + 1 + key.size());
    name.append(app).append(1, '/').append(key);
    return name;
}

std::string parentDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why `path` cannot be a private profile, as an errno value; 0 when it can:
// its directory exists and it is missing, a readable file or a symlink (which
// is not read, and which a save replaces).
int privateProfileError(const std::string& path) {
    struct stat st {};
    if (::stat(parentDirectory(path).c_str(), &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (S_ISLNK(st.st_mode)) {
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // a device or a FIFO is no profile
    }
    return ::access(path.c_str(), R_OK) == 0 ? 0 : errno;
}

// The file at `path` as the store reads it: empty when it is missing or a
// symlink, or when it cannot be read (`error`).
IniFile readProfileFile(const std::string& path, int& error) {
    IniFile file;
    bool refused = false;
    error = posix::readPrivateFile(path, file, refused);
    return file;
}

}  // namespace

struct QtProfileStore::Profile {
    std::string path;
    IniFile file;
    // A private profile's new version, written while its values are.
    std::unique_ptr<IniFileUpdate> update;
    // The user-wide profile: the keys written since the file was read,
    // which its write lays over what the file holds by then.
    std::set<std::string> changed;
    bool dirty = false;

    // What is read goes by the values written so far.
    const IniFile& current() {
        if (update) {
            update->holdValues();
        }
        return file;
    }
};

QtProfileStore::QtProfileStore(std::string userProfilePath)
    : user_(std::make_unique<Profile>()), flushLater_(std::make_unique<QObject>()) {
    user_->path = std::move(userProfilePath);
    int error = 0;
    user_->file = readProfileFile(user_->path, error);
}

QtProfileStore::~QtProfileStore() {
    flush(*user_);
}

bool QtProfileStore::flushUserProfile() {
    return flush(*user_);
}

bool QtProfileStore::flushUserProfileLater() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        return flush(*user_);
    }
    if (!flushQueued_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(
            flushLater_.get(),
            [this] {
                flushQueued_ = false;
                flush(*user_);
            },
            Qt::QueuedConnection);
    }
    return true;
}

QtProfileStore::Profile* QtProfileStore::find(ProfileHandle profile) {
    if (profile == USER_PROFILE) {
        return user_.get();
    }
    auto it = private_.find(profile);
    return it == private_.end() ? nullptr : it->second.get();
}

ProfileHandle QtProfileStore::openPrivateProfile(const std::string& path) {
    if (const int error = privateProfileError(path)) {
        lastError_ = error;
        return NO_PROFILE;
    }
    auto profile = std::make_unique<Profile>();
    profile->path = path;
    int error = 0;
    profile->file = readProfileFile(path, error);
    if (error != 0) {
        lastError_ = error;
        return NO_PROFILE;
    }
    profile->update = std::make_unique<IniFileUpdate>(path, profile->file);
    const ProfileHandle handle = nextHandle_++;
    private_[handle] = std::move(profile);
    return handle;
}

bool QtProfileStore::flush(Profile& profile) {
    if (!profile.dirty) {
        return true;
    }
    posix::LinuxFiles().makePrivateDirectory(parentDirectory(profile.path));
    // Another instance may have written the file since: its keys stay.
    int readError = 0;
    IniFile merged = readProfileFile(profile.path, readError);
    for (const std::string& key : profile.changed) {
        if (std::optional<IniValue> value = profile.file.value(key)) {
            merged.set(key, std::move(*value));
        }
    }
    profile.file = std::move(merged);
    const int error = posix::replaceWithIniFile(profile.path, profile.file);
    profile.dirty = error != 0;
    if (error == 0) {
        profile.changed.clear();
    }
    return error == 0;
}

bool QtProfileStore::closePrivateProfile(ProfileHandle handle) {
    auto it = private_.find(handle);
    if (it == private_.end()) {
        return false;
    }
    const int error = it->second->update->commit();
    if (error != 0) {
        lastError_ = error;
    }
    private_.erase(it);
    return error == 0;
}

std::optional<IniValue> QtProfileStore::read(ProfileHandle handle, std::string_view app,
                                             std::string_view key) {
    Profile* profile = find(handle);
    if (!profile) {
        return std::nullopt;
    }
    return profile->current().value(settingsKey(app, key));
}

std::optional<std::size_t> QtProfileStore::queryValueSize(ProfileHandle handle,
                                                          std::string_view app,
                                                          std::string_view key) {
    Profile* profile = find(handle);
    if (!profile) {
        return std::nullopt;
    }
    std::size_t size = 0;
    const std::optional<IniValue> kind =
        profile->current().kindAndSize(settingsKey(app, key), size);
    if (!kind) {
        return std::nullopt;
    }
    return size + (kind->isString ? 1 : 0);
}

std::optional<std::string> QtProfileStore::readString(ProfileHandle profile, std::string_view app,
                                                      std::string_view key) {
    std::optional<IniValue> stored = read(profile, app, key);
    if (!stored) {
        return std::nullopt;
    }
    std::string& bytes = stored->bytes;
    bytes.resize(std::strlen(bytes.c_str()));
    return std::move(bytes);
}

std::optional<std::string> QtProfileStore::readData(ProfileHandle profile, std::string_view app,
                                                    std::string_view key) {
    std::optional<IniValue> stored = read(profile, app, key);
    if (!stored) {
        return std::nullopt;
    }
    if (stored->isString) {
        stored->bytes.push_back('\0');
    }
    return std::move(stored->bytes);
}

bool QtProfileStore::write(ProfileHandle handle, std::string_view app, std::string_view key,
                           std::string_view bytes, bool isString) {
    Profile* profile = find(handle);
    if (!profile) {
        return false;
    }
    // A string is stored as readable text when it reads back the same: valid
    // UTF-8 that does not begin with a byte order mark, which a reader could
    // drop. In the clip file only texts with letters beyond ASCII are: the
    // others are stored as bytes with their terminator, which stay readable
    // for ASCII.
    const bool userProfile = handle == USER_PROFILE;
    const bool readableText = isString && (userProfile || !isAscii(bytes)) &&
                              !bytes.starts_with("\xEF\xBB\xBF") && isValidUtf8(bytes);
    const IniValueRef value{bytes, readableText, isString && !readableText};
    std::string name = settingsKey(app, key);
    if (profile->update) {
        // A private profile: the value goes into its new file as it comes,
        // which reaches the name when the profile is closed.
        profile->update->set(name, value);
        return true;
    }
    if (profile->file.holds(name, value)) {
        return true;  // the profile holds it already
    }
    profile->file.set(name, value.copy());
    profile->changed.insert(std::move(name));
    profile->dirty = true;
    // The user-wide profile reaches its file at the end of the turn.
    return flushUserProfileLater();
}

bool QtProfileStore::writeString(ProfileHandle profile, std::string_view app, std::string_view key,
                                 std::string_view text) {
    return write(profile, app, key, text, true);
}

bool QtProfileStore::writeData(ProfileHandle profile, std::string_view app, std::string_view key,
                               std::string_view bytes) {
    return write(profile, app, key, bytes, false);
}

std::vector<std::string> QtProfileStore::keys(ProfileHandle handle, std::string_view app) {
    Profile* profile = find(handle);
    return profile ? profile->current().keys(app) : std::vector<std::string>();
}

std::string defaultUserProfilePath() {
    const std::string config = posix::xdgBaseDirectory("XDG_CONFIG_HOME", "/.config");
    return config.empty() ? std::string() : config + "/stashpad/stashpad.conf";
}

}  // namespace stashpad::qt
