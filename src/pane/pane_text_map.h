// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pane's text is bytes; its edit control holds UTF-16 characters. This
// unit maps one onto the other without Qt: how bytes read as characters, where
// a character of the control came from, and which bytes an edited control
// text gives back. Bytes the user did not change come back as they were, even
// where they are not UTF-8 or where the control stores them differently (a
// lone CR, a lone LF, U+2029).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace stashpad {

// One step through a text: a character, a line break (CR LF, LF or a lone
// CR) or a single byte that is not part of valid UTF-8.
struct TextGroup {
    enum class Kind : std::uint8_t { Char, Break, Invalid };
    std::size_t end;     // the byte after the group
    char32_t codePoint;  // the character; '\n' for a break, U+FFFD for an invalid byte
    Kind kind;
};

// The group that begins at `position` (< bytes.size()). UTF-8 is read
// strictly: overlong forms, surrogates and values past U+10FFFF are invalid,
// one byte at a time.
TextGroup readGroup(std::string_view bytes, std::size_t position);

// The start of the group that holds the byte at `position` (<= size).
std::size_t groupStart(std::string_view bytes, std::size_t position);

// The edit control's characters for a group: a break becomes U+2029, the
// control's own paragraph end (it makes one of U+2029, U+FDD0 and U+FDD1 as
// well); an invalid byte becomes U+FFFD.
char32_t controlChar(const TextGroup& group);
std::u16string controlUnits(std::string_view bytes);

// The bytes for characters typed into the control: U+2029 becomes CR LF, a
// UTF-16 unit without its pair becomes U+FFFD, the rest UTF-8.
std::string encodeUnits(std::u16string_view units);

// A text of bytes as the control's characters: the map between positions in
// either, kept as a mark every few hundred characters.
class UnitMap {
public:
    explicit UnitMap(std::shared_ptr<const std::string> bytes);

    // Reads on from the last byte read up to `byteEnd` (moved on to a group
    // boundary) and appends the characters; returns the byte reached. The map
    // covers what has been read.
    std::size_t readTo(std::size_t byteEnd, std::u16string* out = nullptr);
    void readAll() { readTo(bytes_->size()); }
    std::size_t bytesRead() const { return read_; }
    bool complete() const { return read_ == bytes_->size(); }

    const std::string& bytes() const { return *bytes_; }
    const std::shared_ptr<const std::string>& shared() const { return bytes_; }
    std::size_t unitCount() const { return units_; }
    // Both round down to the start of a group (a pair of units, a CR LF).
    std::size_t byteOffset(std::size_t unit) const;
    std::size_t unitOffset(std::size_t byte) const;
    std::u16string units(std::size_t unit, std::size_t count) const;

private:
    struct Mark {
        std::size_t unit;
        std::size_t byte;
    };
    static constexpr std::size_t MARK_EVERY = 512;  // groups

    const Mark& markForUnit(std::size_t unit) const;
    const Mark& markForByte(std::size_t byte) const;

    std::shared_ptr<const std::string> bytes_;
    std::vector<Mark> marks_;
    std::size_t read_ = 0;
    std::size_t units_ = 0;
    std::size_t groupsSinceMark_ = 0;
};

// The control's text after editing, as bytes with CR LF breaks, and the map
// between its positions in characters and in bytes.
class ExportedText {
public:
    const std::string& bytes() const { return bytes_; }
    // Hands the bytes over; the text is empty afterwards.
    std::string takeBytes();
    std::size_t unitCount() const { return units_; }
    // A position in the control in bytes, and back; inside a group both
    // round down to its start.
    std::size_t bytePosition(std::size_t unit) const;
    std::size_t unitPosition(std::size_t byte) const;

private:
    friend class PaneTextMap;
    struct Span {
        std::size_t unit;
        std::size_t units;
        std::size_t byte;
        std::size_t bytes;
        std::shared_ptr<const UnitMap> source;  // null: encoded afresh
        std::size_t sourceUnit;
    };
    void add(Span span, std::string_view bytes);
    const Span* spanForUnit(std::size_t unit) const;
    const Span* spanForByte(std::size_t byte) const;

    std::string bytes_;
    std::vector<Span> spans_;
    std::size_t units_ = 0;
};

// What the control's text is made of while the user edits it: stretches that
// still hold the characters of a source text (the clip, a local paste) and
// stretches the user changed, each with the source characters it replaced.
// Exporting keeps the source bytes of every untouched stretch and of the
// parts of a changed stretch that equal what it replaced; only the rest is
// encoded anew.
class PaneTextMap {
public:
    // Reads `count` characters of the control's text from `position`.
    class Reader {
    public:
        virtual ~Reader() = default;
        virtual std::u16string read(std::size_t position, std::size_t count) const = 0;
    };

    // The control holds exactly the characters of `source` (read whole).
    void reset(std::shared_ptr<const UnitMap> source);
    // The control reports that `removed` characters at `position` gave way to
    // `added`; it holds `unitsNow` characters afterwards. A report that does
    // not add up makes the whole text one changed stretch, so that nothing is
    // lost (only the bytes before the first and after the last change are
    // then kept).
    void contentsChanged(std::size_t position, std::size_t removed, std::size_t added,
                         std::size_t unitsNow);
    // The program itself put the characters of `source` in place of
    // `removed` characters at `position`: they export as its bytes.
    void replaceWithSource(std::size_t position, std::size_t removed,
                           std::shared_ptr<const UnitMap> source);
    // The control holds `unitsNow` characters that no longer line up with
    // what was tracked: the whole text becomes one changed stretch.
    void lostTrack(std::size_t unitsNow) { collapse(unitsNow); }

    std::size_t unitCount() const;
    bool isUntouched() const;
    // How many stretches the text is made of (for tests).
    std::size_t pieceCount() const { return pieces_.size(); }

    ExportedText exportText(const Reader& control) const;

private:
    struct Segment {
        std::shared_ptr<const UnitMap> source;
        std::size_t start;
        std::size_t units;
    };
    struct Piece {
        std::size_t units;
        Segment segment;                // untouched: where its characters come from
        std::vector<Segment> replaced;  // changed: what it replaced
        bool changed() const { return segment.source == nullptr; }
    };

    void splitAt(std::size_t position, bool splitChanged);
    void collapse(std::size_t unitsNow);
    static void appendSegment(std::vector<Segment>& to, const Segment& segment);
    void exportChanged(ExportedText& out, const Piece& piece, std::size_t unit,
                       const Reader& control) const;

    std::vector<Piece> pieces_;
};

}  // namespace stashpad
