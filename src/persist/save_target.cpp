// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/save_target.h"

#include "persist/clip_file.h"

namespace stashpad {
namespace {

// How many files of its own an instance tries beside a clip file before it
// gives up: each one that holds clips it does not know is passed over.
constexpr int MAX_OWN_FILES = 99;

// True when a save may replace what is at `path`: nothing, or the file as
// this run last loaded or wrote it.
bool mayReplace(Files& files, const ClipFilesSeen& seen, const std::string& path) {
    const std::optional<FileStamp> now = files.fileStamp(path);
    if (!now) {
        return true;
    }
    const auto it = seen.seen.find(path);
    return it != seen.seen.end() && it->second == now;
}

std::string ownFileName(Files& files, int n) {
    std::string name = displayFileName(files);
    if (n > 1) {
        name.insert(name.size() - std::string_view(".INI").size(), "-" + std::to_string(n));
    }
    return name;
}

// Why the clips go to `path` instead of `kept`, for the user.
std::string whyAside(const ClipFilesSeen& seen, const std::string& kept, const std::string& path) {
    if (seen.seen.count(kept) != 0) {
        return "The clips were changed by another Stashpad; this one's were saved to " + path + ".";
    }
    return kept + " holds clips this Stashpad has not loaded; they are kept, and this one's were " +
           "saved to " + path + ".";
}

}  // namespace

std::string displayFileName(Files& files) {
    std::string display = files.displayName();
    for (char& c : display) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ':' || c == '.' || c == '-' || c == '_';
        if (!kept) {
            c = '_';
        }
    }
    if (display.empty() || display == "." || display == "..") {
        display = "_";
    }
    return "Stashpad-" + display + ".INI";
}

SaveTarget chooseSaveTarget(Files& files, ClipFilesSeen& seen, const std::string& directory) {
    // Once aside in a directory, the run stays aside there: the clip file
    // is another's, even when it later looks as this run knew it.
    const auto own = seen.aside.find(directory);
    std::string kept = directory + std::string(CLIP_FILE_NAME);
    if (own != seen.aside.end()) {
        if (mayReplace(files, seen, own->second)) {
            return {own->second, {}};
        }
        kept = own->second;
    } else if (mayReplace(files, seen, kept)) {
        return {kept, {}};
    }
    for (int n = 1; n <= MAX_OWN_FILES; ++n) {
        std::string path = directory + ownFileName(files, n);
        if (path != kept && mayReplace(files, seen, path)) {
            seen.aside[directory] = path;
            std::string told = whyAside(seen, kept, path);
            return {std::move(path), std::move(told)};
        }
    }
    return {{},
            "The clips were not saved: every file for them in " +
                (directory.empty() ? std::string("the current folder") : directory) +
                " holds clips this Stashpad has not loaded."};
}

void noteClipFileSeen(Files& files, ClipFilesSeen& seen, const std::string& path) {
    seen.seen[path] = files.fileStamp(path);
}

}  // namespace stashpad
