// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/command_client.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/remote_protocol.h"
#include "posix/single_instance.h"

namespace stashpad::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
constexpr const char* SERVER = ":9737";

std::string readAllOf(int fd) {
    std::string bytes;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// A reply as the program frames it.
std::string replyBytes(RemoteStatus status, std::string_view bytes) {
    return replyPrefix(RemoteReply{status, std::string(bytes)}) + std::string(bytes);
}

// A reply header that claims `size` bytes after the status, and then `bytes`.
std::string claimedReply(std::uint64_t size, std::string_view bytes) {
    return frameHeader(size + 1) + std::string(1, '\0') + std::string(bytes);
}

// A command socket served by a child process: it listens at `bindPath` (as
// `uid` when given), takes one connection, reads one request and answers
// with `reply`, then waits for the client to leave. It tells how many bytes
// of requests it got.
class FakeServer {
public:
    FakeServer(const std::string& bindPath, std::string reply, std::optional<uid_t> uid = {}) {
        int ready[2];
        int told[2];
        if (::pipe(ready) != 0 || ::pipe(told) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(told[0]);
            serve(bindPath, reply, uid, ready[1], told[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(told[1]);
        told_ = told[0];
        char byte = 0;
        listening_ = ::read(ready[0], &byte, 1) == 1 && byte == '+';
        ::close(ready[0]);
    }
    ~FakeServer() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (told_ >= 0) {
            ::close(told_);
        }
    }

    bool listening() const { return listening_; }

    // The request bytes the server got, once the client left.
    std::size_t received() {
        const std::string count = readAllOf(told_);
        return count.empty() ? 0 : std::stoul(count);
    }

private:
    static void tell(int fd, std::string_view bytes) {
        if (::write(fd, bytes.data(), bytes.size()) < 0) {
            ::_exit(1);
        }
    }

    static void serve(const std::string& path, const std::string& reply, std::optional<uid_t> uid,
                      int ready, int told) {
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) {
            tell(ready, "-");
            return;
        }
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            tell(ready, "-");
            return;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0) {
            tell(ready, "-");
            return;
        }
        tell(ready, "+");
        const int client = ::accept(listener, nullptr, nullptr);
        std::string request;
        char buffer[65536];
        ssize_t got = 0;
        while ((request.size() < FRAME_HEADER_SIZE ||
                request.size() < FRAME_HEADER_SIZE + frameLength(request)) &&
               (got = ::read(client, buffer, sizeof buffer)) > 0) {
            request.append(buffer, static_cast<std::size_t>(got));
        }
        if (!request.empty()) {
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::shutdown(client, SHUT_WR);
        while (::read(client, buffer, sizeof buffer) > 0) {
        }
        const std::string count = std::to_string(request.size());
        tell(told, count);
    }

    pid_t child_ = -1;
    int told_ = -1;
    bool listening_ = false;
};

struct ClientRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the command line in this process, standard input from `in`,
// standard output and error into pipes.
ClientRun runClientOn(const std::vector<std::string>& words, int in,
                      std::chrono::milliseconds endTimeout = std::chrono::seconds(60)) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const int savedIn = ::dup(STDIN_FILENO);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[1]);
    ::close(err[1]);
    ClientRun run;
    run.code = posix::runCommandLine(words, SERVER, "test", endTimeout);
    ::dup2(savedIn, STDIN_FILENO);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedIn);
    ::close(savedOut);
    ::close(savedErr);
    run.out = readAllOf(out[0]);
    run.err = readAllOf(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    return run;
}

// The same with standard input from a file that holds `input`.
ClientRun runClient(const std::vector<std::string>& words, const fs::path& scratch,
                    const std::string& input = {},
                    std::chrono::milliseconds endTimeout = std::chrono::seconds(60)) {
    const fs::path inputFile = scratch / "input";
    std::ofstream(inputFile, std::ios::binary) << input;
    const int in = ::open(inputFile.c_str(), O_RDONLY);
    ClientRun run = runClientOn(words, in, endTimeout);
    ::close(in);
    return run;
}

class CommandClientTest : public ::testing::Test {
protected:
    CommandClientTest() {
        root_ = fs::temp_directory_path() / ("stashpad-client-test-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "runtime");
        fs::create_directories(root_ / "config");
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    ~CommandClientTest() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }

    std::string runtime() const { return (root_ / "runtime").string(); }
    std::string socketPath() const { return posix::commandSocketPath(runtime(), SERVER); }

    fs::path root_;
};

TEST_F(CommandClientTest, AnOwnServersReplyReachesStandardOutput) {
    FakeServer server(socketPath(), replyBytes(RemoteStatus::Done, "the clip\n"));
    ASSERT_TRUE(server.listening());
    const ClientRun run = runClient({"get"}, root_);
    EXPECT_EQ(run.code, posix::EXIT_DONE) << run.err;
    EXPECT_EQ(run.out, "the clip\n");
}

// A runtime folder too deep for a socket's address: the instance serves
// from the private folder in /tmp, and the client looks for it there.
TEST_F(CommandClientTest, ARuntimeFolderTooLongForASocketLeavesTheCommandLineWorking) {
    const fs::path deep = root_ / "runtime" / std::string(100, 'd');
    fs::create_directory(deep);
    fs::permissions(deep, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    const std::vector<std::string> dirs = posix::lockDirectories();  // as the program starts
    ASSERT_EQ(dirs.front(), deep.string());
    const std::string path = posix::commandSocketPath(dirs.front(), SERVER);
    EXPECT_LT(path.size() + 12, sizeof(sockaddr_un::sun_path)) << path;
    FakeServer server(path, replyBytes(RemoteStatus::Done, "mode: sliding\n"));
    ASSERT_TRUE(server.listening()) << path;
    const ClientRun run = runClient({"status"}, root_);
    ::unlink(path.c_str());
    EXPECT_EQ(run.code, posix::EXIT_DONE) << run.err;
    EXPECT_EQ(run.out, "mode: sliding\n");
}

// A text beyond what the program would take is not read to its end, nor
// sent: from a file its size says so, from a pipe the byte after the limit.
TEST_F(CommandClientTest, ATextBeyondTheLimitIsRefusedBeforeItIsAllRead) {
    ::signal(SIGPIPE, SIG_IGN);
    fs::create_directories(root_ / "config" / "stashpad");
    std::ofstream(root_ / "config" / "stashpad" / "stashpad.conf")
        << "[Options]\nMaxTransferBytes=1000\n";
    // What the program takes: the text and the words, 1000 + 1 MB.
    const std::size_t largest =
        1000 + REMOTE_WORDS_ALLOWANCE - encodeRequest({{"set", "2"}, std::string()}).size();
    const std::string refusal = "the request is larger than the limit of " +
                                std::to_string(1000 + REMOTE_WORDS_ALLOWANCE) +
                                " bytes (MaxTransferBytes)";
    {
        SCOPED_TRACE("a file at the limit");
        FakeServer server(socketPath(), replyBytes(RemoteStatus::Done, ""));
        const ClientRun run = runClient({"set", "2"}, root_, std::string(largest, 'x'));
        EXPECT_EQ(run.code, posix::EXIT_DONE) << run.err;
        ::unlink(socketPath().c_str());
        EXPECT_GT(server.received(), largest);
    }
    {
        SCOPED_TRACE("a file one byte beyond");
        FakeServer server(socketPath(), replyBytes(RemoteStatus::Done, ""));
        const ClientRun run = runClient({"set", "2"}, root_, std::string(largest + 1, 'x'));
        EXPECT_EQ(run.code, posix::EXIT_REFUSED);
        EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
        ::unlink(socketPath().c_str());
    }
    {
        SCOPED_TRACE("a pipe of 64 MB");
        FakeServer server(socketPath(), replyBytes(RemoteStatus::Done, ""));
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        std::atomic<std::size_t> written = 0;
        std::thread writer([&] {
            const std::string block(1 << 16, 'y');
            while (written < (std::size_t{64} << 20)) {
                const ssize_t put = ::write(pipe[1], block.data(), block.size());
                if (put <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(put);
            }
            ::close(pipe[1]);
        });
        const ClientRun run = runClientOn({"set", "2"}, pipe[0]);
        const std::size_t taken = written;
        ::close(pipe[0]);  // the writer ends
        writer.join();
        EXPECT_EQ(run.code, posix::EXIT_REFUSED);
        EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
        // Read up to the limit, and the pipe's own buffer filled after.
        EXPECT_LT(taken, largest + (std::size_t{4} << 20));
        ::unlink(socketPath().c_str());
    }
}

// `quit` returns once the instance ended, which its lock tells; an
// instance that took the quit and still holds its lock has not ended.
TEST_F(CommandClientTest, QuitFailsWhenTheInstanceDoesNotEnd) {
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "ends" : "stays");
        const int lock = ::open(posix::lockFilePath(runtime(), SERVER).c_str(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        FakeServer server(socketPath(), replyBytes(RemoteStatus::Done, ""));
        ASSERT_TRUE(server.listening());
        if (ends) {
            ::close(lock);  // the instance's end releases its lock
        }
        const ClientRun run = runClient({"quit"}, root_, {}, std::chrono::milliseconds(300));
        if (!ends) {
            ::close(lock);
        }
        ::unlink(socketPath().c_str());
        EXPECT_EQ(run.code, ends ? posix::EXIT_DONE : posix::EXIT_REFUSED) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.find("took the quit but has not ended") != std::string::npos, !ends)
            << run.err;
    }
}

struct LyingReply {
    const char* what;
    std::string reply;
    const char* error;
};

// A header may claim any size: the client allocates what came, never what
// was claimed, and a claim beyond any reply is refused before a byte of it.
TEST_F(CommandClientTest, AReplyIsReadInPiecesAndBoundedWhateverItsHeaderClaims) {
    const std::vector<LyingReply> cases = {
        {"2^62 bytes", claimedReply(std::uint64_t{1} << 62, "x"), "more than any reply holds"},
        {"the limit", claimedReply(REMOTE_REPLY_LIMIT, ""), "more than any reply holds"},
        {"2^45 bytes, 5 sent", claimedReply(std::uint64_t{1} << 45, "12345"),
         "did not reach standard output whole"},
    };
    for (const LyingReply& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server(socketPath(), c.reply);
        ASSERT_TRUE(server.listening());
        const ClientRun run = runClient({"get"}, root_);
        EXPECT_EQ(run.code, posix::EXIT_REFUSED);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        fs::remove(socketPath());
    }
}

// Another user's socket where the user's instance would be gets nothing of
// the user's: not the text of a `set`, not even the words.
TEST_F(CommandClientTest, AnotherUsersServerIsRefusedAndGetsNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a server of another user needs root";
    }
    const fs::path shared = root_ / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);
    for (const char* verb : {"set", "get"}) {
        SCOPED_TRACE(verb);
        const std::string planted = (shared / "planted.sock").string();
        FakeServer server(planted, replyBytes(RemoteStatus::Done, "planted text"), NOBODY);
        ASSERT_TRUE(server.listening());
        fs::rename(planted, socketPath());
        const ClientRun run = runClient({verb}, root_, "the user's secret");
        EXPECT_EQ(run.code, posix::EXIT_REFUSED);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("is served by another user (uid 65534)"), std::string::npos)
            << run.err;
        ::unlink(socketPath().c_str());
        EXPECT_EQ(server.received(), 0u);
    }
}

}  // namespace
}  // namespace stashpad::testing
