// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <QObject>

#include "app/remote_protocol.h"

class QLocalServer;

namespace stashpad::qt {

// The command socket of the running program: takes framed requests from the
// user's own processes and sends each one's reply back. It moves bytes and
// nothing else: what a request means is the handler's business. Whatever a
// client sends or fails to send costs bounded memory and time: a request
// beyond the limit is refused from its header, a connection that makes no
// progress is dropped (one that sends nothing at all, sooner), and only so
// many are served at once, the newest before the oldest that still wait.
class CommandServer : public QObject {
public:
    struct Answer {
        RemoteReply reply;
        std::function<void()> afterReply;  // runs once the reply went out, or the client left
    };
    // Sends a request's answer: called once, at once or later, on the main
    // thread. It does nothing once the server is gone.
    using Reply = std::function<void(Answer)>;
    // Runs on the main thread, once per whole request; it returns without
    // waiting for anything, and the request is answered through `reply`.
    using Handler = std::function<void(std::string payload, Reply reply)>;

    CommandServer(std::uint64_t maxRequestBytes, Handler handler, QObject* parent = nullptr);
    ~CommandServer() override;

    // Serves on a socket at `path` that only this user may open (0600),
    // replacing what an earlier instance left there. False, with errno set,
    // when no socket can be made there.
    bool listen(const std::string& path);

private:
    class Connection;

    void acceptConnections();
    std::size_t serving() const;  // connections not yet dropped or ended
    // Makes room: a connection still waiting for its request goes, one that
    // sent nothing before one that sent some, the oldest first.
    void dropOldestWaiting();

    std::uint64_t maxRequestBytes_;
    Handler handler_;
    QLocalServer* server_;
    std::string path_;
    std::set<Connection*> live_;        // the connections, until each is deleted
    std::uint64_t bytesAnnounced_ = 0;  // by the requests being read
    std::uint64_t nextSerial_ = 0;      // of the next connection, in the order they came
};

}  // namespace stashpad::qt
