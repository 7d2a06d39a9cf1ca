// SPDX-License-Identifier: GPL-3.0-or-later
#include "private_sway.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace stashpad::testing {
namespace {

// Starts a headless sway as a child process in a throwaway folder under /tmp, waits for its
// Wayland socket and takes it all down again. The constructor prepares the folders and the config,
// forks, and then polls for either the socket or an early exit. A failed step does not throw: it
// fills failure_ and returns with socket_ empty. The destructor goes by pid_ and root_, so it also
// cleans up after a constructor that returned early.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

}  // namespace

PrivateSway::PrivateSway(bool xwayland) {
    char pattern[] = "/tmp/stashpad-sway-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        failure_ = "cannot make a private folder";
        return;
    }
    root_ = pattern;
    const bool root = ::geteuid() == 0;
    const uid_t uid = root ? NOBODY : ::geteuid();
    const gid_t gid = root ? NOGROUP : ::getegid();
    // The compositor's user reaches its folders through the private one;
    // the runtime folder is its own, as a session's is.
    ::chmod(root_.c_str(), 0711);
    const std::string run = root_ + "/run";
    const std::string home = root_ + "/home";
    const std::string config = root_ + "/config";
    ::mkdir(run.c_str(), 0700);
    ::mkdir(home.c_str(), 0700);
    std::ofstream(config) << (xwayland ? "" : "xwayland disable\n");
    if (root && (::chown(run.c_str(), uid, gid) != 0 || ::chown(home.c_str(), uid, gid) != 0)) {
        failure_ = "cannot hand the private folders to nobody";
        return;
    }
    ::chmod(config.c_str(), 0644);
    const std::string log = root_ + "/sway.log";
    pid_ = ::fork();
    if (pid_ == 0) {
        // Opened before the switch of user: when run as root, the private folder belongs to root
        // with mode 0711, and nobody could not create a file in it.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::setpgid(0, 0);
        // The user id goes last, since setgroups and setgid need the root rights that setuid gives
        // up.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(126);
        }
        const std::string homeVar = "HOME=" + home;
        const std::string runVar = "XDG_RUNTIME_DIR=" + run;
        char* const args[] = {const_cast<char*>("sway"), const_cast<char*>("-c"),
                              const_cast<char*>(config.c_str()), nullptr};
        char* const env[] = {const_cast<char*>(homeVar.c_str()),
                             const_cast<char*>(runVar.c_str()),
                             const_cast<char*>("WLR_BACKENDS=headless"),
                             const_cast<char*>("WLR_LIBINPUT_NO_DEVICES=1"),
                             const_cast<char*>("WLR_RENDERER=pixman"),
                             const_cast<char*>("PATH=/usr/local/bin:/usr/bin:/bin"),
                             nullptr};
        ::execvpe("sway", args, env);
        ::_exit(127);
    }
    if (pid_ < 0) {
        failure_ = "cannot start sway";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped here; with -1 the destructor sends no signal to a process id
            // that may be in use again.
            pid_ = -1;
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            // Keeps the last 2000 characters: a log of 5000 is cut from offset 3000, a shorter one
            // is given whole.
            failure_ =
                "sway did not start: " + text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
            return;
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(run, error)) {
            const std::string name = entry.path().filename();
            if (name.starts_with("wayland-") && !name.ends_with(".lock") &&
                entry.is_socket(error)) {
                socket_ = entry.path();
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child still runs here, and pid_ stays set so that the destructor ends it.
    failure_ = "sway made no socket in time";
}

PrivateSway::~PrivateSway() {
    // Skips the -1 of a child that was not started or is already reaped; kill(-1) would signal
    // every process this user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (!root_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
}

}  // namespace stashpad::testing
