// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "text/ascii.h"
#include "text/utf8.h"

namespace stashpad::posix {
namespace {

constexpr std::string_view BYTE_ARRAY_PREFIX = "@ByteArray(";
constexpr std::string_view STRING_PREFIX = "@String(";

// Sixteen bytes, for looking at a text sixteen at a time.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// The position of the first byte in `s` from `i` on that `test` finds, or the
// size of `s`. `test` takes sixteen bytes and gives each a byte of all ones
// where it holds; it works for a single byte as well.
template <class Test>
std::size_t findFirstWhere(std::string_view s, std::size_t i, Test test) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (; i + 16 <= s.size(); i += 16) {
        Bytes16 bytes;
        std::memcpy(&bytes, p + i, 16);
        const auto found = test(bytes);
        std::uint64_t halves[2];
        std::memcpy(halves, &found, 16);
        if (halves[0] != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
        }
        if (halves[1] != 0) {
            return i + 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
        }
    }
    for (; i < s.size(); ++i) {
        Bytes16 one{p[i]};
        if (test(one)[0] != 0) {
            break;
        }
    }
    return i;
}

// The position of the first of the bytes `Cs` in `s` from `i` on, or the
// size of `s`.
template <unsigned char... Cs>
std::size_t findFirst(std::string_view s, std::size_t i) {
    return findFirstWhere(s, i, [](Bytes16 bytes) { return ((bytes == Cs) | ...); });
}

bool isLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isTrimSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isTrimSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isTrimSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isHexDigit(unsigned char c) {
    return hexValue(static_cast<char>(c)) >= 0;
}

// The bytes a decoded value is compared with: up to three pieces in a row
// (a value, its terminator, the closing parenthesis of its form).
class ExpectedBytes {
public:
    void add(std::string_view piece) {
        if (!piece.empty()) {
            pieces_[count_++] = piece;
        }
    }
    // Matches the next bytes; false when they differ or run past the end.
    bool match(std::string_view bytes) {
        while (!bytes.empty()) {
            if (at_ == count_) {
                return false;
            }
            const std::string_view piece = pieces_[at_];
            const std::size_t n = std::min(piece.size() - offset_, bytes.size());
            if (std::memcmp(piece.data() + offset_, bytes.data(), n) != 0) {
                return false;
            }
            bytes.remove_prefix(n);
            offset_ += n;
            if (offset_ == piece.size()) {
                ++at_;
                offset_ = 0;
            }
        }
        return true;
    }
    bool matchedAll() const { return at_ == count_; }

private:
    std::array<std::string_view, 3> pieces_{};
    std::size_t count_ = 0;
    std::size_t at_ = 0;
    std::size_t offset_ = 0;
};

// Where decoded bytes go: a string, a counter, or a comparison with bytes
// expected. The first `skip` bytes are dropped (the "@ByteArray(" around a
// value), and no more than `limit` are kept after them.
struct Output {
    std::string* text = nullptr;
    ExpectedBytes* expected = nullptr;
    std::size_t skip = 0;
    std::size_t limit = std::string_view::npos;
    std::size_t size = 0;  // bytes kept
    bool same = true;
    // The first bytes decoded and the last one, skipped ones included: what
    // tells a value's kind.
    std::array<char, 16> head{};
    std::size_t headSize = 0;
    char last = 0;

    std::string_view decodedHead() const { return std::string_view(head.data(), headSize); }

    void put(std::string_view bytes) {
        if (bytes.empty()) {
            return;
        }
        if (headSize < head.size()) {
            const std::size_t n = std::min(head.size() - headSize, bytes.size());
            std::memcpy(head.data() + headSize, bytes.data(), n);
            headSize += n;
        }
        last = bytes.back();
        if (skip > 0) {
            const std::size_t n = std::min(skip, bytes.size());
            skip -= n;
            bytes.remove_prefix(n);
        }
        if (bytes.size() > limit - size) {
            bytes = bytes.substr(0, limit - size);
        }
        if (bytes.empty()) {
            return;
        }
        if (text) {
            text->append(bytes);
        } else if (expected && same) {
            same = expected->match(bytes);
        }
        size += bytes.size();
    }
    void put(char c) { put(std::string_view(&c, 1)); }
};

// Turns the pieces of a value into bytes: as UTF-8 text (a string) or as
// Latin-1 (a byte array, where a character beyond it becomes '?'), the
// conversions QSettings makes.
class ValueSink {
public:
    ValueSink(Output& out, bool latin1) : out_(out), latin1_(latin1) {}

    // Bytes of the file, UTF-8. Valid UTF-8 stays as it is in a string, and
    // ASCII in both kinds; an invalid byte becomes U+FFFD.
    void raw(std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t kept = asciiPrefix(bytes);
            if (!latin1_) {
                std::size_t length = 0;
                while (kept < bytes.size() && (length = readUtf8(bytes.substr(kept)).length) > 0) {
                    kept += length;
                    kept += asciiPrefix(bytes.substr(kept));
                }
            }
            if (kept > 0) {
                flushHigh();
                out_.put(bytes.substr(0, kept));
                bytes.remove_prefix(kept);
                continue;
            }
            const Utf8Char c = readUtf8(bytes);
            flushHigh();
            if (c.length == 0) {
                codePoint(REPLACEMENT_CHARACTER);
                bytes.remove_prefix(1);
            } else {
                codePoint(c.codePoint);
                bytes.remove_prefix(c.length);
            }
        }
    }
    // Bytes of the file, all ASCII: the same in both kinds.
    void ascii(std::string_view bytes) {
        if (!bytes.empty()) {
            flushHigh();
            out_.put(bytes);
        }
    }
    // One UTF-16 code unit from an escape.
    void unit(char16_t u) {
        if (isLowSurrogate(u) && high_) {
            const char32_t cp = 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (u - 0xDC00);
            high_ = 0;
            codePoint(cp);
            return;
        }
        flushHigh();
        if (isHighSurrogate(u) && !latin1_) {
            high_ = u;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            out_.put('?');
        } else {
            codePoint(u);
        }
    }
    void end() { flushHigh(); }

private:
    void flushHigh() {
        if (high_) {
            high_ = 0;
            out_.put('?');
        }
    }
    void codePoint(char32_t cp) {
        if (latin1_) {
            out_.put(cp <= 0xFF ? static_cast<char>(cp) : '?');
            if (cp > 0xFFFF) {
                out_.put('?');  // two UTF-16 units
            }
        } else {
            char buffer[4];
            const std::size_t n = encodeUtf8(cp, buffer);
            out_.put(std::string_view(buffer, n));
        }
    }

    Output& out_;
    bool latin1_;
    char16_t high_ = 0;
};

// Decodes the escaped text of a value as QSettings does: quotes, backslash
// escapes, and unquoted commas that make it a list. `separator` is called at
// each such comma; trailing blanks of an unquoted part are dropped. The text
// may come a piece at a time.
template <class Separator>
class Unescaper {
public:
    Unescaper(ValueSink& sink, Separator separator) : sink_(sink), separator_(separator) {}

    // Decodes `s`, the next piece of the text, `last` the final one. Returns
    // how many bytes it took: the others, an escape or a character that the
    // next piece may complete, are to come again at the start of that piece.
    std::size_t feed(std::string_view s, bool last) {
        std::size_t i = 0;
        while (i < s.size()) {
            if (skipping_) {
                while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
                    ++i;
                }
                if (i == s.size()) {
                    break;
                }
                skipping_ = false;
            }
            const char c = s[i];
            if (c == '\\') {
                if (!last && !escapeComplete(s, i)) {
                    return i;
                }
                if (!escape(s, i)) {
                    break;  // the text ends in the middle of an escape
                }
                continue;
            }
            if (c == '"') {
                ++i;
                quoted_ = true;
                inQuotes_ = !inQuotes_;
                skipping_ = !inQuotes_;
                continue;
            }
            if (c == ',' && !inQuotes_) {
                if (quoted_) {
                    flushBlanks();
                }
                blanks_.clear();
                separator_();
                quoted_ = false;
                ++i;
                skipping_ = true;
                continue;
            }
            // The run up to the next escape, quote or comma; most are ASCII.
            std::size_t j = findFirstWhere(s, i + 1, [](Bytes16 b) {
                return (b == '\\') | (b == '"') | (b == ',') | (b >= 0x80);
            });
            const bool ascii = static_cast<unsigned char>(c) < 0x80 &&
                               (j == s.size() || static_cast<unsigned char>(s[j]) < 0x80);
            if (!ascii) {
                j = findFirst<'\\', '"', ','>(s, j);
            }
            if (j == s.size() && !last) {
                // The run may go on in the next piece: its trailing blanks, and
                // a character cut short, come again with it.
                std::size_t end = ascii ? s.size() : i + completeCharacters(s.substr(i));
                while (end > i && (s[end - 1] == ' ' || s[end - 1] == '\t')) {
                    --end;
                }
                if (end == i) {
                    return i;
                }
                j = end;
            }
            std::string_view run = s.substr(i, j - i);
            i = j;
            flushBlanks();
            std::size_t kept = run.size();
            while (kept > 0 && (run[kept - 1] == ' ' || run[kept - 1] == '\t')) {
                --kept;
            }
            if (ascii) {
                sink_.ascii(run.substr(0, kept));
            } else {
                sink_.raw(run.substr(0, kept));
            }
            blanks_.assign(run.substr(kept));
        }
        if (last) {
            if (quoted_) {
                flushBlanks();
            }
            sink_.end();
        }
        return i;
    }

private:
    // True when the escape at `i` cannot go on beyond the end of `s`.
    static bool escapeComplete(std::string_view s, std::size_t i) {
        std::size_t j = i + 1;
        if (j >= s.size()) {
            return false;
        }
        const char e = s[j++];
        if (e == 'x') {
            while (j < s.size() && hexValue(s[j]) >= 0) {
                ++j;
            }
            return j < s.size();
        }
        if (e >= '0' && e <= '7') {
            while (j < s.size() && s[j] >= '0' && s[j] <= '7') {
                ++j;
            }
            return j < s.size();
        }
        return (e != '\n' && e != '\r') || j < s.size();
    }

    // Decodes the escape at `i` and moves past it; false when the text ends
    // in its middle.
    bool escape(std::string_view s, std::size_t& i) {
        static constexpr char ESCAPES[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                              {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                              {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        ++i;
        if (i >= s.size()) {
            return false;
        }
        const char e = s[i++];
        flushBlanks();
        const auto* code = std::find_if(std::begin(ESCAPES), std::end(ESCAPES),
                                        [e](const char(&p)[2]) { return p[0] == e; });
        if (code != std::end(ESCAPES)) {
            sink_.unit(static_cast<char16_t>(code[0][1]));
        } else if (e == 'x') {
            if (i >= s.size()) {
                return false;
            }
            if (hexValue(s[i]) >= 0) {
                char16_t value = 0;
                while (i < s.size() && hexValue(s[i]) >= 0) {
                    value = static_cast<char16_t>((value << 4) + hexValue(s[i++]));
                }
                sink_.unit(value);
            }
        } else if (e >= '0' && e <= '7') {
            auto value = static_cast<char16_t>(e - '0');
            while (i < s.size() && s[i] >= '0' && s[i] <= '7') {
                value = static_cast<char16_t>((value << 3) + (s[i++] - '0'));
            }
            sink_.unit(value);
        } else if (e == '\n' || e == '\r') {
            if (i < s.size() && (s[i] == '\n' || s[i] == '\r') && s[i] != e) {
                ++i;
            }
        }
        return true;  // any other escaped character is dropped
    }

    // The length of `s` without a UTF-8 sequence cut short at its end.
    static std::size_t completeCharacters(std::string_view s) {
        for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
            const auto b = static_cast<unsigned char>(s[s.size() - back]);
            if ((b & 0xC0) == 0x80) {
                continue;  // a continuation byte: the lead is further back
            }
            const std::size_t length = (b & 0xE0) == 0xC0   ? 2
                                       : (b & 0xF0) == 0xE0 ? 3
                                       : (b & 0xF8) == 0xF0 ? 4
                                                            : 1;
            return length > back ? s.size() - back : s.size();
        }
        return s.size();
    }

    void flushBlanks() {
        if (!blanks_.empty()) {
            sink_.raw(blanks_);
            blanks_.clear();
        }
    }

    ValueSink& sink_;
    Separator separator_;
    bool inQuotes_ = false;
    bool quoted_ = false;
    bool skipping_ = true;  // blanks are skipped at the start, after a quote or comma
    std::string blanks_;    // trailing blanks not yet passed on
};

// The escaped text of a value: in memory, or read a piece at a time.
class RawText {
public:
    using Feed = std::function<std::size_t(std::string_view, bool)>;
    using Reader = std::function<bool(const Feed&)>;

    explicit RawText(std::string_view whole) : head_(whole) {}
    // `head`: the first bytes, or all of them when fewer; `reader` gives
    // the pieces.
    RawText(std::string head, Reader reader)
        : ownHead_(std::move(head)), reader_(std::move(reader)) {
        head_ = ownHead_;
    }

    // The first bytes (all of them when it is in memory).
    std::string_view head() const { return head_; }
    // Gives the text to `feed`: feed(piece, last) returns how much of the
    // piece it took, and the rest comes again in front of the next piece.
    // False when the text could not be read.
    bool pass(const Feed& feed) const {
        if (!reader_) {
            feed(head_, true);
            return true;
        }
        return reader_(feed);
    }

private:
    std::string_view head_;
    std::string ownHead_;
    Reader reader_;
};

// One pass of an Unescaper over `raw`.
template <class Separator>
bool unescape(const RawText& raw, ValueSink& sink, Separator separator) {
    Unescaper<Separator> unescaper(sink, separator);
    return raw.pass([&](std::string_view piece, bool last) { return unescaper.feed(piece, last); });
}

enum class Kind { Text, ByteArray, StringValue, AtText, List, Absent };

// What a value is, as QSettings tells it from the decoded text: "@ByteArray(...)",
// "@String(...)", "@@..." for a text beginning with "@", another "@Kind(...)"
// that Stashpad never stores, a list, or plain text.
Kind kindOfDecoded(const Output& out, bool list) {
    if (list) {
        return Kind::List;
    }
    const std::string_view head = out.decodedHead();
    if (head.starts_with('@')) {
        if (out.last == ')') {
            if (head.starts_with(BYTE_ARRAY_PREFIX)) {
                return Kind::ByteArray;
            }
            if (head.starts_with(STRING_PREFIX)) {
                return Kind::StringValue;
            }
            for (const std::string_view other :
                 {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point(", "@Invalid()"}) {
                if (head.starts_with(other)) {
                    return Kind::Absent;
                }
            }
        }
        if (head.starts_with("@@")) {
            return Kind::AtText;
        }
    }
    return Kind::Text;
}

// The kind of a value, from a pass over all of it. `textSize`: the decoded
// text's size.
std::optional<Kind> kindOf(const RawText& raw, std::size_t& textSize) {
    Output out;
    bool list = false;
    ValueSink sink(out, false);
    if (!unescape(raw, sink, [&] { list = true; })) {
        return std::nullopt;
    }
    textSize = out.size;
    return kindOfDecoded(out, list);
}

// How many decoded bytes of a kind's form come before its value.
std::size_t prefixSize(Kind kind) {
    switch (kind) {
        case Kind::ByteArray:
            return BYTE_ARRAY_PREFIX.size();
        case Kind::StringValue:
            return STRING_PREFIX.size();
        case Kind::AtText:
            return 1;
        default:
            return 0;
    }
}

bool endsInParenthesis(Kind kind) {
    return kind == Kind::ByteArray || kind == Kind::StringValue;
}

// Decodes `raw` of kind `kind` into `out`; false when it gives no value.
bool decode(const RawText& raw, Kind kind, Output& out, bool& isString) {
    isString = kind != Kind::ByteArray;
    switch (kind) {
        case Kind::Absent:
            return false;
        case Kind::List: {
            // Only a file edited by hand holds a list: read it as the text it was,
            // unless a part is a value of another kind.
            std::vector<std::string> parts(1);
            Output part;
            part.text = &parts.back();
            {
                ValueSink sink(part, false);
                const bool read = unescape(raw, sink, [&] {
                    sink.end();
                    parts.emplace_back();
                    part.text = &parts.back();
                });
                if (!read) {
                    return false;
                }
            }
            std::string joined;
            for (std::string& p : parts) {
                if (p.starts_with('@')) {
                    if (!p.starts_with("@@")) {
                        return false;
                    }
                    p.erase(0, 1);
                }
                if (&p != &parts.front()) {
                    joined += ", ";
                }
                joined += p;
            }
            out.put(joined);
            return true;
        }
        case Kind::ByteArray:
        case Kind::StringValue:
        case Kind::AtText:
        case Kind::Text: {
            const bool latin1 = kind == Kind::ByteArray;
            out.skip = prefixSize(kind);
            if (endsInParenthesis(kind) && out.text) {
                // Without the closing parenthesis.
                ValueSink sink(out, latin1);
                if (!unescape(raw, sink, [] {})) {
                    return false;
                }
                out.text->pop_back();
                --out.size;
                return true;
            }
            if (endsInParenthesis(kind)) {
                // Without the closing parenthesis: counted first.
                Output counter;
                counter.skip = out.skip;
                ValueSink sink(counter, latin1);
                if (!unescape(raw, sink, [] {})) {
                    return false;
                }
                out.limit = counter.size - 1;
            }
            ValueSink sink(out, latin1);
            return unescape(raw, sink, [] {});
        }
    }
    return false;
}

// The kind a value's text announces by how it begins: the forms the writer
// makes. Nothing for the others, which only a file edited by hand holds.
std::optional<Kind> announcedKind(std::string_view raw) {
    std::size_t i = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) {
        ++i;
    }
    if (i < raw.size() && raw[i] == '"') {
        ++i;
    }
    const std::string_view text = raw.substr(i);
    if (text.starts_with(BYTE_ARRAY_PREFIX)) {
        return Kind::ByteArray;
    }
    if (text.starts_with(STRING_PREFIX)) {
        return Kind::StringValue;
    }
    if (text.starts_with("@@")) {
        return Kind::AtText;
    }
    if (text.starts_with('@')) {
        return std::nullopt;
    }
    return Kind::Text;
}

// A value decoded into a string (`text`), compared with `expected`, or only
// counted (neither).
struct Decoded {
    bool isString = false;
    std::size_t size = 0;
    bool same = true;  // the bytes are the ones expected
};

void expectPieces(ExpectedBytes& pieces, const IniValueRef& expected, bool parenthesis) {
    pieces.add(expected.bytes);
    if (expected.terminated) {
        pieces.add(std::string_view("\0", 1));
    }
    if (parenthesis) {
        pieces.add(")");
    }
}

// Decodes a value in one pass when it has the form its text begins with, as
// every value the writer makes has; else tells its kind first, as QSettings
// does, and decodes it then.
std::optional<Decoded> decodeValue(const RawText& raw, std::string* text,
                                   const IniValueRef* expected) {
    if (const std::optional<Kind> announced = announcedKind(raw.head())) {
        ExpectedBytes pieces;
        Output out;
        out.text = text;
        if (expected) {
            expectPieces(pieces, *expected, endsInParenthesis(*announced));
            out.expected = &pieces;
        }
        out.skip = prefixSize(*announced);
        bool list = false;
        ValueSink sink(out, *announced == Kind::ByteArray);
        if (!unescape(raw, sink, [&] { list = true; })) {
            return std::nullopt;
        }
        if (kindOfDecoded(out, list) == *announced) {
            Decoded decoded{*announced != Kind::ByteArray, out.size,
                            out.same && pieces.matchedAll()};
            if (endsInParenthesis(*announced)) {
                --decoded.size;
                if (text) {
                    text->pop_back();
                }
            }
            return decoded;
        }
        if (text) {
            text->clear();
        }
    }
    std::size_t textSize = 0;
    const std::optional<Kind> kind = kindOf(raw, textSize);
    if (!kind) {
        return std::nullopt;
    }
    ExpectedBytes pieces;
    Output out;
    out.text = text;
    if (expected) {
        expectPieces(pieces, *expected, false);
        out.expected = &pieces;
    }
    Decoded decoded;
    if (!decode(raw, *kind, out, decoded.isString)) {
        return std::nullopt;
    }
    decoded.size = out.size;
    decoded.same = out.same && pieces.matchedAll();
    return decoded;
}

// A key or group name: percent escapes (%XX, %UXXXX), a backslash for a slash.
std::string unescapedKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (std::size_t i = 0; i < key.size();) {
        const char c = key[i];
        if (c == '\\') {
            out.push_back('/');
            ++i;
            continue;
        }
        if (c != '%' || i + 1 == key.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t first = i + 1;
        std::size_t digits = 2;
        if (key[first] == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= key.size();
        char32_t value = 0;
        for (std::size_t d = 0; ok && d < digits; ++d) {
            const int h = hexValue(key[first + d]);
            ok = h >= 0;
            value = value * 16 + static_cast<char32_t>(h < 0 ? 0 : h);
        }
        if (!ok) {
            out.push_back('%');
            ++i;
            continue;
        }
        appendUtf8(out, value >= 0xD800 && value <= 0xDFFF ? REPLACEMENT_CHARACTER : value);
        i = first + digits;
    }
    return out;
}

void appendEscapedKey(std::string& out, std::string_view key) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < key.size();) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (c == '/') {
            out.push_back('\\');
            ++i;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-' || c == '.') {
            out.push_back(static_cast<char>(c));
            ++i;
        } else {
            const Utf8Char read = readUtf8(key.substr(i));
            const char32_t cp = read.length == 0 ? REPLACEMENT_CHARACTER : read.codePoint;
            const std::size_t length = read.length == 0 ? 1 : read.length;
            i += length;
            const auto unitOut = [&](char32_t u) {
                if (u <= 0xFF) {
                    out += '%';
                    out += HEX[u >> 4];
                    out += HEX[u & 15];
                } else {
                    out += "%U";
                    for (int shift = 12; shift >= 0; shift -= 4) {
                        out += HEX[(u >> shift) & 15];
                    }
                }
            };
            if (cp > 0xFFFF) {
                unitOut(0xD800 + ((cp - 0x10000) >> 10));
                unitOut(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                unitOut(cp);
            }
        }
    }
}

// A key as QSettings keeps it: no slash at either end, none doubled.
std::string normalizedKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (const char c : key) {
        if (c == '/' && (out.empty() || out.back() == '/')) {
            continue;
        }
        out.push_back(c);
    }
    if (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

// Buffered writes to a descriptor, with the count of bytes written and the
// errno value of the first write that failed.
class FileWriter {
public:
    explicit FileWriter(int fd) : fd_(fd) { buffer_.reserve(CAPACITY); }
    void put(std::string_view bytes) {
        if (buffer_.size() + bytes.size() > CAPACITY) {
            flush();
            if (bytes.size() > CAPACITY) {
                writeAll(bytes);
                return;
            }
        }
        buffer_.append(bytes);
    }
    void put(char c) {
        if (buffer_.size() == CAPACITY) {
            flush();
        }
        buffer_.push_back(c);
    }
    // The bytes put so far.
    std::size_t position() const { return written_ + buffer_.size(); }
    bool finish() {
        flush();
        return error_ == 0;
    }
    int error() const { return error_; }
    // Fails the writes from here on with `error`.
    void fail(int error) {
        if (error_ == 0) {
            error_ = error;
        }
    }

private:
    static constexpr std::size_t CAPACITY = 1 << 20;
    void flush() {
        writeAll(buffer_);
        buffer_.clear();
    }
    void writeAll(std::string_view bytes) {
        written_ += bytes.size();
        while (error_ == 0 && !bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error_ = errno != 0 ? errno : EIO;
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int fd_;
    int error_ = 0;
    std::size_t written_ = 0;
    std::string buffer_;
};

// Writes a value as QSettings' IniFormat does: a byte array as
// "@ByteArray(...)" with every byte outside printable ASCII escaped, a string
// as UTF-8 text with control characters escaped; quoted when it holds
// ';', ',' or '=' or has a space at either end.
void writeValue(FileWriter& out, const IniValueRef& value) {
    const std::string_view bytes = value.bytes;
    const std::string_view terminator = value.terminated ? std::string_view("\0", 1) : "";
    std::string_view prefix;
    std::string_view suffix;
    if (!value.isString) {
        prefix = BYTE_ARRAY_PREFIX;
        suffix = ")";
    } else if (bytes.starts_with('@')) {
        prefix = "@";
    }
    const bool textCodec = value.isString;
    // The value ends with its terminator when it has one, which is no space.
    const bool endsWithSpace = !value.terminated && bytes.ends_with(' ');
    const bool quotes = findFirst<';', ',', '='>(bytes, 0) != bytes.size() ||
                        (prefix.empty() && (bytes.starts_with(' ') || endsWithSpace));
    if (quotes) {
        out.put('"');
    }
    out.put(prefix);
    static constexpr char HEX[] = "0123456789abcdef";
    const auto hex = [&](unsigned char c) {
        char text[4] = {'\\', 'x', 0, 0};
        std::size_t n = 2;
        if (c >= 16) {
            text[n++] = HEX[c >> 4];
        }
        text[n++] = HEX[c & 15];
        out.put(std::string_view(text, n));
    };
    // The bytes written as an escape: control characters, quotes and
    // backslashes, and in a byte array all beyond printable ASCII.
    const auto needsEscape = [textCodec](Bytes16 c) {
        const auto special = (c < 0x20) | (c == '"') | (c == '\\');
        return textCodec ? special : special | (c >= 0x7F);
    };
    bool escapeNextIfHex = false;
    const auto escaped = [&](std::string_view piece) {
        std::size_t i = 0;
        while (i < piece.size()) {
            // A hex digit right after a hex escape would join it: it is one
            // too. Else the bytes up to the next one that needs an escape go
            // as they are.
            std::size_t next = i;
            if (!(escapeNextIfHex && isHexDigit(static_cast<unsigned char>(piece[i])))) {
                next = findFirstWhere(piece, i, needsEscape);
                if (next > i) {
                    out.put(piece.substr(i, next - i));
                    escapeNextIfHex = false;
                }
                if (next == piece.size()) {
                    break;
                }
            }
            const auto c = static_cast<unsigned char>(piece[next]);
            i = next + 1;
            if (escapeNextIfHex && isHexDigit(c)) {
                hex(c);
                continue;
            }
            escapeNextIfHex = false;
            switch (c) {
                case '\0':
                    out.put("\\0");
                    escapeNextIfHex = true;
                    break;
                case '\a':
                    out.put("\\a");
                    break;
                case '\b':
                    out.put("\\b");
                    break;
                case '\f':
                    out.put("\\f");
                    break;
                case '\n':
                    out.put("\\n");
                    break;
                case '\r':
                    out.put("\\r");
                    break;
                case '\t':
                    out.put("\\t");
                    break;
                case '\v':
                    out.put("\\v");
                    break;
                case '"':
                case '\\':
                    out.put('\\');
                    out.put(static_cast<char>(c));
                    break;
                default:
                    hex(c);
                    escapeNextIfHex = true;
            }
        }
    };
    escaped(bytes);
    escaped(terminator);
    out.put(suffix);
    if (quotes) {
        out.put('"');
    }
}

void writeValue(FileWriter& out, const IniValue& value) {
    writeValue(out, IniValueRef{value.bytes, value.isString, false});
}

bool isGeneralName(std::string_view s) {
    return s.size() == 7 && std::equal(s.begin(), s.end(), "general",
                                       [](char a, char b) { return (a | 0x20) == b; });
}

// The group a key is in: the text before its first slash, or "" for the top level.
std::string_view sectionOf(std::string_view key) {
    const std::size_t slash = key.find('/');
    return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
}

void writeSectionHeader(FileWriter& out, std::string_view section, bool first) {
    std::string line;
    if (!first) {
        line += '\n';
    }
    line += '[';
    if (section.empty()) {
        line += "General";
    } else {
        if (isGeneralName(section)) {
            line += '%';
        }
        appendEscapedKey(line, section);
    }
    line += "]\n";
    out.put(line);
}

// "name=" of a key in `section`; the value and the line end follow.
void writeKeyStart(FileWriter& out, std::string_view section, std::string_view key) {
    std::string line;
    appendEscapedKey(line, section.empty() ? key : key.substr(section.size() + 1));
    line += '=';
    out.put(line);
}

// Room for the value decoded from escaped text of `rawSize` bytes, which is
// no longer (but for invalid UTF-8 in a string, where a byte becomes three),
// and for the terminator a reader may add.
std::size_t decodedCapacity(std::size_t rawSize) {
    return rawSize + 1;
}

// Files up to this size are read whole, bigger ones a piece at a time.
constexpr std::size_t WHOLE_FILE_MAX = 1 << 20;

// After this many entries, the parser makes room for the rest of the file.
constexpr std::size_t ENTRIES_SEEN_FOR_ROOM = 64;

// Reads `fd` to its end into `out`: `size` bytes, the size it had, and
// whatever it has grown by since.
int readAll(int fd, std::string& out, std::size_t size) {
    out.resize(size);
    std::size_t filled = 0;
    for (;;) {
        ssize_t n = 0;
        if (filled < out.size()) {
            n = ::read(fd, out.data() + filled, out.size() - filled);
        } else {
            char more[4096];
            n = ::read(fd, more, sizeof more);
            if (n > 0) {
                out.append(more, static_cast<std::size_t>(n));
            }
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.clear();
            return errno;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    out.resize(filled);
    return 0;
}

// Reads all of `fd` from its start, whatever has been read from it so far.
int readWhole(int fd, std::string& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n =
            ::pread(fd, out.data() + filled, out.size() - filled, static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        filled += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

// The text of a file as the parser reads it: all of it in memory, or the
// file read a piece at a time, keeping only the bytes from `keep` on.
class IniFile::TextReader {
public:
    explicit TextReader(std::string_view text) : data_(text), atEnd_(true) {}
    explicit TextReader(int fd) : fd_(fd) {}

    // One logical line of the file, by QSettings' rules: a backslash carries
    // the line on, a quote holds line ends and semicolons, a semicolon
    // starts a comment.
    struct Line {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t equals = NONE;  // the first '=' outside quotes
        bool header = false;          // a "[group]" line, whose text is kept
        std::string key;              // a key line's text before the '='
    };
    static constexpr std::uint64_t NONE = ~std::uint64_t{0};

    // Reads the line at `pos` on; false at the end of the text. Once the key
    // of a key line is read, its value's bytes are not kept.
    bool readLine(std::uint64_t& pos, Line& line) {
        bool inQuotes = false;
        bool keyTaken = false;
        line.equals = NONE;
        line.key.clear();
        std::uint64_t start = pos;
        keep_ = start;
        while (has(start) && isLineSpace(at(start))) {
            keep_ = ++start;
        }
        std::uint64_t i = start;
        while (has(i)) {
            i = findSpecial(i);
            if (i == end()) {
                if (keyTaken) {
                    keep_ = i;
                }
                continue;  // the next piece of the file
            }
            const char ch = at(i++);
            if (ch == '=') {
                if (!inQuotes && line.equals == NONE) {
                    line.equals = i - 1;
                    if (at(start) != '[') {
                        line.key = view(start, line.equals);
                        keyTaken = true;
                    }
                }
            } else if (ch == '\n' || ch == '\r') {
                if (i == start + 1) {
                    ++start;
                    if (!keyTaken) {
                        keep_ = start;
                    }
                } else if (!inQuotes) {
                    --i;
                    break;
                }
            } else if (ch == '\\') {
                if (has(i)) {
                    const char next = at(i++);
                    if (has(i) &&
                        ((next == '\n' && at(i) == '\r') || (next == '\r' && at(i) == '\n'))) {
                        ++i;
                    }
                }
            } else if (ch == '"') {
                inQuotes = !inQuotes;
            } else if (i == start + 1) {  // ';' at the start: a comment line
                while (has(i) && at(i) != '\n' && at(i) != '\r') {
                    keep_ = ++i;
                }
                while (has(i) && isLineSpace(at(i))) {
                    keep_ = ++i;
                }
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
            if (keyTaken) {
                keep_ = i;
            }
        }
        pos = i;
        line.start = start;
        line.end = i;
        line.header = i > start && !keyTaken && at(start) == '[';
        return i > start;
    }

    // The bytes [from, to), which must still be kept.
    std::string_view view(std::uint64_t from, std::uint64_t to) const {
        return data_.substr(static_cast<std::size_t>(from - base_),
                            static_cast<std::size_t>(to - from));
    }
    int error() const { return error_; }

private:
    static constexpr std::size_t PIECE = 256 * 1024;

    std::uint64_t end() const { return base_ + data_.size(); }
    char at(std::uint64_t pos) const { return data_[static_cast<std::size_t>(pos - base_)]; }
    // The first byte at `i` or after that a line's rules care about, or the
    // end of the bytes in memory.
    std::uint64_t findSpecial(std::uint64_t i) const {
        return base_ + findFirst<'"', ';', '=', '\\', '\n', '\r'>(
                           data_, static_cast<std::size_t>(i - base_));
    }
    // True when the byte at `pos` is in memory, reading on as needed.
    bool has(std::uint64_t pos) {
        while (pos >= end()) {
            if (atEnd_) {
                return false;
            }
            readPiece();
        }
        return true;
    }
    void readPiece() {
        // The bytes before `keep_` go; the others move to the front.
        const std::size_t dropped = static_cast<std::size_t>(keep_ - base_);
        const std::size_t kept = data_.size() - dropped;
        if (kept > 0 && dropped > 0) {
            std::memmove(buffer_.data(), buffer_.data() + dropped, kept);
        }
        base_ = keep_;
        if (buffer_.size() < kept + PIECE) {
            buffer_.resize(std::max(buffer_.size() * 2, kept + PIECE));
        }
        ssize_t n = 0;
        do {
            n = ::read(fd_, buffer_.data() + kept, buffer_.size() - kept);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            atEnd_ = true;
            error_ = n < 0 ? errno : 0;
            n = 0;
        }
        data_ = std::string_view(buffer_.data(), kept + static_cast<std::size_t>(n));
    }

    int fd_ = -1;
    std::vector<char> buffer_;
    std::string_view data_;  // the bytes in memory, from base_ on
    std::uint64_t base_ = 0;
    std::uint64_t keep_ = 0;
    bool atEnd_ = false;
    int error_ = 0;
};

// Where the values' escaped text is read from: the file's text in memory,
// or the file itself, a window of it at a time.
class IniFile::Source {
public:
    // A piece of the file in memory.
    struct Window {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::uint64_t start = 0;
        std::size_t size = 0;
    };

    explicit Source(std::string text) : text_(std::move(text)) {}
    explicit Source(int fd) : fd_(fd) {}
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    // Values of this size at most are read whole, in a window.
    static constexpr std::size_t WINDOW = 256 * 1024;

    // The text in memory, when the file was read whole.
    std::string_view text() const { return text_; }
    bool inMemory() const { return fd_ < 0; }

    // Up to `size` bytes from `start` on, fewer at the end of the file.
    std::optional<std::string> copy(std::uint64_t start, std::size_t size) const {
        std::string bytes(size, '\0');
        std::size_t filled = 0;
        if (readAt(start, bytes.data(), size, filled) != 0) {
            return std::nullopt;
        }
        bytes.resize(filled);
        return bytes;
    }

    // Gives the bytes [start, start + size) of the file to `feed` a window
    // at a time, each piece after what the one before left (an escape or a
    // character cut at its end). False when the file no longer holds them.
    bool pass(std::uint64_t start, std::size_t size,
              const std::function<std::size_t(std::string_view, bool)>& feed) const {
        std::size_t capacity = WINDOW;
        auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
        std::size_t carried = 0;
        const std::uint64_t end = start + size;
        for (std::uint64_t at = start;;) {
            if (capacity - carried < WINDOW / 2) {
                // A piece left whole: a long escape, as only a hostile file has.
                auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
                std::memcpy(larger.get(), buffer.get(), carried);
                buffer = std::move(larger);
                capacity *= 2;
            }
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(capacity - carried, end - at));
            std::size_t filled = 0;
            if (readAt(at, buffer.get() + carried, wanted, filled) != 0 || filled < wanted) {
                return false;
            }
            at += wanted;
            const std::string_view piece(buffer.get(), carried + wanted);
            const std::size_t took = feed(piece, at == end);
            if (at == end) {
                return true;
            }
            carried = piece.size() - took;
            std::memmove(buffer.get(), buffer.get() + took, carried);
        }
    }

    // The bytes [start, start + size), valid until the next read; nothing
    // when the file no longer holds them.
    std::optional<std::string_view> read(std::uint64_t start, std::size_t size) const {
        return read(start, size, window_);
    }
    // The same through a window of the caller's, for reading on another
    // thread.
    std::optional<std::string_view> read(std::uint64_t start, std::size_t size,
                                         Window& window) const {
        if (fd_ < 0) {
            return std::string_view(text_).substr(static_cast<std::size_t>(start), size);
        }
        if (start < window.start || start + size > window.start + window.size) {
            // The window moves on to the value, and takes the ones after it.
            const std::size_t wanted = std::max(size, WINDOW);
            if (window.capacity < wanted) {
                window.bytes.reset();  // the old bytes need no copy
                window.bytes = std::make_unique_for_overwrite<char[]>(wanted);
                window.capacity = wanted;
            }
            window.size = 0;
            if (readAt(start, window.bytes.get(), wanted, window.size) != 0 || window.size < size) {
                window.size = 0;
                return std::nullopt;
            }
            window.start = start;
        }
        return std::string_view(window.bytes.get() + (start - window.start), size);
    }

    // Copies the bytes [start, start + size) to `out`, a window at a time.
    void copyTo(FileWriter& out, std::uint64_t start, std::size_t size) const {
        if (fd_ < 0) {
            out.put(std::string_view(text_).substr(static_cast<std::size_t>(start), size));
            return;
        }
        while (size > 0) {
            const std::size_t piece = std::min(size, WINDOW);
            const std::optional<std::string_view> bytes = read(start, piece);
            if (!bytes) {
                out.fail(EIO);  // the file changed under the store
                return;
            }
            out.put(*bytes);
            start += piece;
            size -= piece;
        }
    }

private:
    // Reads up to `capacity` bytes at `start` (fewer at the end of the file).
    int readAt(std::uint64_t start, char* to, std::size_t capacity, std::size_t& filled) const {
        filled = 0;
        while (filled < capacity) {
            const ssize_t n =
                ::pread(fd_, to + filled, capacity - filled, static_cast<off_t>(start + filled));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return errno;
            }
            if (n == 0) {
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        return 0;
    }

    std::string text_;
    int fd_ = -1;
    mutable Window window_;
};

IniValue IniValueRef::copy() const {
    IniValue value;
    value.isString = isString;
    value.bytes.reserve(bytes.size() + (terminated ? 1 : 0));
    value.bytes.append(bytes);
    if (terminated) {
        value.bytes.push_back('\0');
    }
    return value;
}

// The order a file is written in, as QSettings lays it out: the groups in
// the order they first appear, the top level first as "[General]", each
// with its keys in the order they first appear.
struct IniFile::Layout {
    struct Section {
        std::string_view name;
        std::size_t begin = 0;  // its items: [begin, end)
        std::size_t end = 0;
    };
    struct Item {
        const Entry* entry;
        std::size_t section;
    };
    std::vector<Section> sections;  // the top level first, even when empty
    std::vector<Item> items;
    std::vector<std::size_t> itemOfEntry;  // by the entry's place in entries_
    std::unordered_map<std::string_view, std::size_t> sectionIndex;
    const IniFile* file = nullptr;

    // An entry's escaped text, kept as it was, whatever it holds.
    void writeRaw(FileWriter& out, const Entry& entry) const {
        if (entry.heldText != 0 || !file->source_) {
            out.put(*file->rawText(entry));
        } else {
            file->source_->copyTo(out, entry.rawStart, entry.rawSize);
        }
    }

    // Writes the items [from, to), each under its group's header. `current`:
    // the group of the last line written, npos before the first line.
    void write(FileWriter& out, std::size_t from, std::size_t to, std::size_t& current) const {
        for (std::size_t i = from; i < to; ++i) {
            const Item& item = items[i];
            const std::string_view section = sections[item.section].name;
            if (item.section != current) {
                writeSectionHeader(out, section, current == std::string_view::npos);
                current = item.section;
            }
            writeKeyStart(out, section, item.entry->key);
            if (item.entry->value) {
                writeValue(out, *item.entry->value);
            } else {
                writeRaw(out, *item.entry);
            }
            out.put('\n');
        }
    }
};

IniFile::Layout IniFile::layout() const {
    Layout layout;
    layout.file = this;
    layout.sections.push_back({});
    layout.sectionIndex.emplace(std::string_view(), 0);
    std::vector<std::size_t> sectionOfEntry;
    sectionOfEntry.reserve(entries_.size());
    std::vector<std::size_t> counts(1, 0);
    for (const Entry& entry : entries_) {
        const std::string_view section = sectionOf(entry.key);
        const auto [it, added] = layout.sectionIndex.try_emplace(section, layout.sections.size());
        if (added) {
            layout.sections.push_back({section});
            counts.push_back(0);
        }
        sectionOfEntry.push_back(it->second);
        ++counts[it->second];
    }
    std::size_t begin = 0;
    for (std::size_t s = 0; s < layout.sections.size(); ++s) {
        layout.sections[s].begin = layout.sections[s].end = begin;
        begin += counts[s];
    }
    layout.items.resize(entries_.size());
    layout.itemOfEntry.resize(entries_.size());
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        Layout::Section& section = layout.sections[sectionOfEntry[e]];
        layout.itemOfEntry[e] = section.end;
        layout.items[section.end++] = {&entries_[e], sectionOfEntry[e]};
    }
    return layout;
}

IniFile::IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;
IniFile::~IniFile() = default;

IniFile::IniFile(std::string text) : source_(std::make_unique<Source>(std::move(text))) {
    TextReader reader(source_->text());
    parse(reader, source_->text().size());
}

int IniFile::read(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (st.st_size <= static_cast<off_t>(WHOLE_FILE_MAX)) {
        // Small: read whole, and the descriptor closed.
        std::string text;
        const int error = readAll(fd, text, static_cast<std::size_t>(st.st_size));
        ::close(fd);
        if (error != 0) {
            return error;
        }
        *this = IniFile(std::move(text));
        return 0;
    }
    *this = IniFile();
    source_ = std::make_unique<Source>(fd);
    TextReader reader(fd);
    parse(reader, static_cast<std::uint64_t>(st.st_size));
    if (reader.error() != 0) {
        *this = IniFile();
        return reader.error();
    }
    return 0;
}

void IniFile::parse(TextReader& text, std::uint64_t size) {
    std::string section;  // "group/", or empty for the top level
    bool plainSection = true;
    std::string full;
    std::uint64_t pos = 0;
    TextReader::Line line;
    while (text.readLine(pos, line)) {
        if (line.header) {
            const std::string_view header = text.view(line.start, line.end);
            const std::size_t close = header.find(']');
            std::string_view name = trimmed(
                close == std::string_view::npos ? header.substr(1) : header.substr(1, close - 1));
            section.clear();
            if (!isGeneralName(name)) {
                if (name.starts_with('%') && isGeneralName(name.substr(1))) {
                    section = std::string(name.substr(1));
                } else {
                    section = unescapedKey(name);
                }
                section += '/';
            }
            plainSection =
                section.empty() || (section.size() > 1 && normalizedKey(section) + '/' == section);
            continue;
        }
        if (line.equals == TextReader::NONE) {
            continue;  // a comment, or a damaged line
        }
        // Most keys are plain, in a group of a plain name: nothing to undo.
        const std::string_view key = trimmed(line.key);
        const bool plain = !key.empty() && std::none_of(key.begin(), key.end(), [](char c) {
            return c == '%' || c == '\\' || c == '/';
        });
        full = section;
        if (plain) {
            full += key;
        } else {
            full += unescapedKey(key);
        }
        if (!plain || !plainSection) {
            full = normalizedKey(full);
        }
        if (entries_.size() == ENTRIES_SEEN_FOR_ROOM && line.end < size) {
            // Room for as many entries as the rest of the file likely holds,
            // made once rather than again and again as it fills.
            const std::uint64_t likely = ENTRIES_SEEN_FOR_ROOM * size / line.end * 5 / 4;
            const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(likely, 1 << 20));
            entries_.reserve(room);
            growIndex(room);
        }
        // A later one of the same key counts.
        Entry& entry = add(full);
        entry.rawStart = line.equals + 1;
        entry.rawSize = static_cast<std::size_t>(line.end - line.equals - 1);
    }
}

std::string_view IniFile::storeKey(std::string_view key) {
    constexpr std::size_t BLOCK = 64 * 1024;
    if (key.size() > BLOCK / 4) {
        // A block of its own; the next key starts a new one.
        keyBlocks_.push_back(std::make_unique_for_overwrite<char[]>(key.size()));
        keyBlockFree_ = 0;
        std::memcpy(keyBlocks_.back().get(), key.data(), key.size());
        return std::string_view(keyBlocks_.back().get(), key.size());
    }
    if (keyBlocks_.empty() || keyBlockFree_ < key.size()) {
        keyBlocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK));
        keyBlockFree_ = BLOCK;
    }
    char* at = keyBlocks_.back().get() + (BLOCK - keyBlockFree_);
    keyBlockFree_ -= key.size();
    if (!key.empty()) {
        std::memcpy(at, key.data(), key.size());
    }
    return std::string_view(at, key.size());
}

void IniFile::growIndex(std::size_t entries) {
    std::size_t size = std::max<std::size_t>(slots_.size() * 2, 64);
    while (size < 2 * (entries + 1)) {
        size *= 2;
    }
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        std::size_t slot = entries_[e].hash & mask;
        while (slots_[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = e + 1;
    }
}

IniFile::Entry& IniFile::add(std::string_view key) {
    if (slots_.size() < 2 * (entries_.size() + 1)) {
        growIndex(entries_.size());
    }
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        Entry& entry = entries_[slots_[slot] - 1];
        if (entry.hash == hash && entry.key == key) {
            return entry;
        }
    }
    entries_.push_back(Entry{storeKey(key), hash, 0, 0, 0, nullptr});
    slots_[slot] = entries_.size();
    return entries_.back();
}

std::optional<std::string_view> IniFile::rawText(const Entry& entry) const {
    if (entry.heldText != 0) {
        return std::string_view(heldTexts_[entry.heldText - 1])
            .substr(static_cast<std::size_t>(entry.rawStart), entry.rawSize);
    }
    if (!source_) {
        return std::string_view();
    }
    return source_->read(entry.rawStart, entry.rawSize);
}

bool IniFile::decodeEntry(const Entry& entry, std::string* text, const IniValueRef* expected,
                          bool& isString, std::size_t& size, bool& same) const {
    std::optional<Decoded> decoded;
    if (entry.heldText != 0 || !source_ || source_->inMemory() || entry.rawSize <= Source::WINDOW) {
        const std::optional<std::string_view> raw = rawText(entry);
        if (!raw) {
            return false;
        }
        decoded = decodeValue(RawText(*raw), text, expected);
    } else {
        // A large value is decoded a window of the file at a time.
        constexpr std::size_t HEAD = 64;
        const Source& source = *source_;
        const std::uint64_t start = entry.rawStart;
        const std::size_t rawSize = entry.rawSize;
        std::optional<std::string> head = source.copy(start, HEAD);
        if (!head) {
            return false;
        }
        const RawText raw(std::move(*head), [&source, start, rawSize](const RawText::Feed& feed) {
            return source.pass(start, rawSize, feed);
        });
        decoded = decodeValue(raw, text, expected);
    }
    if (!decoded) {
        return false;
    }
    isString = decoded->isString;
    size = decoded->size;
    same = decoded->same;
    return true;
}

const IniFile::Entry* IniFile::find(std::string_view key) const {
    // Readers mostly ask for the keys in the file's order: the one after the
    // last one found comes first.
    if (nextGuess_ < entries_.size() && entries_[nextGuess_].key == key) {
        return &entries_[nextGuess_++];
    }
    if (slots_.empty()) {
        return nullptr;
    }
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.hash == hash && entry.key == key) {
            nextGuess_ = slots_[slot];
            return &entry;
        }
    }
    return nullptr;
}

std::optional<IniValue> IniFile::kindAndSize(std::string_view key, std::size_t& size) const {
    const Entry* entry = find(key);
    if (!entry) {
        return std::nullopt;
    }
    if (entry->value) {
        size = entry->value->bytes.size();
        return IniValue{{}, entry->value->isString};
    }
    bool isString = false;
    bool same = true;
    if (!decodeEntry(*entry, nullptr, nullptr, isString, size, same)) {
        return std::nullopt;
    }
    return IniValue{{}, isString};
}

std::optional<IniValue> IniFile::value(std::string_view key) const {
    const Entry* entry = find(key);
    if (!entry) {
        return std::nullopt;
    }
    if (entry->value) {
        return *entry->value;
    }
    IniValue value;
    value.bytes.reserve(decodedCapacity(entry->rawSize));
    std::size_t size = 0;
    bool same = true;
    if (!decodeEntry(*entry, &value.bytes, nullptr, value.isString, size, same)) {
        return std::nullopt;
    }
    return value;
}

bool IniFile::holds(std::string_view key, const IniValueRef& value) const {
    const Entry* entry = find(key);
    if (!entry) {
        return false;
    }
    const std::size_t size = value.bytes.size() + (value.terminated ? 1 : 0);
    if (entry->value) {
        const std::string& bytes = entry->value->bytes;
        return entry->value->isString == value.isString && bytes.size() == size &&
               bytes.starts_with(value.bytes) && (!value.terminated || bytes.back() == '\0');
    }
    bool isString = false;
    std::size_t decodedSize = 0;
    bool same = true;
    return decodeEntry(*entry, nullptr, &value, isString, decodedSize, same) &&
           isString == value.isString && same && decodedSize == size;
}

void IniFile::set(std::string_view key, IniValue value) {
    add(normalizedKey(key)).value = std::make_unique<IniValue>(std::move(value));
}

std::vector<std::string> IniFile::keys(std::string_view group) const {
    std::vector<std::string> out;
    for (const Entry& entry : entries_) {
        const std::string_view key = entry.key;
        if (key.size() > group.size() + 1 && key.starts_with(group) && key[group.size()] == '/' &&
            key.find('/', group.size() + 1) == std::string_view::npos) {
            out.emplace_back(key.substr(group.size() + 1));
        }
    }
    return out;
}

bool IniFile::writeTo(int fd) const {
    const Layout layout = this->layout();
    FileWriter out(fd);
    std::size_t current = std::string_view::npos;
    layout.write(out, 0, layout.items.size(), current);
    if (!out.finish()) {
        errno = out.error();
        return false;
    }
    return true;
}

// The new file of an update while changed values go straight into it: the
// old file's lines are written up to each changed one, as they are.
struct IniFileUpdate::Stream {
    explicit Stream(const IniFile& file) : layout(file.layout()) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { discard(); }

    // Makes the new file beside `path`: 0 or the errno value.
    int open(const std::string& path) {
        temporary = path + ".XXXXXX";
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        if (::fchmod(fd, 0600) != 0) {
            const int error = errno;
            discard();
            return error;
        }
        out.emplace(fd);
        return 0;
    }
    void discard() {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            fd = -1;
        }
    }

    // Writes `key` with `value` where the layout puts it: an old key in its
    // place, a new one after the other keys of its group, a new group after
    // all others. False when the stream has gone past that place.
    bool put(const IniFile& file, const std::string& key, const IniValueRef& value) {
        const std::string_view name = sectionOf(key);
        std::size_t section = 0;
        if (const IniFile::Entry* entry = file.find(key)) {
            const std::size_t item = layout.itemOfEntry[entry - file.entries_.data()];
            if (item < next) {
                return false;
            }
            layout.write(*out, next, item, current);
            next = item + 1;
            section = layout.items[item].section;
        } else if (const auto old = layout.sectionIndex.find(name);
                   old != layout.sectionIndex.end()) {
            const std::size_t end = layout.sections[old->second].end;
            if (pastOldSections || next > end) {
                return false;
            }
            layout.write(*out, next, end, current);
            next = end;
            section = old->second;
        } else {
            if (!pastOldSections || name != newSections.back()) {
                if (std::find(newSections.begin(), newSections.end(), name) != newSections.end()) {
                    return false;
                }
                layout.write(*out, next, layout.items.size(), current);
                next = layout.items.size();
                pastOldSections = true;
                newSections.emplace_back(name);
            }
            section = layout.sections.size() + newSections.size() - 1;
        }
        if (section != current) {
            writeSectionHeader(*out, name, current == std::string_view::npos);
            current = section;
        }
        writeKeyStart(*out, name, key);
        const std::size_t begin = out->position();
        writeValue(*out, value);
        written.push_back({key, begin, out->position()});
        writtenKeys.insert(written.back().key);
        out->put('\n');
        return true;
    }

    // A value in the new file: where its text lies.
    struct Written {
        std::string key;
        std::size_t begin;
        std::size_t end;
    };

    std::string temporary;
    int fd = -1;
    std::optional<FileWriter> out;
    IniFile::Layout layout;
    std::size_t next = 0;                          // the first old item not yet written
    std::size_t current = std::string_view::npos;  // the group of the last line written
    bool pastOldSections = false;
    std::vector<std::string> newSections;  // groups the old file lacks, in order
    std::deque<Written> written;           // the values written, in order
    std::unordered_set<std::string_view> writtenKeys;
};

IniFileUpdate::IniFileUpdate(std::string path, IniFile& file)
    : path_(std::move(path)), file_(file) {}

IniFileUpdate::~IniFileUpdate() = default;

bool IniFileUpdate::set(std::string_view key, const IniValueRef& value) {
    const std::string name = normalizedKey(key);
    if (stream_ && stream_->writtenKeys.count(name) != 0) {
        holdValues();  // a second value for a key: the first one is compared
    }
    if (file_.holds(name, value)) {
        return false;
    }
    changed_ = true;
    if (!holding_ && !stream_) {
        stream_ = std::make_unique<Stream>(file_);
        if (const int error = stream_->open(path_)) {
            error_ = error;
            stream_.reset();
            holding_ = true;
        }
    }
    if (!holding_) {
        if (stream_->put(file_, name, value)) {
            return true;
        }
        holdValues();
    }
    file_.set(name, value.copy());
    return true;
}

void IniFileUpdate::holdValues() {
    if (!stream_) {
        return;
    }
    holding_ = true;
    // The values written are read back from the new file, as the text it
    // holds for them. After a failed write they are lost, and so is the
    // update.
    std::string text;
    const int error = stream_->out->finish() ? readWhole(stream_->fd, text) : stream_->out->error();
    if (error == 0) {
        file_.heldTexts_.push_back(std::move(text));
        for (const Stream::Written& written : stream_->written) {
            IniFile::Entry& entry = file_.add(written.key);
            entry.value.reset();
            entry.heldText = file_.heldTexts_.size();
            entry.rawStart = written.begin;
            entry.rawSize = written.end - written.begin;
        }
    }
    if (error_ == 0) {
        error_ = error;
    }
    stream_.reset();
}

int IniFileUpdate::commit() {
    if (!changed_) {
        return 0;
    }
    changed_ = false;
    if (error_ != 0) {
        stream_.reset();
        return error_;
    }
    if (holding_) {
        return replaceWithIniFile(path_, file_);
    }
    Stream& stream = *stream_;
    stream.layout.write(*stream.out, stream.next, stream.layout.items.size(), stream.current);
    int error = 0;
    if (!stream.out->finish()) {
        error = stream.out->error();
    } else if (::fsync(stream.fd) != 0) {
        error = errno;
    }
    if (::close(stream.fd) != 0 && error == 0) {
        error = errno;
    }
    stream.fd = -1;
    if (error == 0 && ::rename(stream.temporary.c_str(), path_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(stream.temporary.c_str());
    }
    stream_.reset();
    return error;
}

int readPrivateFile(const std::string& path, IniFile& out, bool& refused) {
    out = IniFile();
    refused = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return 0;
        }
        if (errno == ELOOP) {
            refused = true;  // a symlink at the name
            return 0;
        }
        return errno;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        refused = true;
        return S_ISREG(st.st_mode) ? error : 0;
    }
    return out.read(fd);
}

int replaceWithIniFile(const std::string& path, const IniFile& file) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    if (::fchmod(fd, 0600) != 0 || !file.writeTo(fd) || ::fsync(fd) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}

}  // namespace stashpad::posix
