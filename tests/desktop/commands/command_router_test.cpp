// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's requests through the router to the program's interface,
// on the fake of the interface: each is answered from the event loop, never
// inside the server's handler, and what follows a reply runs after it.

#include "qt/commands/command_router.h"

#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "fakes/fake_program.h"
#include "offscreen_application.h"

namespace stashpad::testing {
namespace {

using Words = std::vector<std::string>;

// Drives a CommandRouter as a server would: send() encodes the words into a request and passes a
// callback that stores the answer, and waitForAnswer() runs the event loop until the answer is
// there or two seconds are over. The fake program logs the commands it ran, and takeCommands()
// hands the log out and empties it. send() drops the old answer first, so a wait can't be met by
// an earlier reply.
class CommandRouterTest : public ::testing::Test, private WithApplication {
protected:
    CommandRouterTest() { router.setProgram(&program); }

    // Sends the words; the answer, once it came.
    void send(Words words) {
        answer.reset();
        router.answer(encodeRequest({std::move(words), std::nullopt}),
                      [this](qt::CommandServer::Answer given) { answer = std::move(given); });
    }
    bool waitForAnswer() {
        return QTest::qWaitFor([this] { return answer.has_value(); }, 2000);
    }

    // Declared before the router, which is given its address, so it is destroyed after it.
    fakes::FakeProgram program;
    qt::CommandRouter router;
    std::optional<qt::CommandServer::Answer> answer;
};

TEST_F(CommandRouterTest, ARequestIsAnsweredFromTheEventLoop) {
    program.state = {true, CaptureMode::Rotate, true, 3, 6, "test"};
    send({"select", "2"});
    EXPECT_FALSE(answer) << "nothing runs inside the server's handler";
    EXPECT_TRUE(program.ran.empty());
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(program.takeCommands(), (std::vector<Words>{{"select", "2"}}));
    EXPECT_EQ(answer->reply.status, RemoteStatus::Done);

    send({"status"});
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer->reply.bytes,
              "mode: rotate\npaused: yes\nactive: 3\nclips: 6\nclipboard: test\n");
}

TEST_F(CommandRouterTest, TheWindowsRequestsGoToTheProgramTheLastOnesAfterTheReply) {
    // The flag marks the requests whose command waits in afterReply; the other three have run by
    // the time the answer is here.
    const std::vector<std::pair<Words, bool>> cases{
        {{"show"}, false}, {{"hide"}, false}, {{"toggle"}, false},
        {{"pick"}, true},  {{"quit"}, true},
    };
    for (const auto& [words, afterReply] : cases) {
        SCOPED_TRACE(words[0]);
        send(words);
        ASSERT_TRUE(waitForAnswer());
        EXPECT_EQ(static_cast<bool>(answer->afterReply), afterReply);
        if (afterReply) {
            EXPECT_TRUE(program.ran.empty()) << "not before the client has its reply";
            // The test takes the server's part: it runs what was put off, and the command then
            // shows in the log.
            answer->afterReply();
        }
        EXPECT_EQ(program.takeCommands(), std::vector<Words>{words});
    }
}

TEST_F(CommandRouterTest, TheHistorysAnswerIsRelayed) {
    send({"history", "needle"});
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(program.takeCommands(), (std::vector<Words>{{"history"}}));
    EXPECT_EQ(answer->reply.status, RemoteStatus::Done);
}

TEST_F(CommandRouterTest, WithoutTheProgramARequestIsToldToWait) {
    // Takes back the program that the fixture's constructor set, so there is nothing to ask for
    // the status.
    router.setProgram(nullptr);
    send({"status"});
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer->reply.status, RemoteStatus::Refused);
    EXPECT_EQ(answer->reply.bytes, "stashpad: Stashpad is still starting up; try again");
}

}  // namespace
}  // namespace stashpad::testing
