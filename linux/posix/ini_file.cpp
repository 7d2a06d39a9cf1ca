#include "posix/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace stashpad::posix {
namespace {

constexpr std::string_view BYTE_ARRAY_PREFIX = "@ByteArray(";
constexpr std::string_view STRING_PREFIX = "@String(";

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

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The length of the valid UTF-8 sequence at the start of `s` and its code
// point, or 0 when it is not valid.
std::size_t utf8Sequence(std::string_view s, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t length = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Where decoded bytes go: a string, a counter, or a comparison with bytes
// expected. The first `skip` bytes are dropped (the "@ByteArray(" around a
// value).
struct Output {
    std::string* text = nullptr;
    const std::string* expected = nullptr;
    std::size_t skip = 0;
    std::size_t limit = std::string_view::npos;  // bytes kept after the skipped ones
    std::size_t size = 0;
    bool same = true;
    // The first bytes and the last one, for telling a value's kind.
    bool keepHead = false;
    std::string head;
    char last = 0;

    void put(std::string_view bytes) {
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
        if (keepHead && head.size() < 16) {
            head.append(bytes.substr(0, 16 - head.size()));
        }
        last = bytes.back();
        if (text) {
            text->append(bytes);
        } else if (expected && same) {
            same = size + bytes.size() <= expected->size() &&
                   std::memcmp(expected->data() + size, bytes.data(), bytes.size()) == 0;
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

    // Bytes of the file, UTF-8.
    void raw(std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t ascii = 0;
            while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) {
                ++ascii;
            }
            if (ascii > 0) {
                flushHigh();
                out_.put(bytes.substr(0, ascii));
                bytes.remove_prefix(ascii);
                continue;
            }
            char32_t cp = 0;
            const std::size_t length = utf8Sequence(bytes, cp);
            flushHigh();
            if (length == 0) {
                codePoint(0xFFFD);
                bytes.remove_prefix(1);
            } else {
                codePoint(cp);
                bytes.remove_prefix(length);
            }
        }
    }
    // One UTF-16 code unit from an escape.
    void unit(char16_t u) {
        if (u >= 0xDC00 && u <= 0xDFFF && high_) {
            const char32_t cp = 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (u - 0xDC00);
            high_ = 0;
            codePoint(cp);
            return;
        }
        flushHigh();
        if (u >= 0xD800 && u <= 0xDBFF && !latin1_) {
            high_ = u;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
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
            buffer_.clear();
            appendUtf8(buffer_, cp);
            out_.put(buffer_);
        }
    }

    Output& out_;
    bool latin1_;
    char16_t high_ = 0;
    std::string buffer_;
};

// Decodes the escaped text of a value as QSettings does: quotes, backslash
// escapes, and unquoted commas that make it a list. `separator` is called at
// each such comma; trailing blanks of an unquoted part are dropped.
template <class Separator>
void unescape(std::string_view s, ValueSink& sink, Separator separator) {
    static constexpr char ESCAPES[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                          {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                          {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    std::size_t i = 0;
    bool inQuotes = false;
    bool quoted = false;
    std::string_view blanks;  // trailing blanks not yet passed on
    const auto skipBlanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
            ++i;
        }
    };
    const auto flushBlanks = [&] {
        if (!blanks.empty()) {
            sink.raw(blanks);
            blanks = {};
        }
    };
    skipBlanks();
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\') {
            ++i;
            if (i >= s.size()) {
                break;
            }
            const char e = s[i++];
            flushBlanks();
            const auto* code = std::find_if(std::begin(ESCAPES), std::end(ESCAPES),
                                            [e](const char(&p)[2]) { return p[0] == e; });
            if (code != std::end(ESCAPES)) {
                sink.unit(static_cast<char16_t>(code[0][1]));
            } else if (e == 'x') {
                if (i >= s.size()) {
                    break;
                }
                if (hexValue(s[i]) >= 0) {
                    char16_t value = 0;
                    while (i < s.size() && hexValue(s[i]) >= 0) {
                        value = static_cast<char16_t>((value << 4) + hexValue(s[i++]));
                    }
                    sink.unit(value);
                }
            } else if (e >= '0' && e <= '7') {
                auto value = static_cast<char16_t>(e - '0');
                while (i < s.size() && s[i] >= '0' && s[i] <= '7') {
                    value = static_cast<char16_t>((value << 3) + (s[i++] - '0'));
                }
                sink.unit(value);
            } else if (e == '\n' || e == '\r') {
                if (i < s.size() && (s[i] == '\n' || s[i] == '\r') && s[i] != e) {
                    ++i;
                }
            }
            continue;  // any other escaped character is dropped
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (quoted) {
                flushBlanks();
            }
            blanks = {};
            separator();
            quoted = false;
            ++i;
            skipBlanks();
            continue;
        }
        std::size_t j = i + 1;
        while (j < s.size() && s[j] != '\\' && s[j] != '"' && s[j] != ',') {
            ++j;
        }
        std::string_view run = s.substr(i, j - i);
        i = j;
        flushBlanks();
        std::size_t kept = run.size();
        while (kept > 0 && (run[kept - 1] == ' ' || run[kept - 1] == '\t')) {
            --kept;
        }
        sink.raw(run.substr(0, kept));
        blanks = run.substr(kept);
    }
    if (quoted) {
        flushBlanks();
    }
    sink.end();
}

enum class Kind { Text, ByteArray, StringValue, AtText, List, Absent };

// What a value is, as QSettings tells it from the decoded text: "@ByteArray(...)",
// "@String(...)", "@@..." for a text beginning with "@", another "@Kind(...)"
// that Stashpad never stores, a list, or plain text. `textSize`: the decoded
// text's size.
Kind kindOf(std::string_view raw, std::size_t& textSize) {
    Output out;
    out.keepHead = true;
    bool list = false;
    ValueSink sink(out, false);
    unescape(raw, sink, [&] { list = true; });
    textSize = out.size;
    if (list) {
        return Kind::List;
    }
    const std::string_view head = out.head;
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

Kind cachedKind(std::string_view raw, int& cache, std::size_t& cachedSize, std::size_t& textSize) {
    if (cache < 0) {
        cache = static_cast<int>(kindOf(raw, cachedSize));
    }
    textSize = cachedSize;
    return static_cast<Kind>(cache);
}

// Decodes `raw` of kind `kind` into `out`; false when it gives no value.
bool decode(std::string_view raw, Kind kind, Output& out, bool& isString) {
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
                unescape(raw, sink, [&] {
                    sink.end();
                    parts.emplace_back();
                    part.text = &parts.back();
                });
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
            const std::size_t skip = kind == Kind::ByteArray     ? BYTE_ARRAY_PREFIX.size()
                                     : kind == Kind::StringValue ? STRING_PREFIX.size()
                                     : kind == Kind::AtText      ? 1
                                                                 : 0;
            if ((kind == Kind::ByteArray || kind == Kind::StringValue) && out.text) {
                // Without the closing parenthesis.
                out.skip = skip;
                ValueSink sink(out, latin1);
                unescape(raw, sink, [] {});
                out.text->pop_back();
                --out.size;
                return true;
            }
            if (kind == Kind::ByteArray || kind == Kind::StringValue) {
                // Without the closing parenthesis: counted first.
                Output counter;
                counter.skip = skip;
                ValueSink sink(counter, latin1);
                unescape(raw, sink, [] {});
                out.limit = counter.size - 1;
            }
            out.skip = skip;
            ValueSink sink(out, latin1);
            unescape(raw, sink, [] {});
            return true;
        }
    }
    return false;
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
        appendUtf8(out, value >= 0xD800 && value <= 0xDFFF ? 0xFFFD : value);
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
            char32_t cp = 0;
            std::size_t length = utf8Sequence(key.substr(i), cp);
            if (length == 0) {
                cp = 0xFFFD;
                length = 1;
            }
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

// One logical line of the file, by QSettings' rules: a backslash carries the
// line on, a quote holds line ends and semicolons, a semicolon starts a
// comment. `equals`: the position of the first '=' outside quotes, or npos.
bool readIniLine(std::string_view data, std::size_t& pos, std::size_t& start, std::size_t& length,
                 std::size_t& equals) {
    static const auto SPECIAL = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {'"', ';', '=', '\\', '\n', '\r'}) {
            table[c] = true;
        }
        return table;
    }();
    const std::size_t n = data.size();
    bool inQuotes = false;
    equals = std::string_view::npos;
    start = pos;
    while (start < n && isLineSpace(data[start])) {
        ++start;
    }
    std::size_t i = start;
    while (i < n) {
        while (i < n && !SPECIAL[static_cast<unsigned char>(data[i])]) {
            ++i;
        }
        if (i == n) {
            break;
        }
        const char ch = data[i++];
        if (ch == '=') {
            if (!inQuotes && equals == std::string_view::npos) {
                equals = i - 1;
            }
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < n) {
                const char next = data[i++];
                if (i < n &&
                    ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n'))) {
                    ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (i == start + 1) {  // ';' at the start: a comment line
            while (i < n && data[i] != '\n' && data[i] != '\r') {
                ++i;
            }
            while (i < n && isLineSpace(data[i])) {
                ++i;
            }
            start = i;
        } else if (!inQuotes) {
            --i;
            break;
        }
    }
    pos = i;
    length = i - start;
    return length > 0;
}

// Buffered writes to a descriptor.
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
    bool finish() {
        flush();
        return ok_;
    }

private:
    static constexpr std::size_t CAPACITY = 1 << 20;
    void flush() {
        writeAll(buffer_);
        buffer_.clear();
    }
    void writeAll(std::string_view bytes) {
        while (ok_ && !bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ok_ = false;
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int fd_;
    bool ok_ = true;
    std::string buffer_;
};

// Writes a value as QSettings' IniFormat does: a byte array as
// "@ByteArray(...)" with every byte outside printable ASCII escaped, a string
// as UTF-8 text with control characters escaped; quoted when it holds
// ';', ',' or '=' or has a space at either end.
void writeValue(FileWriter& out, const IniValue& value) {
    const std::string_view bytes = value.bytes;
    std::string_view prefix;
    std::string_view suffix;
    if (!value.isString) {
        prefix = BYTE_ARRAY_PREFIX;
        suffix = ")";
    } else if (bytes.starts_with('@')) {
        prefix = "@";
    }
    const bool textCodec = value.isString;
    const bool quotes = bytes.find_first_of(";,=") != std::string_view::npos ||
                        (prefix.empty() && (bytes.starts_with(' ') || bytes.ends_with(' ')));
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
    bool escapeNextIfHex = false;
    std::size_t plain = 0;  // a run of bytes written as they are
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool asIs = !(escapeNextIfHex && isHexDigit(c)) && c > 0x1F && c != '"' &&
                          c != '\\' && (textCodec || c < 0x7F);
        if (asIs) {
            escapeNextIfHex = false;
            continue;
        }
        out.put(bytes.substr(plain, i - plain));
        plain = i + 1;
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
    out.put(bytes.substr(plain));
    out.put(suffix);
    if (quotes) {
        out.put('"');
    }
}

}  // namespace

IniFile::IniFile(std::string text) : text_(std::move(text)) {
    const std::string_view data = text_;
    std::string section;  // "group/", or empty for the top level
    std::size_t pos = 0;
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t equals = 0;
    while (readIniLine(data, pos, start, length, equals)) {
        const std::string_view line = data.substr(start, length);
        if (line.starts_with('[')) {
            const std::size_t close = line.find(']');
            std::string_view name = trimmed(
                close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
            section.clear();
            const auto isGeneral = [](std::string_view s) {
                return s.size() == 7 && std::equal(s.begin(), s.end(), "general",
                                                   [](char a, char b) { return (a | 0x20) == b; });
            };
            if (!isGeneral(name)) {
                if (name.starts_with('%') && isGeneral(name.substr(1))) {
                    section = std::string(name.substr(1));
                } else {
                    section = unescapedKey(name);
                }
                section += '/';
            }
            continue;
        }
        if (equals == std::string_view::npos) {
            continue;  // a comment, or a damaged line
        }
        const std::string_view key = trimmed(data.substr(start, equals - start));
        std::string full = normalizedKey(section + unescapedKey(key));
        const std::string_view raw = data.substr(equals + 1, start + length - equals - 1);
        const auto [it, added] = index_.try_emplace(std::move(full), entries_.size());
        if (added) {
            entries_.push_back(Entry{it->first, raw, std::nullopt});
        } else {
            entries_[it->second].raw = raw;  // the later one counts
            entries_[it->second].kind = -1;
        }
    }
}

std::optional<IniValue> IniFile::kindAndSize(std::string_view key, std::size_t& size) const {
    const auto it = index_.find(std::string(key));
    if (it == index_.end()) {
        return std::nullopt;
    }
    const Entry& entry = entries_[it->second];
    if (entry.value) {
        size = entry.value->bytes.size();
        return IniValue{{}, entry.value->isString};
    }
    std::size_t textSize = 0;
    const Kind kind = cachedKind(entry.raw, entry.kind, entry.textSize, textSize);
    if (kind == Kind::Text) {
        size = textSize;
        return IniValue{{}, true};
    }
    Output out;
    bool isString = false;
    if (!decode(entry.raw, kind, out, isString)) {
        return std::nullopt;
    }
    size = out.size;
    return IniValue{{}, isString};
}

std::optional<IniValue> IniFile::value(std::string_view key) const {
    const auto it = index_.find(std::string(key));
    if (it == index_.end()) {
        return std::nullopt;
    }
    const Entry& entry = entries_[it->second];
    if (entry.value) {
        return entry.value;
    }
    std::size_t textSize = 0;
    const Kind kind = cachedKind(entry.raw, entry.kind, entry.textSize, textSize);
    IniValue value;
    value.bytes.reserve(kind == Kind::Text ? textSize : entry.raw.size());
    Output out;
    out.text = &value.bytes;
    if (!decode(entry.raw, kind, out, value.isString)) {
        return std::nullopt;
    }
    return value;
}

bool IniFile::holds(std::string_view key, const IniValue& value) const {
    const auto it = index_.find(std::string(key));
    if (it == index_.end()) {
        return false;
    }
    const Entry& entry = entries_[it->second];
    if (entry.value) {
        return *entry.value == value;
    }
    std::size_t textSize = 0;
    const Kind kind = cachedKind(entry.raw, entry.kind, entry.textSize, textSize);
    Output out;
    out.expected = &value.bytes;
    bool isString = false;
    return decode(entry.raw, kind, out, isString) && isString == value.isString && out.same &&
           out.size == value.bytes.size();
}

void IniFile::set(std::string_view key, IniValue value) {
    std::string full = normalizedKey(key);
    const auto [it, added] = index_.try_emplace(std::move(full), entries_.size());
    if (added) {
        entries_.push_back(Entry{it->first, {}, std::move(value)});
    } else {
        entries_[it->second].value = std::move(value);
    }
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
    // Sections in the order they first appear; the top level first, as
    // "[General]".
    std::vector<std::string> sections;
    std::map<std::string, std::vector<const Entry*>, std::less<>> bySection;
    for (const Entry& entry : entries_) {
        const std::size_t slash = entry.key.find('/');
        std::string section =
            slash == std::string::npos ? std::string() : entry.key.substr(0, slash);
        auto& list = bySection[section];
        if (list.empty()) {
            sections.push_back(section);
        }
        list.push_back(&entry);
    }
    std::stable_partition(sections.begin(), sections.end(),
                          [](const std::string& s) { return s.empty(); });
    FileWriter out(fd);
    std::string line;
    bool first = true;
    for (const std::string& section : sections) {
        line.clear();
        if (!first) {
            line += '\n';
        }
        first = false;
        line += '[';
        if (section.empty()) {
            line += "General";
        } else {
            if (section.size() == 7 && std::equal(section.begin(), section.end(), "general",
                                                  [](char a, char b) { return (a | 0x20) == b; })) {
                line += '%';
            }
            appendEscapedKey(line, section);
        }
        line += "]\n";
        out.put(line);
        for (const Entry* entry : bySection[section]) {
            line.clear();
            appendEscapedKey(line, section.empty()
                                       ? std::string_view(entry->key)
                                       : std::string_view(entry->key).substr(section.size() + 1));
            line += '=';
            out.put(line);
            if (entry->value) {
                writeValue(out, *entry->value);
            } else {
                out.put(entry->raw);  // kept as it was, whatever it holds
            }
            out.put('\n');
        }
    }
    return out.finish();
}

int readPrivateFile(const std::string& path, std::string& out, bool& refused) {
    out.clear();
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
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            out.resize(out.size() + 65536);  // the file grew
        }
        const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            out.clear();
            return error;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(filled);
    return 0;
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
