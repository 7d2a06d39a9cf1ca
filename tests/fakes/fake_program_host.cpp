// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_program_host.h"

#include <cerrno>
#include <utility>

namespace stashpad::fakes {
namespace {

// Tells the host when it goes away.
class HostedHelp : public FakeHelp {
public:
    // Registers itself with the host, so a test can reach the help system although the caller of
    // createHelpSystem owns it.
    explicit HostedHelp(FakeProgramHost& host) : host_(host) { host_.help = this; }
    // Clears the host's pointer so that it never dangles; the host must outlive the help system
    // for this.
    ~HostedHelp() override {
        host_.steps.emplace_back("destroy help");
        host_.help = nullptr;
    }

private:
    FakeProgramHost& host_;
};

}  // namespace

bool FakeProgramHost::openWindowSystem() {
    steps.emplace_back("open window system");
    return windowSystemUsable;
}

InstanceLock FakeProgramHost::acquireSingleInstanceLock() {
    steps.emplace_back("lock");
    // An unusable lock wins over lockFree, which is only looked at when the lock file can be made.
    if (!lockUsable) {
        return {InstanceLock::State::Unusable, "/run/user/1000/Stashpad.V3.Active.:0", EACCES};
    }
    return {lockFree ? InstanceLock::State::Held : InstanceLock::State::HeldByAnother, {}, 0};
}

void FakeProgramHost::showDesktopMessageBox(std::string_view text, MessageBoxKind kind) {
    steps.emplace_back("desktop box");
    desktopBoxes.push_back({std::string(text), kind});
}

Platform* FakeProgramHost::createPlatform() {
    steps.emplace_back("platform");
    return platformUsable ? &platform : nullptr;
}

std::optional<MainWindowFrame> FakeProgramHost::createMainWindow(WindowProc frameProc,
                                                                 WindowProc paneProc) {
    steps.emplace_back("main window");
    if (!mainWindowCreatable) {
        return std::nullopt;
    }
    // Registering the procedures is what makes the windows exist for messages. "init" is logged
    // before the frame procedure runs, so steps logged while it handles MSG_INIT come after it.
    windows.procs[MAIN_WINDOW] = [this, frameProc = std::move(frameProc)](
                                     std::uint32_t msg, MsgParam p1, MsgParam p2) {
        if (msg == MSG_INIT) {
            steps.emplace_back("init");
        }
        // A procedure that gives no answer counts as answering 0.
        return frameProc(msg, p1, p2).value_or(0);
    };
    windows.procs[PANE] = [paneProc = std::move(paneProc)](std::uint32_t msg, MsgParam p1,
                                                           MsgParam p2) {
        return paneProc(msg, p1, p2).value_or(0);
    };
    return MainWindowFrame{MAIN_WINDOW, &pane, PANE};
}

std::unique_ptr<HelpSystem> FakeProgramHost::createHelpSystem(WindowHandle) {
    steps.emplace_back("help");
    if (!helpLibraryFound) {
        return nullptr;
    }
    return std::make_unique<HostedHelp>(*this);
}

int FakeProgramHost::runMainWindow() {
    steps.emplace_back("run");
    if (whileRunning) {
        whileRunning();
    }
    // Messages posted by whileRunning are handled before the close begins.
    windows.pump();
    steps.emplace_back("close");
    // Sent, not posted, so both windows have stored their state before the frame hears
    // MSG_DESTROY. Anything these handlers post stays queued, as no pump follows.
    windows.sendMessage(MAIN_WINDOW, MSG_SAVE_APPLICATION, 0, 0);
    windows.sendMessage(PANE, MSG_SAVE_APPLICATION, 0, 0);
    windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    return runResult;
}

void FakeProgramHost::destroyMainWindow() {
    steps.emplace_back("destroy main window");
    // From here on messages to either window find no procedure and are dropped, and whatever the
    // procedures captured is released.
    windows.procs.erase(MAIN_WINDOW);
    windows.procs.erase(PANE);
}

}  // namespace stashpad::fakes
