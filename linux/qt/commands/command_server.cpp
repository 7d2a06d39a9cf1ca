// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/commands/command_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "logging/log_categories.h"

namespace stashpad::qt {
namespace {

// A connection that moves no byte for this long is dropped, and so is one
// whose request is not all there this long after it connected. A client
// sends its request as it connects: one silent for a second sends none.
constexpr int IDLE_TIMEOUT_MS = 5000;
constexpr int FIRST_BYTE_TIMEOUT_MS = 1000;
constexpr int REQUEST_TIMEOUT_MS = 60000;
// Connections served at once. A new one takes the place of the oldest that
// is still waiting for its request; when every one is past that, it is
// closed at once.
constexpr std::size_t MAX_CONNECTIONS = 256;
// What Qt reads ahead of the request's reader, and what the reply hands Qt
// at a time: a client that sends more than it should, or reads nothing of a
// large reply, holds no more than this in the program.
constexpr qint64 READ_AHEAD = 1 << 20;
constexpr std::size_t WRITE_CHUNK = 1 << 20;

// True when the process at the other end runs as this user.
bool isOwnUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}

}  // namespace

// One client's request and reply. It deletes itself when the client is
// gone, was dropped, or has its reply.
class CommandServer::Connection : public QObject {
public:
    Connection(CommandServer& server, QLocalSocket* socket)
        : QObject(&server), server_(server), socket_(socket), serial_(server.nextSerial_++) {
        server_.live_.insert(this);
        socket_->setParent(this);
        socket_->setReadBufferSize(READ_AHEAD);
        idle_.setSingleShot(true);
        idle_.setInterval(FIRST_BYTE_TIMEOUT_MS);
        connect(&idle_, &QTimer::timeout, this, [this] { end(); });
        requestDeadline_.setSingleShot(true);
        connect(&requestDeadline_, &QTimer::timeout, this, [this] { end(); });
        requestDeadline_.start(REQUEST_TIMEOUT_MS);
        connect(socket_, &QLocalSocket::readyRead, this, [this] { readRequest(); });
        connect(socket_, &QLocalSocket::bytesWritten, this, [this] {
            idle_.start();
            writeReply();
        });
        connect(socket_, &QLocalSocket::disconnected, this, [this] { end(); });
        idle_.start();
        readRequest();  // what came with the connection
    }

    ~Connection() override {
        releaseBudget();
        server_.live_.erase(this);
    }

    // Still waiting for its request, which makes it the first to go when
    // the connections are too many: one that sent nothing before one that
    // sends its request, each the oldest first. The lower, the sooner.
    std::optional<std::pair<bool, std::uint64_t>> dropOrder() const {
        if ((phase_ == Phase::Header || phase_ == Phase::Body) && !handling_ && !closed_) {
            return std::pair(heard_, serial_);
        }
        return std::nullopt;
    }

    void drop() { end(); }
    // Not dropped or ended yet (it stays in live_ until it is deleted).
    bool open() const { return !closed_; }

private:
    enum class Phase { Header, Body, Replying, Closing };

    void releaseBudget() {
        if (announced_ != 0) {
            server_.bytesAnnounced_ -= announced_;
            announced_ = 0;
        }
    }

    void readRequest() {
        if (phase_ != Phase::Header && phase_ != Phase::Body) {
            return;  // the rest of what the client sends is not read
        }
        if (socket_->bytesAvailable() > 0) {
            heard_ = true;
            idle_.setInterval(IDLE_TIMEOUT_MS);  // it spoke: the ordinary patience from now on
        }
        idle_.start();
        while (socket_->bytesAvailable() > 0 || (phase_ == Phase::Body && complete())) {
            if (phase_ == Phase::Header) {
                char bytes[FRAME_HEADER_SIZE];
                const qint64 got =
                    socket_->read(bytes, static_cast<qint64>(FRAME_HEADER_SIZE - header_.size()));
                if (got <= 0) {
                    return;
                }
                header_.append(bytes, static_cast<std::size_t>(got));
                if (header_.size() == FRAME_HEADER_SIZE && !startBody()) {
                    return;
                }
                continue;
            }
            if (complete()) {
                dispatch();
                return;
            }
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(expected_ - payload_.size(),
                                        static_cast<std::uint64_t>(socket_->bytesAvailable())));
            const std::size_t had = payload_.size();
            payload_.resize(had + want);
            const qint64 got = socket_->read(payload_.data() + had, static_cast<qint64>(want));
            payload_.resize(had + static_cast<std::size_t>(std::max<qint64>(got, 0)));
            if (got <= 0) {
                return;
            }
        }
    }

    bool complete() const { return payload_.size() == expected_; }

    // The header told the request's size: refused at once when it is beyond
    // the limit, or when the requests being read would together go beyond
    // twice the limit.
    bool startBody() {
        expected_ = frameLength(header_);
        if (expected_ > server_.maxRequestBytes_) {
            refuse("the request is larger than the limit of " +
                   std::to_string(server_.maxRequestBytes_) + " bytes (MaxTransferBytes)");
            return false;
        }
        if (server_.bytesAnnounced_ + expected_ > 2 * server_.maxRequestBytes_) {
            refuse("Stashpad is busy with other requests; try again");
            return false;
        }
        announced_ = expected_;
        server_.bytesAnnounced_ += announced_;
        phase_ = Phase::Body;
        return true;
    }

    void refuse(std::string reason) {
        requestDeadline_.stop();
        reply(Answer{{RemoteStatus::Refused, "stashpad: " + std::move(reason)}, {}});
    }

    void dispatch() {
        phase_ = Phase::Replying;
        releaseBudget();
        // This connection stays until the answer comes, even when the client
        // leaves meanwhile: what the request asked for after its reply is
        // carried out then.
        handling_ = true;
        idle_.stop();
        requestDeadline_.stop();
        std::string payload = std::exchange(payload_, std::string());
        qCDebug(lcCommands, "request of %zu bytes", payload.size());
        server_.handler_(std::move(payload),
                         [connection = QPointer<Connection>(this)](Answer answer) {
                             if (connection != nullptr) {
                                 connection->answered(std::move(answer));
                             }
                         });
    }

    void answered(Answer answer) {
        if (!std::exchange(handling_, false)) {
            return;  // answered before
        }
        reply(std::move(answer));
    }

    void reply(Answer answer) {
        phase_ = Phase::Replying;
        afterReply_ = std::move(answer.afterReply);
        qCDebug(lcCommands, "reply: status %d, %zu bytes", static_cast<int>(answer.reply.status),
                answer.reply.bytes.size());
        const std::string prefix = replyPrefix(answer.reply);
        out_ = std::move(answer.reply.bytes);
        sent_ = 0;
        if (ended_) {
            finish();
            return;
        }
        idle_.start();
        socket_->write(prefix.data(), static_cast<qint64>(prefix.size()));
        writeReply();
    }

    // Hands Qt the next part of the reply while little of it waits unsent.
    void writeReply() {
        if (phase_ != Phase::Replying) {
            return;
        }
        if (writing_) {
            writeAgain_ = true;  // Qt reported progress from inside the flush
            return;
        }
        writing_ = true;
        do {
            writeAgain_ = false;
            while (sent_ < out_.size() &&
                   socket_->bytesToWrite() < static_cast<qint64>(WRITE_CHUNK)) {
                const std::size_t count = std::min(WRITE_CHUNK, out_.size() - sent_);
                const qint64 written =
                    socket_->write(out_.data() + sent_, static_cast<qint64>(count));
                if (written <= 0) {
                    break;
                }
                sent_ += static_cast<std::size_t>(written);
            }
            // Now, not on the event loop's next turn. Inside Qt's own report
            // of progress, a flush that empties Qt's buffer reports nothing:
            // whatever room it made is filled here.
            socket_->flush();
        } while (writeAgain_ || (sent_ < out_.size() &&
                                 socket_->bytesToWrite() < static_cast<qint64>(WRITE_CHUNK)));
        writing_ = false;
        if (sent_ == out_.size() && socket_->bytesToWrite() == 0) {
            finish();
        }
    }

    // The reply is out: what the request asked for after it happens now.
    void finish() {
        phase_ = Phase::Closing;
        out_.clear();
        out_.shrink_to_fit();
        if (auto after = std::exchange(afterReply_, nullptr)) {
            after();
        }
        end();
    }

    void end() {
        if (handling_) {
            ended_ = true;  // once the answer comes
            return;
        }
        if (closed_) {
            return;
        }
        closed_ = true;
        idle_.stop();
        // A request that was taken is carried out even when its client left.
        if (auto after = std::exchange(afterReply_, nullptr)) {
            after();
        }
        socket_->disconnectFromServer();
        socket_->abort();
        deleteLater();
    }

    CommandServer& server_;
    QLocalSocket* socket_;
    const std::uint64_t serial_;
    QTimer idle_;
    QTimer requestDeadline_;
    Phase phase_ = Phase::Header;
    std::string header_;
    std::uint64_t expected_ = 0;
    std::uint64_t announced_ = 0;
    std::string payload_;
    std::string out_;
    std::size_t sent_ = 0;
    std::function<void()> afterReply_;
    bool handling_ = false;
    bool writing_ = false;
    bool writeAgain_ = false;
    bool ended_ = false;
    bool closed_ = false;
    bool heard_ = false;  // some of the request came
};

CommandServer::CommandServer(std::uint64_t maxRequestBytes, Handler handler, QObject* parent)
    : QObject(parent),
      maxRequestBytes_(maxRequestBytes),
      handler_(std::move(handler)),
      server_(new QLocalServer(this)) {
    server_->setMaxPendingConnections(static_cast<int>(MAX_CONNECTIONS));
    connect(server_, &QLocalServer::newConnection, this, &CommandServer::acceptConnections);
}

CommandServer::~CommandServer() {
    server_->close();
    // The connections go first: they count themselves out of this server.
    while (!live_.empty()) {
        delete *live_.begin();
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

bool CommandServer::listen(const std::string& path) {
    // Made under a name of this process's own, closed to others, and only
    // then put in place: no client ever finds a socket that is not ready.
    const std::string made = path + "." + std::to_string(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || made.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, made.c_str(), made.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    ::unlink(made.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(made.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::rename(made.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(made.c_str());
        errno = error;
        return false;
    }
    if (!server_->listen(fd)) {
        ::close(fd);
        ::unlink(path.c_str());
        errno = EINVAL;
        return false;
    }
    path_ = path;
    return true;
}

void CommandServer::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (isOwnUser(*socket) && serving() >= MAX_CONNECTIONS) {
            dropOldestWaiting();
        }
        if (!isOwnUser(*socket) || serving() >= MAX_CONNECTIONS) {
            qCDebug(lcCommands, "connection refused: another user's, or too many");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Connection(*this, socket);
    }
}

std::size_t CommandServer::serving() const {
    return static_cast<std::size_t>(
        std::count_if(live_.begin(), live_.end(),
                      [](const Connection* connection) { return connection->open(); }));
}

void CommandServer::dropOldestWaiting() {
    Connection* oldest = nullptr;
    std::pair<bool, std::uint64_t> oldestOrder;
    for (Connection* connection : live_) {
        if (const auto order = connection->dropOrder();
            order && (oldest == nullptr || *order < oldestOrder)) {
            oldest = connection;
            oldestOrder = *order;
        }
    }
    if (oldest != nullptr) {
        oldest->drop();
    }
}

}  // namespace stashpad::qt
