// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one bridge between the program's texts (bytes, UTF-8 where they are
// text) and Qt's strings.

#include <string_view>

#include <QString>

namespace stashpad::qt {

// Bytes as the text a widget shows: UTF-8, each byte that is not part of it
// one U+FFFD (as utf16FromUtf8), and a byte order mark at the start dropped,
// as Qt's decoder does.
inline QString toDisplayText(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace stashpad::qt
