// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the byte and text helpers and the pane's byte map on any
// bytes. Every round trip that must hold is checked; a failed check aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "pane/pane_text_map.h"
#include "text/ascii.h"
#include "text/line_ends.h"
#include "text/utf8.h"

namespace {

using namespace stashpad;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void checkUtf8(std::string_view bytes) {
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) {
        ++ascii;
    }
    check(asciiPrefix(bytes) == ascii);
    check(isAscii(bytes) == (ascii == bytes.size()));

    // Each step is a character or one invalid byte, and they cover the bytes.
    std::size_t steps = 0;
    for (std::string_view rest = bytes; !rest.empty(); ++steps) {
        const Utf8Char c = readUtf8(rest);
        check(c.length <= 4 && c.length <= rest.size());
        rest.remove_prefix(c.length == 0 ? 1 : c.length);
    }
    const std::u16string units = utf16FromUtf8(bytes);
    const std::string again = utf8FromUtf16(units);
    // Valid UTF-8 comes back byte for byte; anything comes back as itself
    // the second time round.
    check(isValidUtf8(bytes) == (again == bytes));
    check(isValidUtf8(again));
    check(utf16FromUtf8(again) == units);
    check(units.size() >= steps && units.size() <= 2 * steps);
}

// The input as UTF-16 units: UTF-8 and back gives them with each unpaired
// half of a pair replaced.
void checkUtf16(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    const std::string utf8 = utf8FromUtf16(units);
    check(isValidUtf8(utf8));
    std::u16string expected;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            expected.append(units, i++, 2);
        } else if (isHighSurrogate(units[i]) || isLowSurrogate(units[i])) {
            expected += char16_t{0xFFFD};
        } else {
            expected += units[i];
        }
    }
    check(utf16FromUtf8(utf8) == expected);
}

void checkLineEnds(std::string_view bytes) {
    const std::string lf = toLfLineEnds(bytes);
    const std::string crLf = toCrLfLineEnds(bytes);
    check(toLfLineEnds(crLf) == lf);
    check(toCrLfLineEnds(crLf) == crLf);
    if (bytes.find('\r') == std::string_view::npos) {
        check(toLfLineEnds(crLf) == bytes);
    }
    std::string pieces;
    forEachLfPiece(bytes, [&](std::string_view piece) { pieces.append(piece); });
    check(pieces == lf);
}

// The pane's map of the bytes: an untouched text exports its bytes, and so
// does one where a character was typed and erased again.
void checkPaneMap(std::string_view bytes) {
    auto map = std::make_shared<UnitMap>(std::make_shared<const std::string>(bytes));
    map->readAll();
    std::u16string units = controlUnits(bytes);
    check(map->unitCount() == units.size());
    check(map->units(0, units.size()) == units);

    struct Control : PaneTextMap::Reader {
        std::u16string* units;
        std::u16string read(std::size_t position, std::size_t count) const override {
            return units->substr(position, count);
        }
    } control;
    control.units = &units;
    PaneTextMap text;
    text.reset(map);
    check(text.exportText(control).bytes() == bytes);

    const std::size_t byte = groupStart(bytes, bytes.size() / 2);
    const std::size_t unit = map->unitOffset(byte);
    check(map->byteOffset(unit) == byte);
    units.insert(unit, 1, u'Q');
    text.contentsChanged(unit, 0, 1, units.size());
    units.erase(unit, 1);
    text.contentsChanged(unit, 1, 0, units.size());
    check(text.exportText(control).bytes() == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkUtf8(bytes);
    checkUtf16(bytes);
    checkLineEnds(bytes);
    checkPaneMap(bytes);
    return 0;
}
