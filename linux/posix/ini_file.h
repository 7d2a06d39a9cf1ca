// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The INI files of the profile store, read and written the way QSettings'
// IniFormat does for the values Stashpad stores: strings and byte arrays.
// Group and key names are percent-encoded, byte arrays are written as
// @ByteArray(...) with backslash escapes, strings as UTF-8 text. A value of
// any other kind (@Variant(...), @Rect(...), ...) reads as absent: nothing in
// a file ever reaches a loader of serialised objects. Plain C++, no Qt.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stashpad::posix {

// A decoded value: the bytes of a string (isString) or of a byte array.
struct IniValue {
    std::string bytes;
    bool isString = false;
    bool operator==(const IniValue&) const = default;
};

// A value to store, in bytes the caller keeps: `bytes`, followed by a NUL
// when `terminated`, so that a text and its terminator need no copy. A
// string is valid UTF-8, as it must be to read back byte for byte.
struct IniValueRef {
    std::string_view bytes;
    bool isString = false;
    bool terminated = false;
    IniValue copy() const;
};

class IniFile {
public:
    IniFile();
    // Takes the file's bytes; values are decoded when they are asked for.
    explicit IniFile(std::string text);
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;
    ~IniFile();

    // `key` is "group/name", as QSettings names it.
    std::optional<IniValue> value(std::string_view key) const;
    // The decoded value's byte count and kind, without building it.
    std::optional<IniValue> kindAndSize(std::string_view key, std::size_t& size) const;
    // True when the file holds this value already, as `value` would give it.
    bool holds(std::string_view key, const IniValueRef& value) const;
    void set(std::string_view key, IniValue value);
    // The names directly in `group`.
    std::vector<std::string> keys(std::string_view group) const;

    // Streams the file out, as QSettings lays it out. False when a write
    // failed (errno tells why).
    bool writeTo(int fd) const;

    // Reads the file open at `fd`, which the IniFile then owns: a small
    // one whole, a larger one a piece at a time, keeping the descriptor to
    // read each value from when it is asked for, so that the file's text is
    // never all in memory. Returns 0 or the errno value of a failed read.
    int read(int fd);

private:
    friend class IniFileUpdate;
    struct Layout;
    class Source;
    class TextReader;
    struct Entry {
        std::string_view key;  // in keyBlocks_
        std::size_t hash = 0;
        // The escaped text: in the file, or in heldTexts_[heldText - 1].
        std::uint64_t rawStart = 0;
        std::size_t rawSize = 0;
        std::size_t heldText = 0;
        std::unique_ptr<IniValue> value;  // or a value set since
    };
    const Entry* find(std::string_view key) const;

    Entry& add(std::string_view key);
    std::string_view storeKey(std::string_view key);
    void growIndex(std::size_t entries);
    void parse(TextReader& text, std::uint64_t size);
    Layout layout() const;
    // The escaped text of an entry read from the file, or nothing when the
    // file no longer holds it.
    std::optional<std::string_view> rawText(const Entry& entry) const;
    // Decodes an entry's escaped text into `text`, compares it with
    // `expected`, or only counts it. False when it gives no value, or when
    // the file no longer holds it.
    bool decodeEntry(const Entry& entry, std::string* text, const IniValueRef* expected,
                     bool& isString, std::size_t& size, bool& same) const;

    std::unique_ptr<Source> source_;
    std::vector<std::string> heldTexts_;  // the text of updates read back
    std::vector<Entry> entries_;
    // The keys' bytes, in blocks that never move, and the entries by key:
    // open addressing, each slot an entry's place + 1, or 0 when free.
    std::vector<std::unique_ptr<char[]>> keyBlocks_;
    std::size_t keyBlockFree_ = 0;
    std::vector<std::size_t> slots_;
    mutable std::size_t nextGuess_ = 0;  // the entry after the last one found
};

// A new version of an INI file, written out while its values are set. When
// the changes come in the order in which the file lays its keys out, as they
// do for a file written in the order of the same sets, each changed value
// goes straight into a new file beside the old one and none is held in
// memory. A change that comes out of that order (or a read of what was set)
// brings the text written so far back into the IniFile, which holds the
// rest as IniFile::set does. The file comes out the same either way.
// commit() replaces the file as replaceWithIniFile does, and ends the
// update; nothing is written when nothing changed.
class IniFileUpdate {
public:
    // `file` is what `path` held; it must stay while the update lasts.
    IniFileUpdate(std::string path, IniFile& file);
    ~IniFileUpdate();  // an update not committed leaves the old file
    IniFileUpdate(const IniFileUpdate&) = delete;
    IniFileUpdate& operator=(const IniFileUpdate&) = delete;

    // Sets `key` unless the file holds that value already: false then.
    bool set(std::string_view key, const IniValueRef& value);
    // Makes the IniFile hold every value set so far, for reading it again.
    void holdValues();
    // Replaces the file when something changed. Returns 0 or the errno
    // value of the failure, in which case the old file is as it was.
    int commit();

private:
    struct Stream;

    std::string path_;
    IniFile& file_;
    std::unique_ptr<Stream> stream_;
    bool changed_ = false;
    bool holding_ = false;  // values are held in file_, none streamed
    int error_ = 0;
};

// Reads the file at `path` into `out` (IniFile::read). A symlink at that
// name, a FIFO or a device is not read: `refused` is set and `out` stays
// empty. A missing file reads as empty. Returns 0 or the errno value of the
// failure.
int readPrivateFile(const std::string& path, IniFile& out, bool& refused);

// Replaces `path` by `file`: a new file of mode 0600 with an unpredictable
// name in the same directory, synced and renamed over the name. A symlink at
// the name is replaced itself, never written through. Returns 0 or the errno
// value of the failure, in which case the old file is as it was.
int replaceWithIniFile(const std::string& path, const IniFile& file);

}  // namespace stashpad::posix
