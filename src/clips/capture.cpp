// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips/capture.h"

#include <algorithm>
#include <array>

#include "clipboard/clipboard_link.h"

namespace stashpad {
namespace {

// Applies a newly copied text to the clip list in the way the capture mode asks. captureText
// filters out paused captures and empty texts, then picks the mode's function: sliding inserts at
// the front, fixed overwrites the active clip, append extends it, and rotate only moves the active
// index. Append and rotate change what the clipboard should hold, so they publish the active clip
// afterwards. stepOnPaste makes the same rotation when the clipboard can report pastes.
bool endsWithCrLf(const std::string& text) {
    return text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
}

// Two absent texts do not count as the same, which is why captureSliding tests that case
// separately.
bool sameText(const ClipText& a, const ClipText& b) {
    return a && b && *a == *b;
}

struct Tone {
    std::uint32_t frequencyHz;
    std::uint32_t durationMs;
};
constexpr std::array<Tone, 4> ROTATE_TONES{{{1200, 50}, {800, 50}, {1200, 50}, {800, 50}}};

void rotate(MainWindow& window, MainState& state, SystemClipboard::Write why) {
    // Wraps from the last clip to the first: with 5 clips, index 4 goes to 0. The index moves
    // before the publish, which writes whichever clip is active.
    state.activeIndex = (state.activeIndex + 1) % clipCount(state);
    publishActiveClip(window, state, why);
    for (const Tone& tone : ROTATE_TONES) {
        window.platform.sounds.tone(tone.frequencyHz, tone.durationMs);
    }
}

}  // namespace

void captureText(MainWindow& window, MainState& state, ClipText newText) {
    if (window.capturePaused) {
        return;  // nothing is stored, nothing published
    }
    // From here on an empty text is an absent one, so the modes have a single case to handle.
    if (newText && newText->empty()) {
        newText.reset();
    }
    switch (state.settings.mode) {
        case static_cast<std::uint8_t>(CaptureMode::Sliding):
            captureSliding(state, std::move(newText));
            break;
        case static_cast<std::uint8_t>(CaptureMode::Fixed):
            captureFixed(state, std::move(newText));
            break;
        case static_cast<std::uint8_t>(CaptureMode::Append):
            captureAppend(window, state, std::move(newText));
            break;
        case static_cast<std::uint8_t>(CaptureMode::Rotate):
            // Stepping on pastes, a copy leaves the list and the clipboard
            // alone: the next clip waits for the next paste.
            if (!window.platform.clipboard.tellsPastes()) {
                captureRotate(window, state);
            }
            break;
        default:
            break;  // an unknown mode takes nothing
    }
}

void captureSliding(MainState& state, ClipText newText) {
    if (clipCount(state) < PERMANENT_CLIP_COUNT) {
        return;
    }
    const Clip& active = activeClip(state);
    if (sameText(active.text, newText)) {
        return;
    }
    // Without this, copying nothing onto an empty clip would still shift the list.
    if (isEmptyClip(active) && !newText) {
        return;
    }
    // The drop slot: the first empty clip among 0 to 3, else the oldest, 4.
    std::uint32_t drop = PERMANENT_CLIP_COUNT - 1;
    for (std::uint32_t i = 0; i + 1 < PERMANENT_CLIP_COUNT; ++i) {
        if (isEmptyClip(state.clips[i])) {
            drop = i;
            break;
        }
    }
    auto first = state.clips.begin();
    // Moves the clips before the drop slot up by one, over it. With drop = 2, clips 0 and 1 go to
    // 1 and 2, and those from 3 on stay put.
    std::move_backward(first, first + drop, first + drop + 1);
    state.clips[0] = Clip{std::move(newText), std::nullopt};
    state.activeIndex = 0;
}

// The old name goes with the old text, and an absent text leaves the clip without one.
void captureFixed(MainState& state, ClipText newText) {
    Clip& active = activeClip(state);
    active.name.reset();
    active.text = std::move(newText);
}

void captureAppend(MainWindow& window, MainState& state, ClipText newText) {
    Clip& active = activeClip(state);
    // The clipboard holds the whole clip after an append, so copying that again must not double
    // it.
    if (sameText(active.text, newText)) {
        return;
    }
    std::string combined = active.text ? *active.text : std::string();
    // "abc" and "d" give "abc\r\nd", but "ab" and "d" give "abd", as fewer than 3 bytes get no
    // separator.
    const bool needsSeparator = combined.size() >= 3 && !endsWithCrLf(combined);
    combined.reserve(combined.size() + 2 + (newText ? newText->size() : 0));
    if (needsSeparator) {
        combined += "\r\n";
    }
    if (newText) {
        combined += *newText;
    }
    active.text = std::move(combined);
    newText.reset();
    publishActiveClip(window, state, SystemClipboard::Write::AfterCapture);
}

void captureRotate(MainWindow& window, MainState& state) {
    rotate(window, state, SystemClipboard::Write::AfterCapture);
}

void stepOnPaste(MainWindow& window, MainState& state) {
    // Rotating takes a remainder by the clip count, so an empty list has to stop here. The
    // tellsPastes test is the reverse of captureText's, so a clip is stepped by copies or by
    // pastes, not both.
    if (window.capturePaused || state.clips.empty() ||
        state.settings.mode != static_cast<std::uint8_t>(CaptureMode::Rotate) ||
        !window.platform.clipboard.tellsPastes()) {
        return;
    }
    // Not a capture: nothing newer than the paste is on the clipboard.
    rotate(window, state, SystemClipboard::Write::Pick);
}

}  // namespace stashpad
