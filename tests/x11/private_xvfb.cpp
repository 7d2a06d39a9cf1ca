// SPDX-License-Identifier: GPL-3.0-or-later
#include "private_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace stashpad::testing {
namespace {

// Why Xvfb gave no display number: it said nothing in time, or it ended.
std::string whyNoDisplay(bool silent, int status) {
    // Comes first because the caller kills a silent server itself: its status would only tell of
    // that SIGKILL, not of the cause.
    if (silent) {
        return "no display number within 30 s";
    }
    if (WIFSIGNALED(status)) {
        return "it ended on signal " + std::to_string(WTERMSIG(status));
    }
    const int code = WEXITSTATUS(status);
    // 127 is the code the child below uses when execv() returns, that is when the program could
    // not be started.
    return "it exited with " + std::to_string(code) + (code == 127 ? " (it cannot be run)" : "");
}

}  // namespace

PrivateXvfb::PrivateXvfb(const std::string& log, const std::vector<std::string>& more) {
    // Only the write end reaches Xvfb; the child allocates nothing, as
    // the tests run other threads by now.
    int fds[2];
    if (pipe(fds) != 0 || fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0) {
        failure_ = "cannot start " STASHPAD_XVFB ": pipe failed";
        return;
    }
    // The descriptor keeps its number across fork and exec, so if the write end is 4, Xvfb is told
    // \"-displayfd 4\".
    std::vector<std::string> arguments{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                       "-nolisten", "tcp",        "-screen",
                                       "0",         "640x480x24"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // These point into the strings of `arguments`, which must not change or go before execv().
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        failure_ = "cannot start " STASHPAD_XVFB ": fork failed";
        return;
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the tests
        // A parent that died before the prctl() call would send no signal any more; a changed
        // parent id reveals that.
        if (getppid() != parent) {
            _exit(126);
        }
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(STASHPAD_XVFB, argv.data());
        _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    bool silent = false;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    for (;;) {
        // The 30 s run anew for each byte, not for the whole number.
        if (poll(&ready, 1, 30000) != 1) {
            silent = true;
            break;
        }
        // The end of the pipe is seen here if Xvfb ends early, because our own copy of the write
        // end is closed.
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    // The number counts only with its newline: \"99\\n\" gives \":99\", while \"9\" and then the
    // end of the pipe is a failure.
    if (c != '\n' || number.empty()) {
        // A child that already ended keeps its pid and its status until waitpid(), so this cannot
        // hit another process.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Already reaped, so the destructor must not signal this pid.
        pid_ = -1;
        failure_ = "cannot start " STASHPAD_XVFB ": ";
        failure_ += whyNoDisplay(silent, status);
        std::ifstream output(log);
        failure_ += "\n" + std::string(std::istreambuf_iterator<char>(output), {});
        return;
    }
    display_ = ":" + number;
}

PrivateXvfb::~PrivateXvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace stashpad::testing
