// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/pane_text_map.h"

#include <algorithm>

#include "text/utf8.h"

namespace stashpad {
namespace {

// Converts between a clip's bytes and the UTF-16 units the edit control holds, so that text the
// user did not change is written back with its own bytes. readGroup cuts bytes into steps, and
// UnitMap counts them and leaves marks to search from. PaneTextMap holds the control's text as
// pieces, either untouched stretches of a source or changed ones that remember what they replaced.
// contentsChanged has to follow each edit, because exportText relies on the pieces matching the
// control. Its result, an ExportedText, maps positions between units and bytes through its spans.
constexpr char32_t PARAGRAPH_END = 0x2029;

// One group of a text as the control holds it: where it ends and how many
// UTF-16 units it takes. Plain ASCII, by far the most common, is read here.
struct Step {
    std::size_t end;
    std::size_t units;
};

Step step(std::string_view bytes, std::size_t position) {
    const auto c = static_cast<unsigned char>(bytes[position]);
    // An LF can go this way, since its paragraph end is one unit too; a CR cannot, because an LF
    // after it belongs to the same step.
    if (c < 0x80 && c != '\r') {
        return {position + 1, 1};
    }
    const TextGroup group = readGroup(bytes, position);
    return {group.end, controlChar(group) >= 0x10000 ? 2u : 1u};
}

}  // namespace

// `position` has to lie inside the bytes and at the start of a step. Each group takes at least one
// byte, so a loop that goes on from `end` always comes to a finish.
TextGroup readGroup(std::string_view bytes, std::size_t position) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char c = at(position);
    if (c < 0x80) {
        if (c == '\r') {
            const bool crlf = position + 1 < bytes.size() && bytes[position + 1] == '\n';
            return {position + (crlf ? 2u : 1u), U'\n', TextGroup::Kind::Break};
        }
        if (c == '\n') {
            return {position + 1, U'\n', TextGroup::Kind::Break};
        }
        return {position + 1, c, TextGroup::Kind::Char};
    }
    const Utf8Char read = readUtf8(bytes.substr(position));
    // Only this one byte is taken as invalid; the next one gets its own try, so a valid character
    // after a stray byte is still read.
    if (read.length == 0) {
        return {position + 1, REPLACEMENT_CHARACTER, TextGroup::Kind::Invalid};
    }
    return {position + read.length, read.codePoint, TextGroup::Kind::Char};
}

// A valid sequence is found from its lead byte alone (no lead byte can be
// the continuation of another), so the group of a byte is settled by the
// three bytes before it.
std::size_t groupStart(std::string_view bytes, std::size_t position) {
    if (position == 0 || position >= bytes.size()) {
        return std::min(position, bytes.size());
    }
    if (bytes[position] == '\n' && bytes[position - 1] == '\r') {
        return position - 1;
    }
    // A UTF-8 sequence has at most four bytes, so its lead byte is at most three back. In E2 82
    // AC, position 2 first meets 82, a continuation byte, then E2, whose group ends at 3, and the
    // result is 0.
    for (std::size_t back = 1; back <= 3 && back <= position; ++back) {
        const std::size_t lead = position - back;
        const auto c = static_cast<unsigned char>(bytes[lead]);
        if (c >= 0xC2) {
            const TextGroup group = readGroup(bytes, lead);
            // A lead byte whose sequence is invalid or ends too early does not own this byte,
            // which then stands as a step of its own.
            return group.kind == TextGroup::Kind::Char && group.end > position ? lead : position;
        }
        if (c < 0x80 || c >= 0xC0) {
            break;  // not a continuation byte: nothing before it reaches `position`
        }
    }
    return position;
}

// CR LF, LF and a lone CR all become the same unit, and invalid bytes all become U+FFFD. The units
// alone therefore cannot give the bytes back, which is why the pieces refer to their source.
char32_t controlChar(const TextGroup& group) {
    switch (group.kind) {
        case TextGroup::Kind::Break:
            return PARAGRAPH_END;
        case TextGroup::Kind::Invalid:
            return REPLACEMENT_CHARACTER;
        case TextGroup::Kind::Char:
            break;
    }
    // The control turns its frame marks into paragraph ends as well.
    return group.codePoint == 0xFDD0 || group.codePoint == 0xFDD1 ? PARAGRAPH_END : group.codePoint;
}

std::u16string controlUnits(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const TextGroup group = readGroup(bytes, at);
        appendUtf16(out, controlChar(group));
        at = group.end;
    }
    return out;
}

std::string encodeUnits(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    // The loop also runs with `start` at the very end, and the last stretch gets no break. "a", a
    // paragraph end and "b" give "a\r\nb"; a final paragraph end writes its CR LF and then an
    // empty stretch.
    for (std::size_t start = 0; start <= units.size();) {
        const std::size_t end = std::min(units.find(PARAGRAPH_END, start), units.size());
        appendUtf8(out, units.substr(start, end - start));
        if (end < units.size()) {
            out += "\r\n";
        }
        start = end + 1;
    }
    return out;
}

UnitMap::UnitMap(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {
    // A mark at the very start means that the searches below always have a mark to step back to.
    marks_.push_back({0, 0});
}

// Continues from where the last call stopped and reads whole groups, so it can end past `byteEnd`:
// asked for 1 byte of "\r\n", it returns 2. Without `out` the units are only counted.
std::size_t UnitMap::readTo(std::size_t byteEnd, std::u16string* out) {
    const std::string_view text(*bytes_);
    byteEnd = std::min(byteEnd, text.size());
    while (read_ < byteEnd) {
        const auto c = static_cast<unsigned char>(text[read_]);
        // Unlike in step, an LF is left out here, because the unit to append is a paragraph end
        // and not the byte itself.
        if (c < 0x80 && c != '\r' && c != '\n') {
            if (out) {
                *out += static_cast<char16_t>(c);
            }
            ++units_;
            ++read_;
        } else {
            const TextGroup group = readGroup(text, read_);
            const char32_t shown = controlChar(group);
            if (out) {
                appendUtf16(*out, shown);
            }
            units_ += shown >= 0x10000 ? 2 : 1;
            read_ = group.end;
        }
        // A mark lies between two groups, never inside one. Each group adds at least one unit and
        // one byte, so the marks rise in both values and can be searched by either.
        if (++groupsSinceMark_ == MARK_EVERY) {
            marks_.push_back({units_, read_});
            groupsSinceMark_ = 0;
        }
    }
    return read_;
}

// Finds the last mark at or before the unit, from where a short walk is enough.
const UnitMap::Mark& UnitMap::markForUnit(std::size_t unit) const {
    auto it = std::upper_bound(marks_.begin(), marks_.end(), unit,
                               [](std::size_t u, const Mark& m) { return u < m.unit; });
    return *std::prev(it);
}

const UnitMap::Mark& UnitMap::markForByte(std::size_t byte) const {
    auto it = std::upper_bound(marks_.begin(), marks_.end(), byte,
                               [](std::size_t b, const Mark& m) { return b < m.byte; });
    return *std::prev(it);
}

// The second unit of a pair gives the start of its character: for a four-byte character at byte 0,
// unit 1 gives byte 0. A unit past what readTo has read gives the end of the read part.
std::size_t UnitMap::byteOffset(std::size_t unit) const {
    const Mark& mark = markForUnit(unit);
    std::size_t u = mark.unit;
    std::size_t b = mark.byte;
    while (b < read_ && u < unit) {
        const Step next = step(*bytes_, b);
        if (u + next.units > unit) {
            break;  // inside a pair of units
        }
        u += next.units;
        b = next.end;
    }
    return b;
}

// A byte inside a group gives the group's first unit: in "a\r\nb", byte 2 is the LF of the break
// and gives unit 1.
std::size_t UnitMap::unitOffset(std::size_t byte) const {
    const Mark& mark = markForByte(byte);
    std::size_t u = mark.unit;
    std::size_t b = mark.byte;
    while (b < read_) {
        const Step next = step(*bytes_, b);
        if (next.end > byte) {
            break;
        }
        u += next.units;
        b = next.end;
    }
    return u;
}

std::u16string UnitMap::units(std::size_t unit, std::size_t count) const {
    std::u16string out;
    out.reserve(count);
    std::size_t b = byteOffset(unit);
    // byteOffset rounds down to a whole character, so a request that starts in the middle of a
    // pair has one unit too many in front, which is dropped below.
    std::size_t skip = unit - unitOffset(b);  // a second unit of a pair
    while (out.size() < count && b < read_) {
        const TextGroup group = readGroup(*bytes_, b);
        std::u16string shown;
        appendUtf16(shown, controlChar(group));
        for (char16_t u : shown) {
            if (skip > 0) {
                --skip;
            } else if (out.size() < count) {
                out += u;
            }
        }
        b = group.end;
    }
    return out;
}

// The caller gives the units and the source; the place in the result is filled in here from the
// running totals. Spans therefore follow one another without gaps, in the order of the calls.
void ExportedText::add(Span span, std::string_view bytes) {
    if (span.units == 0 && bytes.empty()) {
        return;
    }
    span.unit = units_;
    span.byte = bytes_.size();
    span.bytes = bytes.size();
    bytes_.append(bytes);
    units_ += span.units;
    spans_.push_back(std::move(span));
}

// The spans describe the bytes that are handed over and go with them, so positions have to be
// looked up before this call.
std::string ExportedText::takeBytes() {
    spans_.clear();
    units_ = 0;
    return std::move(bytes_);
}

// Null only when there are no spans, since the first one starts at unit 0.
const ExportedText::Span* ExportedText::spanForUnit(std::size_t unit) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), unit,
                               [](std::size_t u, const Span& s) { return u < s.unit; });
    return it == spans_.begin() ? nullptr : &*std::prev(it);
}

const ExportedText::Span* ExportedText::spanForByte(std::size_t byte) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), byte,
                               [](std::size_t b, const Span& s) { return b < s.byte; });
    return it == spans_.begin() ? nullptr : &*std::prev(it);
}

// Finds the span that holds the unit, then the distance inside it. A unit at or past the end gives
// the size of the bytes.
std::size_t ExportedText::bytePosition(std::size_t unit) const {
    const Span* span = unit < units_ ? spanForUnit(unit) : nullptr;
    if (!span) {
        return unit == 0 ? 0 : bytes_.size();
    }
    const std::size_t into = unit - span->unit;
    if (span->source) {
        const UnitMap& source = *span->source;
        // Both offsets are in the source, and their difference carries over to the copy. With the
        // span at byte 10, its first unit at source byte 7 and the wanted one at 9, the result is
        // 12.
        return span->byte + source.byteOffset(span->sourceUnit + into) -
               source.byteOffset(span->sourceUnit);
    }
    // Newly encoded text has no source and no marks, so it is walked from the start of its span.
    const std::string_view text = std::string_view(bytes_).substr(span->byte, span->bytes);
    std::size_t u = 0;
    std::size_t b = 0;
    while (b < text.size()) {
        const Step next = step(text, b);
        if (u + next.units > into) {
            break;
        }
        u += next.units;
        b = next.end;
    }
    return span->byte + b;
}

// The reverse of bytePosition: a byte inside a character or a CR LF gives the unit at which that
// step begins.
std::size_t ExportedText::unitPosition(std::size_t byte) const {
    const Span* span = byte < bytes_.size() ? spanForByte(byte) : nullptr;
    if (!span) {
        return byte == 0 ? 0 : units_;
    }
    const std::size_t into = byte - span->byte;
    if (span->source) {
        const UnitMap& source = *span->source;
        const std::size_t start = source.byteOffset(span->sourceUnit);
        return span->unit + source.unitOffset(start + into) - source.unitOffset(start);
    }
    const std::string_view text = std::string_view(bytes_).substr(span->byte, span->bytes);
    std::size_t u = 0;
    std::size_t b = 0;
    while (b < text.size()) {
        const Step next = step(text, b);
        if (next.end > into) {
            break;
        }
        u += next.units;
        b = next.end;
    }
    return span->unit + u;
}

void PaneTextMap::reset(std::shared_ptr<const UnitMap> source) {
    pieces_.clear();
    // Counts only what the source has read so far, and is taken before `source` is moved from. A
    // null or empty source leaves no pieces at all.
    const std::size_t units = source ? source->unitCount() : 0;
    if (units > 0) {
        pieces_.push_back(Piece{units, Segment{std::move(source), 0, units}, {}});
    }
}

std::size_t PaneTextMap::unitCount() const {
    std::size_t total = 0;
    for (const Piece& piece : pieces_) {
        total += piece.units;
    }
    return total;
}

// Text put in by replaceWithSource counts as untouched, since its bytes are known. A deletion does
// not: it leaves a changed piece of no units that remembers what was there.
bool PaneTextMap::isUntouched() const {
    return std::none_of(pieces_.begin(), pieces_.end(),
                        [](const Piece& piece) { return piece.changed(); });
}

void PaneTextMap::appendSegment(std::vector<Segment>& to, const Segment& segment) {
    if (segment.units == 0) {
        return;
    }
    // A stretch that continues the last one in the same source extends it, so text that was split
    // into pieces comes together again in the list.
    if (!to.empty() && to.back().source == segment.source &&
        to.back().start + to.back().units == segment.start) {
        to.back().units += segment.units;
        return;
    }
    to.push_back(segment);
}

// Makes `position` a boundary between pieces. An untouched piece splits into
// two; a changed piece splits only when asked, its left part keeping what it
// replaced (the export compares a changed piece with what it replaced, so
// that choice loses nothing).
void PaneTextMap::splitAt(std::size_t position, bool splitChanged) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        Piece& piece = pieces_[i];
        // Nothing is split when `position` is already a boundary or lies at either end of the
        // text.
        if (position > start && position < start + piece.units) {
            const std::size_t left = position - start;
            if (!piece.changed()) {
                Piece right{
                    piece.units - left,
                    Segment{piece.segment.source, piece.segment.start + left, piece.units - left},
                    {}};
                // Shortened after `right` was made from the old length and before the insert,
                // which can move the elements and leave `piece` dangling. Cutting 10 units at 3
                // leaves 3 here and 7 on the right, starting 3 units further into the source.
                piece.units = left;
                piece.segment.units = left;
                pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               std::move(right));
            } else if (splitChanged) {
                Piece right{piece.units - left, Segment{}, {}};
                piece.units = left;
                pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               std::move(right));
            }
            return;
        }
        start += piece.units;
    }
}

// The fallback for a report that does not fit the pieces: the whole text becomes one changed piece
// that remembers all the source stretches in order, so the export can still keep what is equal at
// its start and end.
void PaneTextMap::collapse(std::size_t unitsNow) {
    Piece whole{unitsNow, Segment{}, {}};
    for (const Piece& piece : pieces_) {
        if (piece.changed()) {
            for (const Segment& segment : piece.replaced) {
                appendSegment(whole.replaced, segment);
            }
        } else {
            appendSegment(whole.replaced, piece.segment);
        }
    }
    pieces_.clear();
    if (whole.units > 0 || !whole.replaced.empty()) {
        pieces_.push_back(std::move(whole));
    }
}

void PaneTextMap::contentsChanged(std::size_t position, std::size_t removed, std::size_t added,
                                  std::size_t unitsNow) {
    const std::size_t before = unitCount();
    if (position > before || position > unitsNow) {
        collapse(unitsNow);
        return;
    }
    // The control may count its final paragraph end in; it is no character.
    removed = std::min(removed, before - position);
    added = std::min(added, unitsNow - position);
    // The counts have to add up: 10 units less 2 removed plus 3 added must leave 11, or the pieces
    // would no longer match the control.
    if (before - removed + added != unitsNow) {
        collapse(unitsNow);
        return;
    }
    // A changed piece is not cut here, because an edit inside it is merged into the whole of it
    // below.
    splitAt(position, false);
    splitAt(position + removed, false);

    // The pieces the change touches, and the changed pieces next to it: one
    // changed piece takes their place.
    std::size_t first = 0;
    std::size_t start = 0;
    while (first < pieces_.size()) {
        const Piece& piece = pieces_[first];
        const std::size_t end = start + piece.units;
        // A changed piece that ends right at the edit is taken in too, so typing on one character
        // after another extends one piece.
        if (end > position || (end == position && piece.changed())) {
            break;
        }
        start = end;
        ++first;
    }
    std::size_t last = first;
    std::size_t end = start;
    while (last < pieces_.size()) {
        const Piece& piece = pieces_[last];
        // `end` is where this piece begins. An untouched piece that begins right at the end of the
        // removed range stays out, so an insertion between two untouched pieces replaces neither.
        if (end > position + removed || (end == position + removed && !piece.changed())) {
            break;
        }
        end += piece.units;
        ++last;
    }
    // What stays of the touched pieces on the left, the new units, and what stays on the right.
    // For a changed piece from 5 to 15, with 2 units removed at 8 and 4 added, that is 3 + 4 + 5 =
    // 12.
    Piece merged{(position - start) + added + (end - position - removed), Segment{}, {}};
    for (std::size_t i = first; i < last; ++i) {
        if (pieces_[i].changed()) {
            for (const Segment& segment : pieces_[i].replaced) {
                appendSegment(merged.replaced, segment);
            }
        } else {
            appendSegment(merged.replaced, pieces_[i].segment);
        }
    }
    const auto at = pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                                  pieces_.begin() + static_cast<std::ptrdiff_t>(last));
    // Typed text that was deleted again leaves neither units nor replaced stretches, and its piece
    // goes away.
    if (merged.units > 0 || !merged.replaced.empty()) {
        pieces_.insert(at, std::move(merged));
    }
}

void PaneTextMap::replaceWithSource(std::size_t position, std::size_t removed,
                                    std::shared_ptr<const UnitMap> source) {
    const std::size_t before = unitCount();
    position = std::min(position, before);
    removed = std::min(removed, before - position);
    // Changed pieces are split as well: the new source has to begin and end exactly at these
    // positions, and a piece reaching over one would be dropped whole.
    splitAt(position, true);
    splitAt(position + removed, true);
    std::vector<Piece> kept;
    kept.reserve(pieces_.size() + 1);
    std::size_t insertAt = 0;
    std::size_t start = 0;
    for (Piece& piece : pieces_) {
        const std::size_t end = start + piece.units;
        // Pieces before the range and after it are kept, those within it are dropped along with
        // what they had replaced. A piece of no units at `position` counts as before it.
        if (end <= position) {
            kept.push_back(std::move(piece));
            insertAt = kept.size();
        } else if (start >= position + removed) {
            kept.push_back(std::move(piece));
        }
        start = end;
    }
    const std::size_t units = source ? source->unitCount() : 0;
    if (units > 0) {
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertAt),
                    Piece{units, Segment{std::move(source), 0, units}, {}});
    }
    pieces_ = std::move(kept);
}

void PaneTextMap::exportChanged(ExportedText& out, const Piece& piece, std::size_t unit,
                                const Reader& control) const {
    // Reads the piece's present text from the control, so `unit` has to be its place in the
    // control at this moment.
    const std::u16string now = control.read(unit, piece.units);
    std::u16string before;
    for (const Segment& segment : piece.replaced) {
        before += segment.source->units(segment.start, segment.units);
    }
    // What equals the replaced characters at either end keeps their bytes.
    const std::size_t shorter = std::min(now.size(), before.size());
    std::size_t prefix = 0;
    while (prefix < shorter && now[prefix] == before[prefix]) {
        ++prefix;
    }
    // A prefix that ends after the first half of a pair goes back by one, since half a character
    // has no bytes of its own to keep.
    if (prefix > 0 && isHighSurrogate(now[prefix - 1])) {
        --prefix;
    }
    std::size_t suffix = 0;
    // The limit keeps the suffix from running into the prefix: if "aa" became "aaa", the prefix
    // takes 2 and the suffix 0, and one "a" is written as new.
    while (suffix < shorter - prefix &&
           now[now.size() - 1 - suffix] == before[before.size() - 1 - suffix]) {
        ++suffix;
    }
    if (suffix > 0 && isLowSurrogate(now[now.size() - suffix])) {
        --suffix;
    }

    // Copies the source bytes of a range of `before`, which can reach over several segments. With
    // segments of 4 and 6 units, 5 units from 2 on give 2 from the first and 3 from the second.
    const auto keep = [&](std::size_t from, std::size_t count) {
        std::size_t offset = 0;  // of the segment within `before`
        for (const Segment& segment : piece.replaced) {
            const std::size_t lo = std::max(from, offset);
            const std::size_t hi = std::min(from + count, offset + segment.units);
            if (lo < hi) {
                const UnitMap& source = *segment.source;
                const std::size_t first = segment.start + (lo - offset);
                const std::size_t b0 = source.byteOffset(first);
                const std::size_t b1 = source.byteOffset(first + (hi - lo));
                out.add({0, hi - lo, 0, 0, segment.source, first},
                        std::string_view(source.bytes()).substr(b0, b1 - b0));
            }
            offset += segment.units;
        }
    };
    // Prefix, middle and suffix are added in the order of the text, because add places each span
    // after the one before.
    keep(0, prefix);
    const std::u16string_view middle =
        std::u16string_view(now).substr(prefix, now.size() - prefix - suffix);
    // Without a source, this span is mapped by walking its own bytes, where each CR LF counts as
    // one unit, like the paragraph end it was made from.
    out.add({0, middle.size(), 0, 0, nullptr, 0}, encodeUnits(middle));
    keep(before.size() - suffix, suffix);
}

ExportedText PaneTextMap::exportText(const Reader& control) const {
    ExportedText out;
    std::size_t unit = 0;
    for (const Piece& piece : pieces_) {
        if (piece.changed()) {
            exportChanged(out, piece, unit, control);
        } else {
            // Untouched text is copied from the source byte for byte, so a lone LF or an invalid
            // byte comes out as it went in.
            const UnitMap& source = *piece.segment.source;
            const std::size_t b0 = source.byteOffset(piece.segment.start);
            const std::size_t b1 = source.byteOffset(piece.segment.start + piece.units);
            out.add({0, piece.units, 0, 0, piece.segment.source, piece.segment.start},
                    std::string_view(source.bytes()).substr(b0, b1 - b0));
        }
        unit += piece.units;
    }
    return out;
}

}  // namespace stashpad
