// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include <QObject>

#include "app/program_interface.h"
#include "qt/commands/command_server.h"

namespace stashpad::qt {

// The command line's requests, from the command server to the program's
// interface and back. Each request runs from the event loop once the
// server's handler has returned, never inside it, so that a dialog a command
// opens (a save asks where the clips go) runs no loop inside the socket's
// handling; the reply goes out as soon as the program has answered, and what
// the desktop does for the request (the clip list, the close) once it went
// out.
class CommandRouter {
public:
    // The program, once its main window has initialised; null before and
    // once it is going, when every request is answered as at start-up.
    void setProgram(ProgramInterface* program) { program_ = program; }

    // Returns at once; `reply` gets the answer later. The router outlives
    // the server whose requests it answers; a request still waiting when it
    // goes is dropped.
    void answer(std::string request, CommandServer::Reply reply);

private:
    void run(std::string request, const CommandServer::Reply& reply);

    ProgramInterface* program_ = nullptr;
    QObject queue_;  // the requests that wait for the event loop
};

}  // namespace stashpad::qt
