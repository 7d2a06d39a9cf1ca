// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/clip_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "clipboard/clipboard_link.h"
#include "clips/clips.h"
#include "persist/emergency_copy.h"
#include "persist/location_dialog.h"
#include "persist/save_target.h"

namespace stashpad {
namespace {

std::string positionKey(std::string_view kind, std::uint32_t position) {
    std::string key(kind);
    key += std::to_string(position);
    return key;
}

// The position p of a key "Text<p>" or "Name<p>", p written without leading
// zeros; 0 for any other key.
std::uint32_t keyPosition(std::string_view key) {
    for (std::string_view kind : {std::string_view("Text"), std::string_view("Name")}) {
        if (!key.starts_with(kind)) {
            continue;
        }
        const std::string_view digits = key.substr(kind.size());
        if (digits.empty() || digits[0] == '0') {
            return 0;
        }
        std::uint32_t position = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), position);
        return error == std::errc() && end == digits.data() + digits.size() ? position : 0;
    }
    return 0;
}

// "Number" as stored: four bytes, or nothing when it is missing or damaged.
std::optional<std::uint32_t> storedNumber(ProfileStore& profile, ProfileHandle file) {
    const std::optional<std::string> number = profile.readData(file, APP_NAME, KEY_NUMBER);
    if (!number || number->size() != sizeof(std::uint32_t)) {
        return std::nullopt;
    }
    std::uint32_t stored = 0;
    std::memcpy(&stored, number->data(), sizeof stored);
    return stored;
}

// How many clips to read from a damaged file: one that claims more clips
// than it holds keys for, or has lost "Number". The count never goes beyond
// the highest position that has a key, nor beyond the number of such keys,
// so that a hostile "Number" or key cannot make the list huge, and a lost
// "Number" does not drop the clips that are still there.
std::optional<std::uint32_t> clipsToRead(ProfileStore& profile, ProfileHandle file,
                                         std::optional<std::uint32_t> stored) {
    std::uint32_t highest = 0;
    std::uint32_t positionKeys = 0;
    for (const std::string& key : profile.keys(file, APP_NAME)) {
        if (const std::uint32_t position = keyPosition(key)) {
            highest = std::max(highest, position);
            ++positionKeys;
        }
    }
    const std::uint32_t limit = std::min(highest, positionKeys);
    if (stored) {
        return std::min(*stored, limit);
    }
    if (limit == 0) {
        return std::nullopt;
    }
    return limit;
}

// A clip's text or name from its stored value, read with one decode: absent
// when the key is, and when it holds no bytes at all (neither a string,
// which has its terminator, nor data); a text ends at its first NUL, as
// texts never hold one.
ClipText clipText(std::optional<std::string> stored) {
    if (!stored || stored->empty()) {
        return std::nullopt;
    }
    stored->resize(std::strlen(stored->c_str()));
    return stored;
}

ClipText readClipString(ProfileStore& profile, ProfileHandle file, const std::string& key) {
    return clipText(profile.readData(file, APP_NAME, key));
}

// Reads the clips from position `position` on while both keys of each are
// there, up to `count`; returns the position after the last one read. A
// sound file has both keys for every position up to "Number".
std::uint32_t readSoundClips(ProfileStore& profile, ProfileHandle file, MainState& state,
                             std::uint32_t position, std::uint32_t count) {
    for (; position <= count; ++position) {
        std::optional<std::string> text =
            profile.readData(file, APP_NAME, positionKey("Text", position));
        if (!text) {
            break;
        }
        std::optional<std::string> name =
            profile.readData(file, APP_NAME, positionKey("Name", position));
        if (!name) {
            break;
        }
        Clip& clip = appendEmptyClip(state);
        clip.text = clipText(std::move(text));
        clip.name = clipText(std::move(name));
    }
    return position;
}

std::string_view textOrEmpty(const ClipText& text) {
    return text ? std::string_view(*text) : std::string_view();
}

// The directory without its trailing '/': "" for the current directory.
std::string bareDirectory(const std::string& directory) {
    std::string bare = directory;
    if (bare.size() > 1 && bare.back() == '/') {
        bare.pop_back();
    }
    return bare;
}

// True, after telling why, when the save directory is one that others can
// change: a file planted there could block every save or redirect it.
bool refusesDirectory(MainWindow& window, const std::string& directory) {
    const std::string bare = bareDirectory(directory);
    if (bare.empty() || !window.platform.files.othersCanChange(bare)) {
        return false;
    }
    window.failureNotices.failed(window.platform.notifier, FailureKind::Save,
                                 NoticeUrgency::Critical, window.handle, othersCanChangeText(bare));
    return true;
}

// A note for the user that is not a failure: the clips went beside a file
// this run may not replace. Told through the failure notices for now, the
// one way the program has of telling the user a thing they must read.
void tellUser(MainWindow& window, const std::string& text) {
    window.failureNotices.failed(window.platform.notifier, FailureKind::Save, NoticeUrgency::Normal,
                                 window.handle, text);
}

}  // namespace

std::string resolveSaveDirectory(MainWindow& window, bool force) {
    Platform& platform = window.platform;
    std::string directory =
        platform.profile.readString(USER_PROFILE, APP_NAME, KEY_DIRECTORY).value_or(std::string());
    directory.resize(std::min(std::strlen(directory.c_str()), DIRECTORY_MAX));

    const std::string defaultDirectory = platform.files.defaultSaveDirectory();
    if (force || directory.empty()) {
        if (directory.empty()) {
            directory = defaultDirectory;
            platform.files.makePrivateDirectory(defaultDirectory);
        }
        runLocationDialog(window, directory);
        platform.profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, directory);
    } else if (directory == defaultDirectory && !platform.files.isDirectory(directory)) {
        // The default directory is the program's own: made again when missing.
        platform.files.makePrivateDirectory(directory);
    }
    if (!directory.empty() && directory.back() != '/') {
        directory.push_back('/');
    }
    return directory;
}

void readClipValues(ProfileStore& profile, ProfileHandle file, MainState& state) {
    // A sound file is read by its "Number" alone; only a file that lacks a
    // key on the way has all its keys looked at for the count.
    const std::optional<std::uint32_t> stored = storedNumber(profile, file);
    std::uint32_t p = stored ? readSoundClips(profile, file, state, 1, *stored) : 1;
    if (!stored || p <= *stored) {
        // The count is at least the positions read, each with both keys.
        const std::uint32_t count = clipsToRead(profile, file, stored).value_or(0);
        for (; p <= count; ++p) {
            Clip& clip = appendEmptyClip(state);
            clip.text = readClipString(profile, file, positionKey("Text", p));
            clip.name = readClipString(profile, file, positionKey("Name", p));
        }
    }
}

bool writeClipValues(ProfileStore& profile, ProfileHandle file, const MainState& state) {
    // Every write is attempted, whatever happened to the ones before.
    const std::uint32_t count = clipCount(state);
    bool ok = profile.writeData(file, APP_NAME, KEY_NUMBER,
                                std::string_view(reinterpret_cast<const char*>(&count), 4));
    for (std::uint32_t p = 1; p <= count; ++p) {
        const Clip& clip = state.clips[p - 1];
        ok = profile.writeString(file, APP_NAME, positionKey("Text", p), textOrEmpty(clip.text)) &&
             ok;
        ok = profile.writeString(file, APP_NAME, positionKey("Name", p), textOrEmpty(clip.name)) &&
             ok;
    }
    return ok;
}

bool saveClips(MainWindow& window, MainState& state) {
    ProfileStore& profile = window.platform.profile;
    Files& files = window.platform.files;
    FailureNotices& notices = window.failureNotices;
    const std::string directory = resolveSaveDirectory(window, false);
    // A directory the user chose that is not there yet is made, with its
    // parents, as the user's alone.
    const std::string bare = bareDirectory(directory);
    if (!bare.empty() && !files.isDirectory(bare) && !files.makePrivateDirectory(bare)) {
        window.saves.unsavedTo = directory + std::string(CLIP_FILE_NAME);
        notices.failed(window.platform.notifier, FailureKind::Save, NoticeUrgency::Critical,
                       window.handle,
                       describeFailure("Could not make the folder " + bare + " for the clips",
                                       files.lastError()));
        return false;
    }
    if (refusesDirectory(window, directory)) {
        window.saves.unsavedTo = directory + std::string(CLIP_FILE_NAME);
        return false;
    }
    // Another instance saving into this directory holds the lock from its
    // look at the files to its rename: without it both could find the clip
    // file as they knew it and both replace it, one after the other.
    const std::string lockPath = directory + std::string(CLIP_LOCK_FILE_NAME);
    std::unique_ptr<FileLock> lock = files.lockFile(lockPath, CLIP_LOCK_WAIT);
    if (!lock) {
        // Not beside either: which file is free to take is what the lock
        // decides.
        const auto own = window.saves.clipFiles.aside.find(directory);
        window.saves.unsavedTo = own != window.saves.clipFiles.aside.end()
                                     ? own->second
                                     : directory + std::string(CLIP_FILE_NAME);
        const std::string what = "Could not save the clips to " + window.saves.unsavedTo;
        const int error = files.lastError();
        notices.failed(
            window.platform.notifier, FailureKind::Save, NoticeUrgency::Critical, window.handle,
            error == EWOULDBLOCK ? what + ": another program kept " + lockPath + " locked for " +
                                       std::to_string(CLIP_LOCK_WAIT.count() / 1000) + " seconds."
                                 : describeFailure(what + " (locking " + lockPath + ")", error));
        return false;
    }
    // A clip file this run did not load or write keeps its clips: this
    // run's go to a file of its own beside it.
    const SaveTarget target = chooseSaveTarget(files, window.saves.clipFiles, directory);
    if (target.path.empty()) {
        window.saves.unsavedTo = directory + std::string(CLIP_FILE_NAME);
        notices.failed(window.platform.notifier, FailureKind::Save, NoticeUrgency::Critical,
                       window.handle, target.told);
        return false;
    }
    const std::string& path = target.path;
    const ProfileHandle file = profile.openPrivateProfile(path);
    int error = 0;
    bool ok = false;
    if (file == NO_PROFILE) {
        error = profile.lastError();
    } else {
        ok = writeClipValues(profile, file, state);
        if (!profile.closePrivateProfile(file)) {
            ok = false;
            error = profile.lastError();
        } else {
            noteClipFileSeen(files, window.saves.clipFiles, path);
        }
    }
    lock.reset();
    // Every trigger tells a failure in words too: the beep alone goes unheard
    // on most desktops, and the nightly save makes none.
    if (ok) {
        window.saves.unsavedTo.clear();
        dropEmergencyCopy(window);
        if (!target.told.empty()) {
            tellUser(window, target.told);
        } else {
            notices.succeeded(FailureKind::Save);
        }
    } else {
        window.saves.unsavedTo = path;
        if (!target.told.empty()) {
            // Nothing went aside yet: the next save chooses, and tells, again.
            window.saves.clipFiles.aside.erase(directory);
        }
        notices.failed(window.platform.notifier, FailureKind::Save, NoticeUrgency::Critical,
                       window.handle,
                       describeFailure("Could not save the clips to " + path, error));
    }
    return ok;
}

bool loadClips(MainWindow& window, MainState& state) {
    ProfileStore& profile = window.platform.profile;
    const std::string directory = resolveSaveDirectory(window, false);
    // A file in a directory others can change may be theirs: not read.
    const bool refused = refusesDirectory(window, directory);
    const std::string path = directory + std::string(CLIP_FILE_NAME);
    // Held from the read to the file's stamp: a save of another instance in
    // between would make this run take that one's file for the one it read,
    // and replace it.
    Files& files = window.platform.files;
    const std::unique_ptr<FileLock> lock =
        refused ? nullptr
                : files.lockFile(directory + std::string(CLIP_LOCK_FILE_NAME), CLIP_LOCK_WAIT);
    const ProfileHandle file = refused ? NO_PROFILE : profile.openPrivateProfile(path);
    const std::size_t before = state.clips.size();
    if (file != NO_PROFILE) {
        readClipValues(profile, file, state);
        profile.closePrivateProfile(file);
    }
    if (lock) {
        // Without the lock the file read may not be the one there now: the
        // run's saves go beside it rather than replace it.
        noteClipFileSeen(files, window.saves.clipFiles, path);
    }
    const std::size_t read = state.clips.size() - before;
    // Room for the clips that top the list up, and for the one start-up adds.
    state.clips.reserve(before + std::max<std::size_t>(read, PERMANENT_CLIP_COUNT) + 1);
    for (std::size_t i = read; i < PERMANENT_CLIP_COUNT; ++i) {
        appendEmptyClip(state);
    }
    return read > 0;
}

void mergeStartupClipboard(MainWindow& window, MainState& state, bool loaded) {
    state.settings.mode = static_cast<std::uint8_t>(CaptureMode::Fixed);
    if (loaded) {
        appendEmptyClip(state);
        state.activeIndex = clipCount(state) - 1;
    }
    becomeClipboardViewer(window);
    if (!loaded) {
        return;
    }
    if (isEmptyClip(activeClip(state))) {
        deleteActiveClip(state);
        state.activeIndex = 0;
        return;
    }
    const std::string& captured = *activeClip(state).text;
    for (std::uint32_t i = 0; i < state.activeIndex; ++i) {
        if (state.clips[i].text && *state.clips[i].text == captured) {
            deleteActiveClip(state);
            state.activeIndex = i;
            return;
        }
    }
}

void onNightlyTick(MainWindow& window) {
    const LocalTime now = window.platform.clock.localTime();
    if (now.hour == 1 && now.minute == 0 && window.state->settings.saveNightly != 0) {
        saveClips(window, *window.state);  // no sound either way
    }
}

}  // namespace stashpad
