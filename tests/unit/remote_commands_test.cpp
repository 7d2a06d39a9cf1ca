// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/remote_commands.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/program_commands.h"
#include "clips/services.h"
#include "common/ids.h"
#include "fakes/harness.h"
#include "persist/clip_file.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeSounds;
using fakes::MAIN_WINDOW;
using Words = std::vector<std::string>;

// Every byte value a text may hold: 1 to 255.
std::string everyByte() {
    // NUL is left out because no clip can hold it. The line feed (10) and the carriage return (13)
    // are both present but not next to each other, so the text has no CR LF pair and survives the
    // line-end conversions there and back.
    std::string bytes;
    // The counter is an int because a one-byte type could not reach 256 and the loop would not
    // end.
    for (int b = 1; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

// --- the bytes on the socket ---

TEST(RemoteProtocolTest, RequestsComeBackAsTheyWereSent) {
    // The requests cover what the encoding must keep apart: no input and empty input, an empty
    // word and no word, and bytes above 127 in words as well as in the input.
    const std::vector<RemoteRequest> requests{
        {{"get"}, std::nullopt},
        {{"set", "3"}, everyByte()},
        {{"new", everyByte()}, std::string()},
        {{"name", "7", ""}, std::nullopt},
    };
    for (const RemoteRequest& request : requests) {
        const auto decoded = decodeRequest(encodeRequest(request));
        ASSERT_TRUE(decoded) << request.words[0];
        EXPECT_EQ(decoded->words, request.words);
        EXPECT_EQ(decoded->input, request.input);
    }
}

TEST(RemoteProtocolTest, PayloadsThatAreNoRequestAreRefused) {
    // The payload starts with a four-byte count of words, least significant byte first, followed
    // by each word's four-byte length and its bytes. The damaged copies below rely on these
    // positions.
    const std::string good = encodeRequest({{"set", "2"}, std::string("text")});
    std::string hugeCount = good;
    // Byte 3 is the top byte of the count, which turns 2 into 0x7F000002. The decoder must refuse
    // it rather than reserve room for that many words.
    hugeCount[3] = '\x7F';  // claims 2^30 words
    std::string wordPastEnd = good;
    // Byte 4 is the lowest byte of the first word's length: 3 becomes 0x60, or 96, more than the
    // payload has left.
    wordPastEnd[4] = '\x60';  // the first word claims 96 bytes
    std::string badFlag = encodeRequest({{"get"}, std::nullopt});
    // Without input the flag that says so is the last byte, and 2 is not a value it may have.
    badFlag.back() = '\2';
    // The three-byte payload is too short even for the count. The cut at 12 bytes falls after the
    // count (4), the first length (4) and "set" (3), one byte into the second word's length. The
    // last two show that a request without input must end at its flag, and that a word may not
    // hold a NUL.
    const std::vector<std::string> payloads{
        "",
        std::string("\1\0\0", 3),
        hugeCount,
        wordPastEnd,
        good.substr(0, 12),  // cut inside the words
        badFlag,
        encodeRequest({{"get"}, std::nullopt}) + "trailing",
        encodeRequest({{std::string("g\0t", 3)}, std::nullopt}),
    };
    for (const std::string& payload : payloads) {
        EXPECT_FALSE(decodeRequest(payload)) << testing::PrintToString(payload);
    }
}

TEST(RemoteProtocolTest, FramesCarryTheirLengthLeastSignificantByteFirst) {
    const std::string header = frameHeader(0x0102030405ULL);
    // The header is always eight bytes, so the upper three are zero here. The length is given
    // because the literal would otherwise end at the first zero.
    EXPECT_EQ(header, std::string("\x05\x04\x03\x02\x01\0\0\0", 8));
    EXPECT_EQ(frameLength(header), 0x0102030405ULL);
    const std::string prefix = replyPrefix({RemoteStatus::Refused, "why"});
    // The frame length 4 counts the status byte and the three bytes of "why". The prefix itself
    // stops after the status byte, so the reply's bytes have to be sent after it.
    EXPECT_EQ(prefix, frameHeader(4) + "\1");
}

TEST(RemoteProtocolTest, LineEndsMeetOtherProgramsAndComeBack) {
    // A CR LF pair becomes one line feed. A carriage return on its own is ordinary text and stays.
    EXPECT_EQ(toLfLineEnds("a\r\nb\rc\n\r\n"), "a\nb\rc\n\n");
    // A lone line feed gains a carriage return, while an existing CR LF pair is not doubled and
    // the single carriage return at the end stays as it is.
    EXPECT_EQ(toCrLfLineEnds("\na\nb\r\nc\r"), "\r\na\r\nb\r\nc\r");
    // The round trip holds for a text without CR LF pairs. A pair would come back as a bare line
    // feed.
    EXPECT_EQ(toLfLineEnds(toCrLfLineEnds(everyByte())), everyByte());
    EXPECT_EQ(toLfLineEnds(""), "");
}

// --- the verbs' words ---

struct UsageCase {
    Words words;
    // Comparing just the start lets a case leave out the rest of a long usage text.
    std::string error;  // what the error starts with
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, BadWordsSayWhatIsWrong) {
    // Parsing needs no running program: bad words yield an error and no command.
    const ParsedCommand parsed = parseRemoteCommand(GetParam().words);
    EXPECT_FALSE(parsed.command);
    EXPECT_TRUE(parsed.error.starts_with(GetParam().error)) << parsed.error;
}

// The line end in "get\n" is shown as a question mark, so the message stays on one line. Clip 0
// and 99999999999, which is above the largest 32-bit number 4294967295, are refused while parsing,
// with the digits as typed. A number such as 99 does parse, and it is the program that knows
// whether the clip exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(UsageCase{{"frob"}, "unknown verb 'frob'"},
                      UsageCase{{"--nul"}, "unknown verb '--nul'"},
                      UsageCase{{"get\n"}, "unknown verb 'get?'"},
                      UsageCase{{"list", "--nul"}, "'list' takes only --null"},
                      UsageCase{{"get", "1", "2"}, "'get' takes at most one clip"},
                      UsageCase{{"select"}, "'select' takes one clip"},
                      UsageCase{{"select", "0"}, "there is no clip 0"},
                      UsageCase{{"get", "99999999999"}, "there is no clip 99999999999"},
                      UsageCase{{"destroy"}, "'destroy' takes one clip"},
                      UsageCase{{"name"}, "'name' takes a clip"},
                      UsageCase{{"name", "1", "a", "b"}, "'name' takes a clip"},
                      UsageCase{{"erase", ""}, "a clip's name cannot be empty"},
                      UsageCase{{"mode", "slide"}, "there is no mode 'slide'"},
                      UsageCase{{"pause", "now"}, "'pause' takes no arguments, or toggle"},
                      UsageCase{{"pick", "1"}, "'pick' takes no arguments"},
                      UsageCase{{"history", "--limit", "0"}, "'history --limit' takes a number"},
                      UsageCase{{"history", "--limit"}, "'history --limit' takes a number"},
                      UsageCase{{"history", "a", "b"}, "'history' takes [--null]"},
                      UsageCase{{"history", "--nul"}, "'history' takes [--null]"},
                      UsageCase{{"quit", "now"}, "'quit' takes no arguments"}));

TEST(RemoteParseTest, WordsNameTheirClipByNumberNameOrStep) {
    // Dereferences the command without a check, so it may be used just with words that are known
    // to parse.
    const auto parse = [](Words words) { return *parseRemoteCommand(words).command; };
    EXPECT_EQ(parse({"get"}).clip.kind, ClipChoice::Kind::Active);
    // A word made of digits alone is a number. One other character, as in "1a" below, makes it a
    // name.
    EXPECT_EQ(parse({"get", "12"}).clip.number, 12u);
    EXPECT_EQ(parse({"get", "1a"}).clip.name, "1a");
    EXPECT_EQ(parse({"select", "next"}).clip.kind, ClipChoice::Kind::Next);
    EXPECT_EQ(parse({"select", "prev"}).clip.kind, ClipChoice::Kind::Previous);
    EXPECT_EQ(parse({"name", "2", "x y"}).name, "x y");
    // Without a third word the command has no name, which is how a name is taken back.
    EXPECT_FALSE(parse({"name", "2"}).name);
    EXPECT_EQ(parse({"mode", "rotate"}).mode, CaptureMode::Rotate);
    EXPECT_TRUE(parse({"list", "--null"}).nullSeparated);
    // Options come before the filter and may be combined. The filter is one word, spaces included.
    const HistoryQuery query = parse({"history", "--null", "--limit", "20", "Some Text"}).history;
    EXPECT_EQ(query.kind, HistoryQuery::Kind::Entries);
    EXPECT_TRUE(query.nullSeparated);
    EXPECT_EQ(query.limit, 20u);
    EXPECT_EQ(query.filter, "Some Text");
    EXPECT_EQ(parse({"history"}).history.filter, "");
    EXPECT_EQ(parse({"history", "clear"}).history.kind, HistoryQuery::Kind::Clear);
    // Two dashes end the options and subwords, so "clear" is searched for here instead of clearing
    // the history as in the line above.
    EXPECT_EQ(parse({"history", "--", "clear"}).history.filter, "clear");
    EXPECT_EQ(parse({"history", "--window"}).history.kind, HistoryQuery::Kind::Window);
    // The three verbs stand for the three answers: set always reads the input, new reads it unless
    // it is a terminal, and get leaves it alone.
    EXPECT_EQ(inputUse(Verb::Set), InputUse::Always);
    EXPECT_EQ(inputUse(Verb::New), InputUse::UnlessTerminal);
    EXPECT_EQ(inputUse(Verb::Get), InputUse::None);
}

// --- the verbs against the program ---

class RemoteCommandsTest : public ::testing::Test, public AppHarness {
protected:
    // Six clips with the first one active: five permanent clips and one that can be destroyed.
    RemoteCommandsTest() { setTexts({"one", "two\r\nlines", "three", "four", "five", "six"}); }

    // A command line's request as the window receives it.
    RemoteExchange send(Words words, std::optional<std::string> input = std::nullopt) {
        // Goes the whole way a real request takes: the words are encoded to bytes, then decoded,
        // parsed, run and answered by answerRemoteRequest. A test thus covers the encoding along
        // with the verb.
        RemoteExchange exchange;
        exchange.request = encodeRequest({std::move(words), std::move(input)});
        answerRemoteRequest(program, exchange);
        EXPECT_TRUE(exchange.answered);
        return exchange;
    }
    // What a command that must succeed prints.
    std::string output(Words words, std::optional<std::string> input = std::nullopt) {
        // words is copied and not moved, because the failure message below still reads words[0].
        const RemoteExchange exchange = send(words, std::move(input));
        // EXPECT and not ASSERT: an ASSERT returns without a value, which a function that returns
        // a string cannot do.
        EXPECT_EQ(exchange.reply.status, RemoteStatus::Done)
            << words[0] << ": " << exchange.reply.bytes;
        return exchange.reply.bytes;
    }
    // The reason a refused command gives.
    std::string refusal(Words words, std::optional<std::string> input = std::nullopt) {
        const RemoteExchange exchange = send(words, std::move(input));
        EXPECT_EQ(exchange.reply.status, RemoteStatus::Refused) << words[0];
        return exchange.reply.bytes;
    }
    std::string title() { return windows.windowTitles[MAIN_WINDOW]; }

    // Built on the harness's window, which exists before this member because it belongs to a base
    // class.
    ProgramCommands program{window};
};

TEST_F(RemoteCommandsTest, GetAndSetKeepEveryByteValue) {
    EXPECT_EQ(output({"set", "3"}, everyByte()), "");
    EXPECT_EQ(state().clips[2].text, toCrLfLineEnds(everyByte())) << "stored as a pane edit would";
    EXPECT_EQ(output({"get", "3"}), everyByte());
    EXPECT_EQ(output({"get"}), "one") << "the active clip";
    EXPECT_EQ(output({"get", "2"}), "two\nlines");
    // The active clip is published again, and only the active clip shows.
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"one"});
    EXPECT_TRUE(pane.log.empty());
}

TEST_F(RemoteCommandsTest, SetOnTheActiveClipShowsAndPublishesIt) {
    // Setting the index directly publishes nothing, so the single clipboard write below belongs to
    // the set command.
    state().activeIndex = 1;
    output({"set"}, "new\ntext\n");
    // Input arrives with line feeds and is stored with CR LF, the last line end included.
    EXPECT_EQ(state().clips[1].text, "new\r\ntext\r\n");
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"new\r\ntext\r\n"});
    // The pane shows the text without the line end that closes it, although the clip keeps it.
    EXPECT_EQ(pane.text, "new\r\ntext");
    EXPECT_TRUE(title().starts_with("Stashpad: (2) new")) << title();
}

TEST_F(RemoteCommandsTest, AClipIsFoundByItsNameBeforeByItsFirstWords) {
    // Clip 5 is now named "three" while clip 3 has the text "three". The name wins, so get returns
    // "five". Clip 4 has no name and is found by its text.
    state().clips[4].name = std::string("three");
    EXPECT_EQ(output({"get", "three"}), "five");
    EXPECT_EQ(output({"get", "four"}), "four");
    EXPECT_EQ(refusal({"get", "seven"}), "stashpad: no clip is named 'seven'");
    // A word of digits is not searched for among names or texts, so the message is about a missing
    // number.
    EXPECT_EQ(refusal({"get", "7"}), "stashpad: there is no clip 7; there are 6");
}

TEST_F(RemoteCommandsTest, TextsWithANulByteAreRefused) {
    EXPECT_EQ(refusal({"set", "2"}, std::string("a\0b", 3)),
              "stashpad: the text holds a NUL byte, which no clip can hold");
    // The length 1 makes the input one NUL byte. Without it the string would be empty, which new
    // accepts.
    EXPECT_EQ(refusal({"new"}, std::string("\0", 1)),
              "stashpad: the text holds a NUL byte, which no clip can hold");
    EXPECT_EQ(state().clips[1].text, "two\r\nlines");
    EXPECT_EQ(clipCount(state()), 6u);
}

TEST_F(RemoteCommandsTest, ListShowsTheClipListsLinesOrWholeTexts) {
    // Clip 4 loses its text altogether, which is not the same as an empty text, and is listed as
    // "(empty)".
    state().clips[3].text.reset();
    state().clips[4].name = std::string("my\nnotes");
    state().activeIndex = 4;
    EXPECT_EQ(output({"list"}),
              "  (1) one\n"
              "  (2) two  lines\n"
              "  (3) three\n"
              "  (4) (empty)\n"
              "* (5) my notes\n"
              "  (6) six\n");
    // With --null the whole texts are printed, not the labels: clip 5 gives "five" and not its
    // name. Each text ends with a NUL, so the clip without text adds just its NUL and two stand
    // side by side. The count is 4 + 10 + 6 + 1 + 5 + 4 = 30 bytes.
    EXPECT_EQ(output({"list", "--null"}), std::string("one\0two\nlines\0three\0\0five\0six\0", 30));
}

TEST_F(RemoteCommandsTest, SelectDoesWhatTheKeysAndTheListDo) {
    output({"select", "4"});
    EXPECT_EQ(state().activeIndex, 3u);
    EXPECT_EQ(title(), "Stashpad: (4) four");
    output({"select", "six"});
    EXPECT_EQ(state().activeIndex, 5u);
    // The steps run round the ends of the list: prev moves from clip 6 to clip 1, and next moves
    // from clip 1 back to clip 6.
    output({"select", "prev"});  // as Ctrl+P
    EXPECT_EQ(state().activeIndex, 0u);
    output({"select", "next"});  // as Ctrl+N
    EXPECT_EQ(state().activeIndex, 5u);
    // Each successful select publishes the clip it lands on, so a repeated visit to "six" is
    // written again.
    EXPECT_EQ(clipboard.writes, (std::vector<std::string>{"four", "six", "one", "six"}));

    EXPECT_EQ(refusal({"select", "9"}), "stashpad: there is no clip 9; there are 6");
    EXPECT_EQ(state().activeIndex, 5u);
    // A refused select must leave the clipboard alone as well as the active clip.
    EXPECT_EQ(clipboard.writes.size(), 4u);
}

TEST_F(RemoteCommandsTest, NewAddsAClipOfTheInputOrACopyWithoutAsking) {
    // The reply is the new clip's number, so a script can use it in its next command.
    EXPECT_EQ(output({"new", "mine"}, "from\na file"), "7\n");
    EXPECT_EQ(state().activeIndex, 6u);
    EXPECT_EQ(state().clips[6].text, "from\r\na file");
    EXPECT_EQ(state().clips[6].name, "mine");
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"from\r\na file"});
    EXPECT_EQ(title(), "Stashpad: (7) mine");

    // Makes clip 2 active behind the program's back, without publishing, so the copy below is
    // known to come from it.
    state().activeIndex = 1;
    EXPECT_EQ(output({"new"}), "8\n") << "no input: a copy of the active clip, as Create";
    EXPECT_EQ(state().clips[7].text, "two\r\nlines");
    EXPECT_FALSE(state().clips[7].name);
    EXPECT_EQ(clipboard.writes.size(), 1u) << "the clipboard holds that text already";
    EXPECT_TRUE(dialogs.opened.empty()) << "no name dialog";

    // Empty input is still input: the new clip is empty and not a copy of the active one. The name
    // of 60 characters is cut to 49 and not refused.
    output({"new", std::string(60, 'n')}, "");
    EXPECT_EQ(state().clips[8].name, std::string(49, 'n')) << "as long as the dialog allows";
    EXPECT_EQ(state().clips[8].text, "");
}

TEST_F(RemoteCommandsTest, NameGivesAndTakesBackAName) {
    output({"name", "1", "first"});
    EXPECT_EQ(state().clips[0].name, "first");
    EXPECT_EQ(title(), "Stashpad: (1) first");
    output({"name", "3", "third"});
    EXPECT_EQ(state().clips[2].name, "third");
    EXPECT_EQ(title(), "Stashpad: (1) first") << "only the active clip's name is in the title";
    // With one word, that word chooses the clip, here by its name "first", and the clip loses its
    // name. The title then falls back to the text.
    output({"name", "first"});
    EXPECT_FALSE(state().clips[0].name);
    EXPECT_EQ(title(), "Stashpad: (1) one");
    EXPECT_TRUE(dialogs.opened.empty());
}

// A word of digits names a clip by its number, so no verb could reach a clip
// of that name: `new` and `name` refuse it and change nothing.
TEST_F(RemoteCommandsTest, ANameOfDigitsIsRefused) {
    // Leading zeros make no difference, and neither does a number that no clip can have: "007" and
    // "0" are refused like "42".
    const std::vector<Words> refusedWords{
        {"new", "42"}, {"new", "007"}, {"name", "1", "42"}, {"name", "1", "0"}};
    for (const Words& words : refusedWords) {
        SCOPED_TRACE(words.back());
        EXPECT_EQ(refusal(words, "text"), "stashpad: a clip cannot be named " + words.back() +
                                              ": a word of digits is a clip's number");
        EXPECT_EQ(clipCount(state()), 6u);
        EXPECT_FALSE(state().clips[0].name);
    }
    EXPECT_EQ(output({"new", "42nd"}, "text"), "7\n") << "digits and more are a name";
    // The space makes it more than a word of digits, so the name is allowed.
    output({"name", "1", "4 2"});
    EXPECT_EQ(state().clips[0].name, "4 2");
}

TEST_F(RemoteCommandsTest, EraseDestroyAndUndoAsTheServicesMenu) {
    EXPECT_EQ(refusal({"undo"}), "stashpad: there is nothing to undo");

    output({"erase", "3"});  // not the active clip: nothing else changes
    // Erasing takes the text away but keeps the clip. The count stays and the text goes to
    // undoText.
    EXPECT_FALSE(state().clips[2].text);
    EXPECT_EQ(state().undoText, "three");
    EXPECT_TRUE(clipboard.writes.empty());

    EXPECT_EQ(refusal({"destroy", "5"}),
              "stashpad: clip 5 is one of the five permanent clips, which are never destroyed");
    EXPECT_EQ(clipCount(state()), 6u);

    // Clip 6 becomes active and a seventh is added after it, so the test can tell whether the clip
    // before or after the destroyed one becomes active.
    state().activeIndex = 5;
    state().clips.push_back(Clip{std::string("seven"), std::nullopt});
    output({"destroy", "six"});  // the active clip: as the menu, the one before it is next
    EXPECT_EQ(clipCount(state()), 6u);
    EXPECT_EQ(state().activeIndex, 4u);
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{"five"});

    // Undo gives back the text removed last, "six", and not the earlier "three". It comes back as
    // a new clip at the end, under UNDONE_CLIP_NAME instead of its old place, and becomes active
    // and is published.
    output({"undo"});
    EXPECT_EQ(clipCount(state()), 7u);
    EXPECT_EQ(state().clips.back().text, "six");
    EXPECT_EQ(state().clips.back().name, UNDONE_CLIP_NAME);
    EXPECT_EQ(state().activeIndex, 6u);
    EXPECT_EQ(clipboard.writes, (std::vector<std::string>{"five", "six"}));
}

TEST_F(RemoteCommandsTest, DestroyingAnotherClipKeepsTheActiveOne) {
    // Seven clips with the last one active. Destroying clip 6 moves the active clip down one
    // place.
    state().clips.push_back(Clip{std::string("seven"), std::nullopt});
    state().activeIndex = 6;
    output({"destroy", "6"});
    EXPECT_EQ(clipCount(state()), 6u);
    EXPECT_EQ(activeClip(state()).text, "seven");
    // The index must drop from 6 to 5 to stay on the same clip. Left at 6 it would point past the
    // end of the six clips that remain.
    EXPECT_EQ(state().activeIndex, 5u);
    EXPECT_EQ(title(), "Stashpad: (6) seven");
    EXPECT_EQ(state().undoText, "six");
    // The active text has not changed, so there is nothing to publish even though its number has.
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(RemoteCommandsTest, ModeIsPrintedAndSetWithoutABeep) {
    EXPECT_EQ(output({"mode"}), "sliding\n");
    output({"mode", "append"});
    EXPECT_EQ(state().settings.mode, static_cast<std::uint8_t>(CaptureMode::Append));
    EXPECT_EQ(output({"mode"}), "append\n");
    EXPECT_TRUE(sounds.events.empty());
}

TEST_F(RemoteCommandsTest, ModeNextGoesRoundTheFourModes) {
    // The start is sliding mode. Four steps lead back to it, and the fifth shows that the round
    // begins again.
    for (const char* next : {"fixed\n", "append\n", "rotate\n", "sliding\n", "fixed\n"}) {
        EXPECT_EQ(output({"mode", "next"}), next);
        EXPECT_EQ(output({"mode"}), next);
    }
    EXPECT_TRUE(sounds.events.empty());
}

TEST_F(RemoteCommandsTest, PauseToggleFlipsCapture) {
    output({"pause", "toggle"});
    EXPECT_TRUE(window.capturePaused);
    // Toggle is checked by its effect on a copy and not just by the flag: this one is dropped, and
    // the one after the second toggle is stored.
    copy(std::string("kept out"));
    EXPECT_NE(state().clips[0].text, "kept out");
    output({"pause", "toggle"});
    EXPECT_FALSE(window.capturePaused);
    copy(std::string("taken"));
    EXPECT_EQ(state().clips[0].text, "taken");
}

TEST_F(RemoteCommandsTest, WhilePausedNoCopyIsStoredOrPublished) {
    // Each mode stores a copy in its own way, so the pause has to be tried with all four.
    for (const CaptureMode mode :
         {CaptureMode::Sliding, CaptureMode::Fixed, CaptureMode::Append, CaptureMode::Rotate}) {
        setMode(mode);
        output({"pause"});
        // A copy of the clips, not a reference, since the comparison needs them as they were
        // before the copy was made.
        const std::vector<Clip> before = state().clips;
        const std::uint32_t active = state().activeIndex;
        copy(std::string("secret"));
        EXPECT_EQ(state().clips.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(state().clips[i].text, before[i].text) << static_cast<int>(mode);
        }
        EXPECT_EQ(state().activeIndex, active);
        EXPECT_TRUE(clipboard.writes.empty());
        // Resumes before the next round, so that pause is a real change each time and the last
        // copy below is taken.
        output({"resume"});
    }
    setMode(CaptureMode::Sliding);
    copy(std::string("taken"));
    EXPECT_EQ(state().clips[0].text, "taken");
}

TEST_F(RemoteCommandsTest, StatusTellsModePauseActiveClipAndCount) {
    state().activeIndex = 2;
    output({"pause"});
    output({"mode", "rotate"});
    // The order of the lines is part of the output. Index 2 in the state is printed as clip 3.
    EXPECT_EQ(output({"status"}),
              "mode: rotate\npaused: yes\nactive: 3\nclips: 6\nclipboard: test\n");
}

class RemoteSaveTest : public RemoteCommandsTest {
protected:
    // The base constructor has already set the clips. This one adds what a save needs: an existing
    // directory, its entry in the profile, and a notifier to receive a failure.
    RemoteSaveTest() {
        files.directories.insert(DIR);
        profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, DIR);
        platform.notifier = &notifier;
    }
    // Initialised before the constructor's body, which uses it, even though it is declared after
    // it.
    const std::string DIR = "/home/user/clips";
    fakes::FakeNotifier notifier;
};

TEST_F(RemoteSaveTest, SaveWritesTheClipsOrGivesTheReason) {
    EXPECT_EQ(output({"save"}), "");
    const auto& saved = profile.files[DIR + "/Stashpad.INI"];
    const auto text2 = saved.find({"Stashpad V3", "Text2"});
    // Must stop here if the entry is missing, because the iterator is dereferenced next.
    ASSERT_NE(text2, saved.end());
    // The file keeps the CR LF line ends of the stored clip. The conversion to line feeds belongs
    // to get and list --null.
    EXPECT_EQ(text2->second.bytes, "two\r\nlines");
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Note), 1);

    // The same save now fails when the profile is closed. The reply carries the path and the
    // system's words for the error, so a script learns the reason without seeing the desktop.
    profile.failClose = true;
    EXPECT_EQ(refusal({"save"}), "stashpad: Could not save the clips to " + DIR +
                                     "/Stashpad.INI: " + std::strerror(ENOSPC));
    EXPECT_EQ(sounds.count(FakeSounds::Kind::Error), 1);
    EXPECT_EQ(notifier.texts().size(), 1u) << "the failure is still told on the desktop";
    // The failed save must leave the fixture's own notifier plugged in, so that later failures
    // still reach the desktop.
    EXPECT_EQ(platform.notifier, &notifier);
}

TEST_F(RemoteCommandsTest, WindowVerbsAreLeftToTheDesktop) {
    // The program carries out none of the window verbs itself. It answers Done and names the
    // request in the exchange for the desktop to act on. status is in the list to show that other
    // verbs ask for nothing.
    const std::vector<std::pair<std::string, WindowRequest>> cases{
        {"show", WindowRequest::Show},     {"hide", WindowRequest::Hide},
        {"toggle", WindowRequest::Toggle}, {"pick", WindowRequest::Pick},
        {"quit", WindowRequest::Quit},     {"status", WindowRequest::None}};
    for (const auto& [verb, request] : cases) {
        const RemoteExchange exchange = send({verb});
        EXPECT_EQ(exchange.reply.status, RemoteStatus::Done);
        EXPECT_EQ(exchange.window, request) << verb;
    }
}

TEST_F(RemoteCommandsTest, RequestsTheProgramCannotTakeAreAnswered) {
    RemoteExchange garbage;
    // Bypasses send(), which can build just well-formed requests. The first four bytes claim
    // 0xFFFFFFFF words.
    garbage.request = "\xff\xff\xff\xff garbage";
    answerRemoteRequest(program, garbage);
    EXPECT_EQ(garbage.reply.status, RemoteStatus::Refused);
    EXPECT_EQ(garbage.reply.bytes, "stashpad: the request could not be read");

    const RemoteExchange unknown = send({"frob"});
    // The bytes could be read but the words make no sense, so the status is Usage and not Refused.
    // The caller can tell a mistyped command from one the program turned down.
    EXPECT_EQ(unknown.reply.status, RemoteStatus::Usage);
    EXPECT_EQ(unknown.reply.bytes, "stashpad: unknown verb 'frob'");

    EXPECT_EQ(refusal({"set", "1"}),
              "stashpad: the text comes from standard input, and none was sent");

    // Comes last in the test, because from here on the program refuses commands.
    state().initDone = false;  // the first start's dialogs are still up
    EXPECT_EQ(refusal({"get"}), "stashpad: Stashpad is still starting up; try again");
}

}  // namespace
}  // namespace stashpad
