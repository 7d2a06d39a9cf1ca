// SPDX-License-Identifier: GPL-3.0-or-later
#include "persist/settings.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/main_window.h"

namespace stashpad {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the settings record is stored in the machine's byte order");

// Font and colour values are read into a buffer of 260 bytes, at most 259.
constexpr std::size_t PANE_VALUE_MAX = 259;

// A stored pane value, when it is there, non-empty and not starting with NUL;
// the text ends at its first NUL.
std::optional<std::string> readPaneValue(ProfileStore& profile, std::string_view key) {
    std::optional<std::string> value = profile.readData(USER_PROFILE, APP_NAME, key);
    if (!value || value->empty() || (*value)[0] == '\0') {
        return std::nullopt;
    }
    value->resize(std::min(value->size(), PANE_VALUE_MAX));
    value->resize(std::strlen(value->c_str()));
    return value;
}

// Decimal text to a colour: leading white space, an optional sign, digits;
// no digits give 0. Values beyond 32 bits wrap as the colour's bits.
Color parseColor(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<Color>(static_cast<std::uint32_t>(value));
}

std::string withTerminator(std::string text) {
    text.push_back('\0');
    return text;
}

}  // namespace

void loadSettings(MainWindow& window) {
    Settings& settings = window.state->settings;
    const std::optional<std::string> stored =
        window.platform.profile.readData(USER_PROFILE, APP_NAME, KEY_SETTINGS);
    if (stored) {
        std::memcpy(&settings, stored->data(),
                    std::min<std::size_t>(stored->size(), SETTINGS_SIZE));
        if (stored->size() == SETTINGS_SIZE && settings.size == SETTINGS_SIZE) {
            return;
        }
    }
    // All five fields together, whatever check failed; nothing of the damaged
    // record, its reserved bytes included, goes back to the profile.
    settings = Settings{};
    settings.size = SETTINGS_SIZE;
    settings.mode = 0;
    settings.printerPort = 1;
    settings.saveOnClose = 1;
    settings.saveNightly = 1;
}

void saveMainWindowState(MainWindow& window) {
    Platform& platform = window.platform;
    platform.profile.writeData(USER_PROFILE, APP_NAME, KEY_POS_WINDOW,
                               platform.windows.windowGeometry(window.handle));
    const Settings& settings = window.state->settings;
    platform.profile.writeData(
        USER_PROFILE, APP_NAME, KEY_SETTINGS,
        std::string_view(reinterpret_cast<const char*>(&settings), SETTINGS_SIZE));
}

void restorePaneState(MainWindow& window) {
    ProfileStore& profile = window.platform.profile;
    if (const auto font = readPaneValue(profile, KEY_FONT)) {
        window.pane->setFontName(*font);
    }
    if (const auto color = readPaneValue(profile, KEY_COLOR)) {
        window.pane->setBackColor(parseColor(*color));
    }
}

void savePaneState(MainWindow& window) {
    ProfileStore& profile = window.platform.profile;
    TextPane& pane = *window.pane;
    std::string font = pane.fontName();
    font.resize(std::min(font.size(), PANE_VALUE_MAX));
    font.resize(std::strlen(font.c_str()));
    profile.writeData(USER_PROFILE, APP_NAME, KEY_FONT, withTerminator(std::move(font)));

    const Color color = pane.isReadOnly() ? pane.backColor() : window.state->savedBackColor;
    profile.writeData(USER_PROFILE, APP_NAME, KEY_COLOR, withTerminator(std::to_string(color)));
}

}  // namespace stashpad
