// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips/capture.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;
using Texts = std::vector<ClipText>;

// Tests what a captured text does to the clip list in each capture mode. A test fills the list and
// picks the active clip, then calls one mode's function, goes through the dispatcher captureText,
// or acts as another program at the fake clipboard. It then compares the list, the active index,
// and the clipboard writes and tones that the fakes recorded. Sliding and Fixed are expected to
// leave the clipboard alone, while Append and Rotate publish the active clip's text.
class CaptureTest : public ::testing::Test, public AppHarness {
protected:
    // Replaces the whole list with nameless clips but leaves the active index as it was, so a test
    // that needs an index other than the initial 0 sets it separately.
    void setList(const Texts& texts) {
        state().clips.clear();
        for (const auto& t : texts) {
            state().clips.push_back(Clip{t, std::nullopt});
        }
    }
    // An absent text and a text of length 0 stay different values here, so comparisons tell them
    // apart.
    Texts texts() const {
        Texts out;
        for (const Clip& c : window.state->clips) {
            out.push_back(c.text);
        }
        return out;
    }
};

const std::nullopt_t none = std::nullopt;

// An absent newText stands for a clipboard that was emptied.
struct SlidingCase {
    const char* what;
    Texts before;
    std::uint32_t active;
    std::optional<std::string> newText;
    Texts after;
    std::uint32_t activeAfter;
};

class SlidingTest : public CaptureTest, public ::testing::WithParamInterface<SlidingCase> {};

TEST_P(SlidingTest, SlidesTheNewTextIntoClipZero) {
    const SlidingCase& c = GetParam();
    setList(c.before);
    state().activeIndex = c.active;

    captureSliding(state(), c.newText);

    EXPECT_EQ(texts(), c.after);
    EXPECT_EQ(state().activeIndex, c.activeAfter);
}

// The new text is compared with the active clip only; if equal, nothing moves. Otherwise one of
// the first five slots is given up, the first empty one or else slot 4, the clips before it move
// down by one, and the new text becomes clip 0 and active. With {"E", "D", "", "B", "A"} slot 2
// goes, giving {"F", "E", "D", "B", "A"}. In a list of eight, slots 5 to 7 stay put. The last case
// shows that a text equal to clip 0 still enters when another clip is active.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlidingTest,
    ::testing::Values(SlidingCase{"full list drops the oldest",
                                  {"E", "D", "C", "B", "A"},
                                  0,
                                  "F",
                                  {"F", "E", "D", "C", "B"},
                                  0},
                      SlidingCase{"first empty slot is dropped",
                                  {"E", none, "C", "B", "A"},
                                  0,
                                  "F",
                                  {"F", "E", "C", "B", "A"},
                                  0},
                      SlidingCase{"empty clip zero is replaced",
                                  {none, "D", "C", "B", "A"},
                                  0,
                                  "F",
                                  {"F", "D", "C", "B", "A"},
                                  0},
                      SlidingCase{"length-0 text counts as empty",
                                  {"E", "D", "", "B", "A"},
                                  1,
                                  "F",
                                  {"F", "E", "D", "B", "A"},
                                  0},
                      SlidingCase{"same text as the active clip changes nothing",
                                  {"E", "D", "C", "B", "A", "x", "y", "F"},
                                  7,
                                  "F",
                                  {"E", "D", "C", "B", "A", "x", "y", "F"},
                                  7},
                      SlidingCase{"other text with a high clip active slides the permanent clips",
                                  {"E", "D", "C", "B", "A", "x", "y", "G"},
                                  7,
                                  "F",
                                  {"F", "E", "D", "C", "B", "x", "y", "G"},
                                  0},
                      SlidingCase{"emptied clipboard enters as an empty clip",
                                  {"E", "D", "C", "B", "A"},
                                  2,
                                  none,
                                  {none, "E", "D", "C", "B"},
                                  0},
                      SlidingCase{"emptied clipboard with an empty active clip changes nothing",
                                  {"E", none, "C", "B", "A"},
                                  1,
                                  none,
                                  {"E", none, "C", "B", "A"},
                                  1},
                      SlidingCase{"active clip compared, not clip zero",
                                  {"F", "D", "C", "B", "A"},
                                  1,
                                  "F",
                                  {"F", "F", "D", "C", "B"},
                                  0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(CaptureTest, SlidingDropsTheNameOfTheDroppedClipAndGivesTheNewClipNone) {
    setList({"E", "D", "C", "B", "A"});
    // No slot is empty, so clip 4 is the one that drops out, while clip 0 moves to slot 1 and has
    // to take its name along.
    state().clips[4].name = "oldest";
    state().clips[0].name = "newest";

    captureSliding(state(), "F");

    EXPECT_FALSE(state().clips[0].name);
    EXPECT_EQ(state().clips[1].name, "newest");
    // Every slot is checked, because moving the texts without the names would leave this one
    // behind in slot 4.
    for (const Clip& clip : state().clips) {
        EXPECT_NE(clip.name, "oldest");
    }
}

TEST_F(CaptureTest, SlidingNeverPublishes) {
    setList({"E", "D", "C", "B", "A"});
    captureSliding(state(), "F");
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(CaptureTest, FixedReplacesTextAndNameEvenForTheSameText) {
    setList({"E", "same", "C", "B", "A"});
    state().activeIndex = 1;
    state().clips[1].name = "notes";

    captureFixed(state(), "same");

    // Unlike Sliding, Fixed has no shortcut for an equal text: the text looks unchanged, but the
    // name is cleared.
    EXPECT_EQ(state().clips[1].text, "same");
    EXPECT_FALSE(state().clips[1].name);
    EXPECT_EQ(state().activeIndex, 1u);
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(CaptureTest, FixedWithAnAbsentTextEmptiesTheActiveClip) {
    setList({"E", "D", "C", "B", "A"});
    captureFixed(state(), std::nullopt);
    // The clip's text becomes absent, not a string of length 0, and the list does not close the
    // gap.
    EXPECT_FALSE(state().clips[0].text);
    EXPECT_EQ(state().clips[1].text, "D");
}

// The result is a plain string because Append leaves a text even when both inputs are absent: that
// case gives "".
struct AppendCase {
    std::optional<std::string> before;
    std::optional<std::string> newText;
    std::string after;
};

class AppendTest : public CaptureTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendTest, AppendsWithASeparatorWhenNeededAndPublishes) {
    const AppendCase& c = GetParam();
    setList({"x", "y", c.before, "z", "w"});
    state().activeIndex = 2;
    state().clips[2].name = "kept";

    // Append keeps the clip's name, where Fixed clears it.
    captureAppend(window, state(), c.newText);

    EXPECT_EQ(state().clips[2].text, c.after);
    EXPECT_EQ(state().clips[2].name, "kept");
    EXPECT_EQ(state().activeIndex, 2u);
    ASSERT_EQ(clipboard.writes.size(), 1u);
    EXPECT_EQ(clipboard.writes[0], c.after);
}

// Only the old text decides about the separator: "\r\n" is added when it has at least three bytes
// and does not already end in "\r\n". So "abc" gives "abc\r\nxyz" but "ab" gives "abxyz". A lone
// "\n" does not count as an ending, so "ab\n" gets a full "\r\n" as well. With an absent new text
// "abc" still gains the separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendTest,
    ::testing::Values(AppendCase{"abc", "xyz", "abc\r\nxyz"}, AppendCase{"ab", "xyz", "abxyz"},
                      AppendCase{"a", "xyz", "axyz"}, AppendCase{"abc\r\n", "xyz", "abc\r\nxyz"},
                      AppendCase{"\r\n", "xyz", "\r\nxyz"},
                      AppendCase{"ab\n", "xyz", "ab\n\r\nxyz"}, AppendCase{none, "xyz", "xyz"},
                      AppendCase{"", "xyz", "xyz"}, AppendCase{"abc", none, "abc\r\n"},
                      AppendCase{"ab", none, "ab"}, AppendCase{none, none, ""}));

TEST_F(CaptureTest, AppendOfTheWholeActiveTextChangesNothingAndPublishesNothing) {
    setList({"abc", "y", "z", "w", "v"});

    // A text equal to the whole active clip is not doubled into "abc\r\nabc", and the early way
    // out also skips the clipboard write.
    captureAppend(window, state(), "abc");

    EXPECT_EQ(state().clips[0].text, "abc");
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(CaptureTest, RotateStepsToTheNextClipPublishesItAndSoundsFourTones) {
    setList({"a", "b", "c", "d", "e", "f", "g"});
    // Index 6 is the last of seven clips, so the step has to wrap to 0. Rotation covers the whole
    // list, not just the first five clips.
    state().activeIndex = 6;

    captureRotate(window, state());

    EXPECT_EQ(state().activeIndex, 0u);
    ASSERT_EQ(clipboard.writes.size(), 1u);
    EXPECT_EQ(clipboard.writes[0], "a");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tones;
    for (const auto& e : sounds.events) {
        ASSERT_EQ(e.kind, FakeSounds::Kind::Tone);
        tones.emplace_back(e.frequencyHz, e.durationMs);
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {1200, 50}, {800, 50}, {1200, 50}, {800, 50}};
    EXPECT_EQ(tones, expected);
}

TEST_F(CaptureTest, RotatePassesEmptyClipsAndPublishesThemAsEmptyText) {
    setList({"a", none, "c", "d", "e"});

    captureRotate(window, state());

    // The step lands on the empty clip instead of skipping to "c", and its absent text reaches the
    // clipboard as "".
    EXPECT_EQ(state().activeIndex, 1u);
    ASSERT_EQ(clipboard.writes.size(), 1u);
    EXPECT_EQ(clipboard.writes[0], "");
}

TEST_F(CaptureTest, DispatchFollowsTheLowByteOfTheMode) {
    setList({"a", "b", "c", "d", "e"});
    setMode(CaptureMode::Fixed);
    captureText(window, state(), "new");
    EXPECT_EQ(texts(), (Texts{"new", "b", "c", "d", "e"}));

    setMode(CaptureMode::Rotate);
    // Rotate uses the capture only as a signal: the index moves from 0 to 1 and the captured text
    // is stored nowhere.
    captureText(window, state(), "ignored");
    EXPECT_EQ(state().activeIndex, 1u);
    EXPECT_EQ(texts(), (Texts{"new", "b", "c", "d", "e"}));
}

TEST_F(CaptureTest, AnUnknownModeChangesNothing) {
    setList({"a", "b", "c", "d", "e"});
    for (std::uint8_t mode : {std::uint8_t{4}, std::uint8_t{255}}) {
        // Written straight into the settings because these numbers match no named mode. The list,
        // index, clipboard and sounds must all stay untouched.
        state().settings.mode = mode;
        captureText(window, state(), "new");
        EXPECT_EQ(texts(), (Texts{"a", "b", "c", "d", "e"}));
        EXPECT_EQ(state().activeIndex, 0u);
        EXPECT_TRUE(clipboard.writes.empty());
        EXPECT_TRUE(sounds.events.empty());
    }
}

TEST_F(CaptureTest, TextsAreKeptByteForByte) {
    std::string bytes;
    // Covers every byte value except 0; the line added below mixes lone "\r" and "\n" with "\r\n",
    // so any conversion of line ends would show.
    for (int b = 1; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    bytes += "\r\rlone\n\r\n";
    setList({"a", "b", "c", "d", "e"});
    setMode(CaptureMode::Sliding);

    captureText(window, state(), bytes);
    EXPECT_EQ(state().clips[0].text, bytes);

    setMode(CaptureMode::Append);
    // The sliding capture above moved "a" from slot 0 to slot 1. Being one byte long, it gets no
    // separator, so the result is exactly "a" followed by the bytes.
    state().activeIndex = 1;
    captureText(window, state(), bytes);
    EXPECT_EQ(state().clips[1].text, "a" + bytes);
    EXPECT_EQ(state().clips[0].text, bytes);
    EXPECT_EQ(clipboard.text, "a" + bytes);
}

// Rotate stepping on pastes: the clipboard tells the program of each paste
// of its text, and copies no longer step.
struct PasteStepCase {
    const char* what;
    CaptureMode mode;
    bool pastesTold;
    bool paused;
    std::uint32_t activeAfter;  // after three pastes from clip 0
};

class PasteStepTest : public CaptureTest, public ::testing::WithParamInterface<PasteStepCase> {};

// Runs three pastes from clip 0 and notes what was on offer after each one.
TEST_P(PasteStepTest, EachPastePublishesTheNextClipOnlyInRotate) {
    const PasteStepCase& c = GetParam();
    setList({"1", "2", "3", "4", "5"});
    setMode(c.mode);
    clipboard.pastesTold = c.pastesTold;
    window.capturePaused = c.paused;

    std::vector<std::string> published;
    for (int i = 0; i < 3; ++i) {
        clipboard.pasteFromOtherProgram();
        // What the next paste gets is on the clipboard when the notice returns.
        if (!clipboard.writes.empty()) {
            published.push_back(clipboard.writes.back());
        }
        // Queued messages run only after the write was noted, so a step that waited for the
        // message loop would be recorded too late and fail the comparison.
        windows.pump();
    }

    EXPECT_EQ(state().activeIndex, c.activeAfter);
    // The first paste takes "1", which is why the published texts start at "2" and end at "4" with
    // clip 3 active. Three steps through five clips cannot return to 0, so an activeAfter of 0 can
    // stand for no step at all.
    const std::vector<std::string> expected =
        c.activeAfter == 0 ? std::vector<std::string>{} : std::vector<std::string>{"2", "3", "4"};
    EXPECT_EQ(published, expected);
    // The loop notes only the latest write after each paste; the total catches a paste that wrote
    // more than once.
    EXPECT_EQ(clipboard.writes.size(), expected.size());
    EXPECT_EQ(texts(), (Texts{"1", "2", "3", "4", "5"}));
}

// Stepping needs all three conditions: Rotate mode, a clipboard that reports pastes, and capture
// not paused. Each of the other cases breaks one of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteStepTest,
    ::testing::Values(PasteStepCase{"rotate told", CaptureMode::Rotate, true, false, 3},
                      PasteStepCase{"rotate untold", CaptureMode::Rotate, false, false, 0},
                      PasteStepCase{"rotate paused", CaptureMode::Rotate, true, true, 0},
                      PasteStepCase{"sliding told", CaptureMode::Sliding, true, false, 0},
                      PasteStepCase{"fixed told", CaptureMode::Fixed, true, false, 0}),
    [](const auto& info) {
        std::string name = info.param.what;
        // GoogleTest accepts only letters, digits and underscores in parameter names, so the
        // spaces must go.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(CaptureTest, StepsOnPasteAfterTheLastClipWrapToClipZero) {
    setList({"a", "b", "c", "d", "e", "f", "g"});
    setMode(CaptureMode::Rotate);
    clipboard.pastesTold = true;
    state().activeIndex = 6;

    clipboard.pasteFromOtherProgram();

    EXPECT_EQ(state().activeIndex, 0u);
    EXPECT_EQ(clipboard.writes, (std::vector<std::string>{"a"}));
    // The write counts as a pick, and a step caused by a paste sounds the same number of tones as
    // one caused by a copy.
    EXPECT_EQ(clipboard.writeReasons.back(), SystemClipboard::Write::Pick);
    EXPECT_EQ(sounds.events.size(), 4u);
}

TEST_F(CaptureTest, StepsOnPasteACopyStepsNothingAndIsNotTaken) {
    setList({"a", "b", "c", "d", "e"});
    setMode(CaptureMode::Rotate);
    clipboard.pastesTold = true;

    copy("copied");

    // If a copy stepped as well, copying and then pasting would move two clips on. The copied text
    // stays on the clipboard and does not enter the list.
    EXPECT_EQ(state().activeIndex, 0u);
    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_EQ(clipboard.text, "copied");
    EXPECT_EQ(texts(), (Texts{"a", "b", "c", "d", "e"}));

    // Without the pastes told, the same copy steps as before.
    clipboard.pastesTold = false;
    // Nothing had been written until here, so the single "b" below shows that this copy caused
    // exactly one step, from clip 0 to clip 1.
    copy("again");
    EXPECT_EQ(state().activeIndex, 1u);
    EXPECT_EQ(clipboard.writes, (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace stashpad
