// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/command_client.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "persist/options_table.h"
#include "posix/home_directory.h"
#include "posix/ini_file.h"
#include "posix/single_instance.h"

namespace stashpad::posix {
namespace {

// An instance that makes no progress on a request for this long is taken to
// give no answer.
constexpr int ANSWER_TIMEOUT_MS = 30000;
// A refusal's reason is one line; more than this is not read.
constexpr std::size_t REASON_MAX = 64 * 1024;
// What standard input is read in at first when its size is not known, and a
// reply is passed on in.
constexpr std::size_t CHUNK = 256 * 1024;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

struct Instance {
    Descriptor socket;
    std::string directory;  // where its lock and its socket are
};

// What a look for the instance found: it, nothing, or a socket that another
// user serves (planted where the user's instance would be).
struct Connection {
    std::optional<Instance> instance;
    std::string strangerPath;  // the socket of another user's, when one was found
    uid_t strangerUid = 0;
};

void setTimeouts(int fd, int timeoutMs) {
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// The uid of the process that serves the socket; nothing when not known.
std::optional<uid_t> serverUid(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
        return std::nullopt;
    }
    return peer.uid;
}

// The command socket beside the lock, in the first of the lock's places that
// has a live one: a socket left by an instance that crashed refuses. A
// socket served by another user is never written to: the request would hand
// it the user's text.
Connection connectToInstance(const std::string& server, int timeoutMs) {
    Connection found;
    if (server.empty()) {
        return found;
    }
    for (const std::string& directory : existingLockDirectories()) {
        const std::string path = commandSocketPath(directory, server);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            continue;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!socket.valid()) {
            return found;
        }
        setTimeouts(socket.get(), timeoutMs);
        int result = 0;
        do {
            result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                               sizeof address);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            continue;
        }
        const std::optional<uid_t> uid = serverUid(socket.get());
        if (uid != ::geteuid()) {
            found.strangerPath = path;
            found.strangerUid = uid.value_or(static_cast<uid_t>(-1));
            return found;
        }
        found.instance = Instance{std::move(socket), directory};
        return found;
    }
    return found;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Up to `size` bytes; 0 at the end, -1 on an error or the time-out.
ssize_t receiveSome(int fd, char* buffer, std::size_t size) {
    while (true) {
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool receiveExactly(int fd, char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t got = receiveSome(fd, buffer, size);
        if (got <= 0) {
            return false;
        }
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Sends the request; a refusal may come before all of it was taken (one too
// large), so a failed send still leaves the reply to be read.
void sendRequest(int fd, const RemoteRequest& request) {
    const std::string payload = encodeRequest(request);
    if (sendAll(fd, frameHeader(payload.size()))) {
        sendAll(fd, payload);
    }
}

struct ReplyStart {
    RemoteStatus status;
    std::uint64_t size;  // of the bytes after the status
};

std::optional<ReplyStart> receiveReplyStart(int fd) {
    char prefix[REPLY_PREFIX_SIZE];
    if (!receiveExactly(fd, prefix, sizeof prefix)) {
        return std::nullopt;
    }
    const std::uint64_t length = frameLength(std::string_view(prefix, FRAME_HEADER_SIZE));
    if (length == 0) {
        return std::nullopt;
    }
    return ReplyStart{static_cast<RemoteStatus>(prefix[FRAME_HEADER_SIZE]), length - 1};
}

// Up to `limit` of the reply's `size` bytes.
std::optional<std::string> receiveBytes(int fd, std::uint64_t size, std::size_t limit) {
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)), '\0');
    if (!receiveExactly(fd, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    return bytes;
}

// The reply's bytes onto standard output, read in pieces: what is kept is
// what came, never what the header claims. Into a pipe, whose reader may
// take its time (a pager), only once the whole reply is here: that reader
// holds up this process, never the program. Into a file or a terminal as
// they come.
bool replyToStandardOutput(int fd, std::uint64_t size) {
    struct stat out {};
    const bool pipe =
        ::fstat(STDOUT_FILENO, &out) != 0 || S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode);
    // What a pipe gets is kept whole. The room is only reserved, not
    // touched: a claim larger than what comes costs no memory, and one
    // beyond a gigabyte grows only as its bytes come.
    constexpr std::uint64_t RESERVE_MAX = std::uint64_t{1} << 30;
    std::string bytes;
    if (pipe) {
        try {
            bytes.reserve(static_cast<std::size_t>(std::min(size, RESERVE_MAX)));
        } catch (const std::bad_alloc&) {
            // grown as the bytes come
        }
    }
    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, CHUNK)), '\0');
    while (size > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, CHUNK));
        const ssize_t got = receiveSome(fd, buffer.data(), want);
        if (got <= 0) {
            return false;
        }
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
        if (pipe) {
            bytes.append(piece);
        } else if (!writeAll(STDOUT_FILENO, piece)) {
            return false;
        }
        size -= static_cast<std::uint64_t>(got);
    }
    return !pipe || writeAll(STDOUT_FILENO, bytes);
}

// The largest request the program takes: as large as a copy may be
// (MaxTransferBytes in the [Options] group of the user profile, read as the
// program reads it), and the words with it.
std::uint64_t requestLimit() {
    static_assert(MAX_TRANSFER_BYTES.most <= REMOTE_LARGEST_TEXT);
    std::uint64_t text = defaultNumber(MAX_TRANSFER_BYTES);
    const std::string config = xdgBaseDirectory("XDG_CONFIG_HOME", "/.config");
    IniFile profile;
    bool refused = false;
    if (!config.empty() &&
        readPrivateFile(config + "/stashpad/stashpad.conf", profile, refused) == 0) {
        const std::string key =
            std::string(MAX_TRANSFER_BYTES.group) + '/' + std::string(MAX_TRANSFER_BYTES.name);
        if (const std::optional<IniValue> stored = profile.value(key)) {
            text = parseNumber(MAX_TRANSFER_BYTES, stored->bytes.c_str()).value_or(text);
        }
    }
    return text + REMOTE_WORDS_ALLOWANCE;
}

struct Input {
    std::optional<std::string> bytes;  // nothing when it could not be read
    bool tooLarge = false;             // more than the limit: not read further
};

// A descriptor's bytes up to its end, read straight into the text, and no
// more than `limit` of them: a file larger is refused from its size, a pipe
// once one byte beyond the limit came.
Input readAll(int fd, std::uint64_t limit) {
    Input input;
    std::string data;
    std::size_t size = CHUNK;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<std::uint64_t>(st.st_size) > limit) {
            input.tooLarge = true;
            return input;
        }
        size = static_cast<std::size_t>(st.st_size) + 1;  // + 1: the end is seen at once
    }
    data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit + 1)));
    std::size_t used = 0;
    while (true) {
        if (used == data.size()) {
            data.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::uint64_t{data.size()} * 2, limit + 1)));
        }
        const ssize_t got = ::read(fd, data.data() + used, data.size() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return input;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
        if (used > limit) {
            input.tooLarge = true;
            return input;
        }
    }
    data.resize(used);
    input.bytes = std::move(data);
    return input;
}

void tell(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    writeAll(STDERR_FILENO, text);
}

// What is wrong, in one line, and where the usage is: the whole usage
// would bury that line.
int usageError(std::string_view error) {
    tell("stashpad: " + std::string(error));
    writeAll(STDERR_FILENO, REMOTE_USAGE_HINT);
    return EXIT_USAGE;
}

int notRunning(const std::string& server) {
    if (server.empty()) {
        tell("stashpad: not running: DISPLAY is not set");
    } else {
        tell("stashpad: not running on display " + server);
    }
    return EXIT_NOT_RUNNING;
}

int otherUsers(const Connection& connection) {
    tell("stashpad: " + connection.strangerPath + " is served by another user (uid " +
         std::to_string(connection.strangerUid) +
         "), not by this user's Stashpad; nothing was sent");
    return EXIT_REFUSED;
}

// The instance is gone once nobody holds its lock any more: its close has
// saved what it saves by then. False when it still holds it after `timeout`.
bool waitUntilEnded(const std::string& directory, const std::string& server,
                    std::chrono::milliseconds timeout) {
    const Descriptor lock(
        ::open(lockFilePath(directory, server).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock.valid()) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::flock(lock.get(), LOCK_SH | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return true;  // this file system keeps no locks: nothing to wait for
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& words, const std::string& server,
                   std::string_view version, std::chrono::milliseconds endTimeout) {
    if (words.empty()) {
        return usageError("no verb");
    }
    if (words[0] == "--help" || words[0] == "-h") {
        return writeAll(STDOUT_FILENO, REMOTE_USAGE) ? EXIT_DONE : EXIT_REFUSED;
    }
    if (words[0] == "--version") {
        return writeAll(STDOUT_FILENO, "stashpad " + std::string(version) + "\n") ? EXIT_DONE
                                                                                  : EXIT_REFUSED;
    }
    const ParsedCommand parsed = parseRemoteCommand(words);
    if (!parsed.command) {
        return usageError(parsed.error);
    }
    const Verb verb = parsed.command->verb;
    RemoteRequest request{words, std::nullopt};

    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    const bool inputOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
    const InputUse use = inputUse(verb);
    if (use == InputUse::Always || (use == InputUse::UnlessTerminal && !terminal && inputOpen)) {
        // Nobody is asked to type a text for an instance that is not there.
        if (terminal) {
            const Connection probe = connectToInstance(server, ANSWER_TIMEOUT_MS);
            if (!probe.instance) {
                return probe.strangerPath.empty() ? notRunning(server) : otherUsers(probe);
            }
        }
        // Beyond what the program would take, nothing is read or sent.
        const std::uint64_t limit = requestLimit();
        const std::uint64_t framing = encodeRequest({words, std::string()}).size();
        Input input = readAll(STDIN_FILENO, limit > framing ? limit - framing : 0);
        if (input.tooLarge) {
            tell("stashpad: the request is larger than the limit of " + std::to_string(limit) +
                 " bytes (MaxTransferBytes); standard input was not read further");
            return EXIT_REFUSED;
        }
        if (!input.bytes) {
            // NOLINTNEXTLINE(concurrency-mt-unsafe): the client has one thread
            tell("stashpad: standard input cannot be read: " + std::string(std::strerror(errno)));
            return EXIT_REFUSED;
        }
        request.input = std::move(input.bytes);
    }

    Connection connection = connectToInstance(server, ANSWER_TIMEOUT_MS);
    if (!connection.instance) {
        return connection.strangerPath.empty() ? notRunning(server) : otherUsers(connection);
    }
    std::optional<Instance>& instance = connection.instance;
    const int fd = instance->socket.get();
    sendRequest(fd, request);
    request.input.reset();
    const std::optional<ReplyStart> start = receiveReplyStart(fd);
    if (!start) {
        tell("stashpad: the Stashpad running on display " + server + " gave no answer");
        return EXIT_REFUSED;
    }
    if (start->size >= REMOTE_REPLY_LIMIT) {
        tell("stashpad: the Stashpad running on display " + server + " announced a reply of " +
             std::to_string(start->size) + " bytes, more than any reply holds; nothing was read");
        return EXIT_REFUSED;
    }
    if (start->status == RemoteStatus::Done) {
        if (!replyToStandardOutput(fd, start->size)) {
            tell("stashpad: the reply did not reach standard output whole");
            return EXIT_REFUSED;
        }
        if (verb == Verb::Quit) {
            instance->socket = Descriptor();
            if (!waitUntilEnded(instance->directory, server, endTimeout)) {
                tell("stashpad: the Stashpad running on display " + server +
                     " took the quit but has not ended after " +
                     std::to_string(endTimeout.count() / 1000) + " s");
                return EXIT_REFUSED;
            }
        }
        return EXIT_DONE;
    }
    const std::string reason =
        receiveBytes(fd, start->size, REASON_MAX).value_or("stashpad: the request failed");
    tell(reason);
    if (start->status == RemoteStatus::Usage) {
        writeAll(STDERR_FILENO, REMOTE_USAGE_HINT);
        return EXIT_USAGE;
    }
    return EXIT_REFUSED;
}

std::optional<RemoteReply> askRunningInstance(const std::string& server,
                                              const RemoteRequest& request, int timeoutMs) {
    std::optional<Instance> instance = connectToInstance(server, timeoutMs).instance;
    if (!instance) {
        return std::nullopt;
    }
    const int fd = instance->socket.get();
    sendRequest(fd, request);
    const std::optional<ReplyStart> start = receiveReplyStart(fd);
    if (!start) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = receiveBytes(fd, start->size, REASON_MAX);
    if (!bytes) {
        return std::nullopt;
    }
    return RemoteReply{start->status, std::move(*bytes)};
}

}  // namespace stashpad::posix
