// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands.h"

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;

// Sends menu and keyboard commands through the harness and checks what they change in the state,
// on the clipboard and in sound. The source of a command is judged before its id: menu and
// accelerator commands are carried out, others are dropped without a sound. Eight clips are set
// up, three more than the clip commands tested here can reach, so that stepping through the list
// has to cover the added ones too.
class CommandsTest : public ::testing::Test, public AppHarness {
protected:
    CommandsTest() { setTexts({"a", "b", "c", "d", "e", "f", "g", "h"}); }
};

TEST_F(CommandsTest, ClipCommandsReachThePermanentClips) {
    // Relies on the five command ids being consecutive, since the distance from IDM_CLIP1 is the
    // expected index.
    for (std::uint32_t id = IDM_CLIP1; id <= IDM_CLIP5; ++id) {
        command(id);
        EXPECT_EQ(state().activeIndex, id - IDM_CLIP1);
    }
    EXPECT_EQ(clipboard.writes, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

struct StepCase {
    std::uint32_t command;
    std::uint32_t from;
    std::uint32_t to;
};

class PrevNextTest : public CommandsTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PrevNextTest, StepsAndWrapsOverTheWholeList) {
    state().activeIndex = GetParam().from;
    command(GetParam().command);
    EXPECT_EQ(state().activeIndex, GetParam().to);
    EXPECT_EQ(clipboard.text, *state().clips[GetParam().to].text);
}

// The directions are easy to mix up: IDM_PREV moves to the higher index, 4 to 5, and wraps from 7
// to 0, while IDM_NEXT moves to the lower one and wraps from 0 to 7.
INSTANTIATE_TEST_SUITE_P(Cases, PrevNextTest,
                         ::testing::Values(StepCase{IDM_PREV, 7, 0}, StepCase{IDM_PREV, 4, 5},
                                           StepCase{IDM_NEXT, 0, 7}, StepCase{IDM_NEXT, 6, 5}));

TEST_F(CommandsTest, ModeCommandsBeepOnlyFromTheKeyboard) {
    command(IDM_FIXED, CMDSRC_MENU);
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Fixed));
    EXPECT_TRUE(sounds.events.empty());

    command(IDM_SLIDING, CMDSRC_ACCELERATOR);
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Sliding));
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Note), 1);

    command(IDM_APPEND);
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Append));
    command(IDM_ROTATE);
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Rotate));
    EXPECT_TRUE(clipboard.writes.empty()) << "a mode change captures and publishes nothing";
}

TEST_F(CommandsTest, CommandsFromOtherSourcesAreDroppedSilently) {
    for (std::uint32_t source :
         {std::uint32_t{CMDSRC_OTHER}, std::uint32_t{CMDSRC_PUSHBUTTON}, 7u}) {
        command(IDM_CLIP3, source);
        command(IDM_CREATE, source);
        // The same unknown id gives an error beep when it comes from the menu. Silence here shows
        // that the source is checked first.
        command(999, source);
    }
    EXPECT_EQ(state().activeIndex, 0u);
    EXPECT_EQ(clipCount(state()), 8u);
    EXPECT_TRUE(sounds.events.empty());
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(CommandsTest, AnUnknownCommandSoundsTheErrorBeep) {
    command(999, CMDSRC_MENU);
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 1);
}

TEST_F(CommandsTest, PortAndSaveOptionCommandsChangeOnlyTheSettings) {
    command(IDM_LPT3, CMDSRC_MENU);
    EXPECT_EQ(state().settings.printerPort, 3u);
    command(IDM_LPT2, CMDSRC_MENU);
    EXPECT_EQ(state().settings.printerPort, 2u);

    for (const auto& [id, field] : {std::pair{IDM_SAVEONCLOSE, &Settings::saveOnClose},
                                    std::pair{IDM_SAVENIGHTLY, &Settings::saveNightly}}) {
        state().settings.*field = 0;
        command(id, CMDSRC_MENU);
        EXPECT_EQ(state().settings.*field, 1u);
        command(id, CMDSRC_MENU);
        EXPECT_EQ(state().settings.*field, 0u);
        // A settings byte may hold a value other than 0 and 1. Any nonzero value counts as on, so
        // 7 toggles to 0, not to 6 as flipping the lowest bit would give.
        state().settings.*field = 7;
        command(id, CMDSRC_MENU);
        EXPECT_EQ(state().settings.*field, 0u);
    }
    EXPECT_TRUE(sounds.events.empty());
}

}  // namespace
}  // namespace stashpad
