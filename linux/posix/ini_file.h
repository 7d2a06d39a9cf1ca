#pragma once

// The INI files of the profile store, read and written the way QSettings'
// IniFormat does for the values Stashpad stores: strings and byte arrays.
// Group and key names are percent-encoded, byte arrays are written as
// @ByteArray(...) with backslash escapes, strings as UTF-8 text. A value of
// any other kind (@Variant(...), @Rect(...), ...) reads as absent: nothing in
// a file ever reaches a loader of serialised objects. Plain C++, no Qt.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stashpad::posix {

// A decoded value: the bytes of a string (isString) or of a byte array.
struct IniValue {
    std::string bytes;
    bool isString = false;
    bool operator==(const IniValue&) const = default;
};

class IniFile {
public:
    IniFile() = default;
    // Takes the file's bytes; values are decoded when they are asked for.
    explicit IniFile(std::string text);

    // `key` is "group/name", as QSettings names it.
    std::optional<IniValue> value(std::string_view key) const;
    // The decoded value's byte count and kind, without building it.
    std::optional<IniValue> kindAndSize(std::string_view key, std::size_t& size) const;
    // True when the file holds this value already, as `value` would give it.
    bool holds(std::string_view key, const IniValue& value) const;
    void set(std::string_view key, IniValue value);
    // The names directly in `group`.
    std::vector<std::string> keys(std::string_view group) const;

    // Streams the file out, as QSettings lays it out. False when a write
    // failed (errno tells why).
    bool writeTo(int fd) const;

private:
    struct Entry {
        std::string key;
        std::string_view raw;           // the escaped text in text_, or
        std::optional<IniValue> value;  // a value set since
        // The raw text's kind and decoded size, once told.
        mutable int kind = -1;
        mutable std::size_t textSize = 0;
    };
    std::string text_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Reads the file at `path` into `out`. A symlink at that name, a FIFO or a
// device is not read: `refused` is set and `out` stays empty. A missing file
// reads as empty. Returns 0 or the errno value of the failure.
int readPrivateFile(const std::string& path, std::string& out, bool& refused);

// Replaces `path` by `file`: a new file of mode 0600 with an unpredictable
// name in the same directory, synced and renamed over the name. A symlink at
// the name is replaced itself, never written through. Returns 0 or the errno
// value of the failure, in which case the old file is as it was.
int replaceWithIniFile(const std::string& path, const IniFile& file);

}  // namespace stashpad::posix
