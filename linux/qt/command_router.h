#pragma once

#include <string>

#include "app/program_interface.h"
#include "qt/command_server.h"

namespace stashpad::qt {

// The command line's requests, from the command server to the program's
// interface and back: the reply goes out as soon as the program has
// answered, and what the desktop does for the request (the clip list, the
// close) once it went out.
class CommandRouter {
public:
    // The program, once its main window has initialised; null before and
    // once it is going, when every request is answered as at start-up.
    void setProgram(ProgramInterface* program) { program_ = program; }

    // The router outlives the server whose requests it answers.
    void answer(std::string request, const CommandServer::Reply& reply);

private:
    ProgramInterface* program_ = nullptr;
};

}  // namespace stashpad::qt
