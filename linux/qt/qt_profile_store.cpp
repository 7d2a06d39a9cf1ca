#include "qt/qt_profile_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include "posix/home_directory.h"
#include "posix/linux_files.h"

namespace stashpad::qt {
namespace {

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString settingsKey(std::string_view app, std::string_view key) {
    return toQString(app) + QLatin1Char('/') + toQString(key);
}

std::string toStd(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileId{st.st_dev, st.st_ino};
}

// Creates an empty file readable by the user alone when none exists, so that
// the file that replaces it keeps that mode. True when this call created it.
bool createPrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// While it lives, every file the process makes is readable by the user
// alone: QSettings makes its lock file (and a file it writes for the first
// time) with the usual mode, which a kill during the write would leave behind.
// The mask is the process's, so it is held for one write only.
class PrivateFileMode {
public:
    PrivateFileMode() : previous_(::umask(077)) {}
    ~PrivateFileMode() { ::umask(previous_); }
    PrivateFileMode(const PrivateFileMode&) = delete;
    PrivateFileMode& operator=(const PrivateFileMode&) = delete;

private:
    mode_t previous_;
};

std::string parentDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Why `path` cannot be a private profile, as an errno value; 0 when it can:
// its directory exists and it is missing or a readable file.
int privateProfileError(const std::string& path) {
    struct stat st {};
    if (::stat(parentDirectory(path).c_str(), &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // a device or a FIFO is no profile
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

// QSettings writes its changes by itself at the end of a turn of the event
// loop, the way it likes (a new file with the usual mode); the store writes
// its files itself, and the user-wide profile once per turn.
class NoAutomaticWrites : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return event->type() == QEvent::UpdateRequest || QObject::eventFilter(watched, event);
    }
};

}  // namespace

struct QtProfileStore::Profile {
    std::string path;
    std::unique_ptr<QSettings> settings;
    bool dirty = false;
    // The last value read, kept for the read that follows a size query.
    QString cachedKey;
    std::optional<Stored> cached;
};

QtProfileStore::QtProfileStore(std::string userProfilePath)
    : user_(std::make_unique<Profile>()), flushLater_(std::make_unique<NoAutomaticWrites>()) {
    user_->path = std::move(userProfilePath);
    user_->settings = std::make_unique<QSettings>(toQString(user_->path), QSettings::IniFormat);
    user_->settings->installEventFilter(flushLater_.get());
}

QtProfileStore::~QtProfileStore() {
    flush(*user_);
    // QSettings tries once more on its way out when a write failed.
    const PrivateFileMode privateMode;
    private_.clear();
    user_.reset();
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
    profile->settings = std::make_unique<QSettings>(toQString(path), QSettings::IniFormat);
    if (profile->settings->status() == QSettings::AccessError) {
        lastError_ = EACCES;
        return NO_PROFILE;
    }
    profile->settings->installEventFilter(flushLater_.get());
    const ProfileHandle handle = nextHandle_++;
    private_[handle] = std::move(profile);
    return handle;
}

bool QtProfileStore::flush(Profile& profile) {
    if (!profile.dirty) {
        return true;
    }
    // QSettings keeps a damaged file's FormatError for good, so success is
    // read off the file itself: a written file is a new one in the old place.
    if (&profile == user_.get()) {
        posix::LinuxFiles().makePrivateDirectory(parentDirectory(profile.path));
    }
    const PrivateFileMode privateMode;
    const std::optional<FileId> before = fileId(profile.path);
    const bool created = !before && createPrivateFile(profile.path);
    // QSettings keeps the reason of a failure to itself; the system's error
    // code of the call that failed is the last one set.
    int error = before || created ? 0 : errno;
    const std::optional<FileId> placeholder = created ? fileId(profile.path) : before;
    errno = 0;
    profile.settings->sync();
    if (error == 0) {
        error = errno;
    }
    const std::optional<FileId> after = fileId(profile.path);
    const bool replaced = after && (!placeholder || !(*after == *placeholder));
    const bool ok = replaced && profile.settings->status() != QSettings::AccessError;
    if (!ok && created && after && placeholder && *after == *placeholder) {
        ::unlink(profile.path.c_str());  // no empty file left behind
    }
    if (!ok && &profile != user_.get()) {
        lastError_ = error != 0 ? error : EIO;
    }
    profile.dirty = !ok;
    return ok;
}

bool QtProfileStore::closePrivateProfile(ProfileHandle handle) {
    auto it = private_.find(handle);
    if (it == private_.end()) {
        return false;
    }
    const bool ok = flush(*it->second);
    private_.erase(it);
    return ok;
}

std::optional<QtProfileStore::Stored> QtProfileStore::read(ProfileHandle handle,
                                                           std::string_view app,
                                                           std::string_view key) {
    Profile* profile = find(handle);
    if (!profile) {
        return std::nullopt;
    }
    const QString name = settingsKey(app, key);
    if (profile->cached && profile->cachedKey == name) {
        return profile->cached;
    }
    const QVariant value = profile->settings->value(name);
    std::optional<Stored> stored;
    if (!value.isValid()) {
        stored = std::nullopt;
    } else if (value.typeId() == QMetaType::QByteArray) {
        // Data values, and strings that are not valid UTF-8 (stored with their
        // terminator).
        stored = Stored{toStd(value.toByteArray()), false};
    } else if (value.typeId() == QMetaType::QStringList) {
        // Only a file edited by hand holds a list: read it as the text it was.
        stored = Stored{toStd(value.toStringList().join(QStringLiteral(", ")).toUtf8()), true};
    } else {
        stored = Stored{toStd(value.toString().toUtf8()), true};
    }
    profile->cachedKey = name;
    profile->cached = stored;
    return stored;
}

std::optional<std::size_t> QtProfileStore::queryValueSize(ProfileHandle profile,
                                                          std::string_view app,
                                                          std::string_view key) {
    const std::optional<Stored> stored = read(profile, app, key);
    if (!stored) {
        return std::nullopt;
    }
    return stored->bytes.size() + (stored->isString ? 1 : 0);
}

std::optional<std::string> QtProfileStore::readString(ProfileHandle profile, std::string_view app,
                                                      std::string_view key) {
    std::optional<Stored> stored = read(profile, app, key);
    if (!stored) {
        return std::nullopt;
    }
    std::string& bytes = stored->bytes;
    bytes.resize(std::strlen(bytes.c_str()));
    return std::move(bytes);
}

std::optional<std::string> QtProfileStore::readData(ProfileHandle profile, std::string_view app,
                                                    std::string_view key) {
    std::optional<Stored> stored = read(profile, app, key);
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
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // A string is stored as readable text when it reads back the same: valid
    // UTF-8 that does not begin with a byte order mark, which decoding would
    // drop. In the clip file only texts with letters beyond ASCII are: the
    // others are stored as bytes with their terminator, which QSettings
    // writes several times faster and which stay readable for ASCII.
    const bool userProfile = handle == USER_PROFILE;
    const bool readableText = isString && (userProfile || !isAscii(view)) && view.isValidUtf8() &&
                              !view.startsWith("\xEF\xBB\xBF");
    QVariant value;
    if (readableText) {
        value = toQString(bytes);
    } else if (isString) {
        QByteArray withTerminator;
        withTerminator.reserve(view.size() + 1);
        withTerminator.append(view);
        withTerminator.append('\0');
        value = withTerminator;
    } else {
        value = view.toByteArray();
    }
    const QString name = settingsKey(app, key);
    const QVariant stored = profile->settings->value(name);
    if (stored.typeId() == value.typeId() && stored == value) {
        return true;  // the profile holds it already
    }
    profile->settings->setValue(name, value);
    profile->dirty = true;
    if (profile->cachedKey == name) {
        profile->cached.reset();
        profile->cachedKey.clear();
    }
    // The user-wide profile reaches its file at the end of the turn; private
    // profiles when they are closed.
    return handle == USER_PROFILE ? flushUserProfileLater() : true;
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
    std::vector<std::string> out;
    Profile* profile = find(handle);
    if (!profile) {
        return out;
    }
    profile->settings->beginGroup(toQString(app));
    const QStringList names = profile->settings->childKeys();
    profile->settings->endGroup();
    out.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) {
        out.push_back(toStd(name.toUtf8()));
    }
    return out;
}

std::string defaultUserProfilePath() {
    const std::string config = posix::xdgBaseDirectory("XDG_CONFIG_HOME", "/.config");
    return config.empty() ? std::string() : config + "/stashpad/stashpad.conf";
}

}  // namespace stashpad::qt
