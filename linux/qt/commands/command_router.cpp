// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/commands/command_router.h"

#include <utility>

#include <QTimer>

#include "app/remote_commands.h"

namespace stashpad::qt {

// Carries a command from the server to the program and its answer back. answer() only queues the
// request; run() later has it answered, performs the window action that the exchange asks for, and
// replies. Showing, hiding and toggling happen before the reply, picking and quitting after it.
void CommandRouter::answer(std::string request, CommandServer::Reply reply) {
    QTimer::singleShot(0, &queue_,
                       [this, request = std::move(request), reply = std::move(reply)]() mutable {
                           run(std::move(request), reply);
                       });
}

void CommandRouter::run(std::string request, const CommandServer::Reply& reply) {
    // Checked when the request runs, not when it was queued, so a program set or cleared in
    // between counts.
    if (program_ == nullptr) {
        reply({{RemoteStatus::Refused, "stashpad: Stashpad is still starting up; try again"}, {}});
        return;
    }
    ProgramInterface& program = *program_;
    RemoteExchange exchange;
    exchange.request = std::move(request);
    answerRemoteRequest(program, exchange);
    CommandServer::Answer answer{std::move(exchange.reply), {}};
    switch (exchange.window) {
        case WindowRequest::None:
            break;
        case WindowRequest::Show:
            program.show();
            break;
        case WindowRequest::Hide:
            program.hide();
            break;
        case WindowRequest::Toggle:
            program.toggle();
            break;
        // The callback holds its own copy of reply, because the reference passed to run() may be
        // gone by the time the history answers.
        case WindowRequest::History:
            // The history's entries come from its thread, later.
            program.queryHistory(exchange.history, [reply](const HistoryAnswer& answered) {
                reply({historyReply(answered), {}});
            });
            // Leaves without the common reply below, since the callback sends this request's only
            // answer.
            return;
        case WindowRequest::Pick:
            // Once the client has its reply: the list may stay open long.
            answer.afterReply = [this] {
                // Looked up again instead of using the local reference: the program may have been
                // cleared while the reply went out.
                if (program_ != nullptr) {
                    program_->pick();
                }
            };
            break;
        case WindowRequest::Quit:
            // Once the client has its reply: the close ends the program.
            answer.afterReply = [this] {
                if (program_ != nullptr) {
                    program_->quit();
                }
            };
            break;
    }
    reply(std::move(answer));
}

}  // namespace stashpad::qt
