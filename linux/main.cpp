// SPDX-License-Identifier: GPL-3.0-or-later
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "posix/command_client.h"
#include "posix/crash/fatal_exception.h"
#include "posix/single_instance.h"
#include "x11/display_name.h"

namespace {

// What ends a start whose desktop module cannot be loaded.
constexpr int EXIT_NO_MODULE = 1;

// The directories the loader searches for the executable's own libraries:
// its run path first (the build tree, or lib/stashpad/ beside an installed
// bin/). The module is opened by its full path from there: a sanitizer's
// dlopen would search from the sanitizer's library, not from the program.
std::vector<std::string> librarySearchPath() {
    void* self = ::dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    if (self == nullptr || ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) {
        return {};
    }
    std::unique_ptr<Dl_serinfo, decltype(&std::free)> info(
        static_cast<Dl_serinfo*>(std::malloc(size.dls_size)), &std::free);
    std::vector<std::string> directories;
    if (info && ::dlinfo(self, RTLD_DI_SERINFOSIZE, info.get()) == 0 &&
        ::dlinfo(self, RTLD_DI_SERINFO, info.get()) == 0) {
        for (unsigned i = 0; i < info->dls_cnt; ++i) {
            directories.emplace_back(info->dls_serpath[i].dls_name);
        }
    }
    return directories;
}

// The desktop program lives in a module of its own, with Qt: the command
// line's client starts without loading either. The module stays loaded
// until the process ends.
int runDesktopProgram(int& argc, char** argv) {
    for (const std::string& directory : librarySearchPath()) {
        const std::string path = directory + "/" + STASHPAD_DESKTOP_MODULE;
        if (::access(path.c_str(), F_OK) != 0) {
            continue;
        }
        using Entry = int (*)(int*, char**);
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto run =
            module ? reinterpret_cast<Entry>(::dlsym(module, "stashpadRunDesktop")) : nullptr;
        if (run == nullptr) {
            std::fprintf(stderr, "stashpad: the desktop program cannot be loaded: %s\n",
                         ::dlerror());
            return EXIT_NO_MODULE;
        }
        return run(&argc, argv);
    }
    std::fprintf(stderr, "stashpad: the desktop program %s is missing\n", STASHPAD_DESKTOP_MODULE);
    return EXIT_NO_MODULE;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before anything else and removed on every way out.
    const std::string box = stashpad::crashBoxBesideExecutable();
    stashpad::FatalExceptionGuard crashGuard(box.c_str());
    // --hidden alone starts the program too, its window out of sight while a
    // tray shows its icon.
    const bool startsDesktop = argc == 1 || (argc == 2 && std::string_view(argv[1]) == "--hidden");
    if (!startsDesktop) {
        // A verb goes to the instance on this display, which the X server
        // names as the instance lock does. An instance that runs under
        // another spelling of it ("localhost:N" for ":N") has no socket under
        // this one: the X server then tells the spelling it runs under.
        const char* display = std::getenv("DISPLAY");
        std::string server = display != nullptr && display[0] != '\0'
                                 ? stashpad::x11::serverOfDisplay(display)
                                 : std::string();
        if (!server.empty() && !stashpad::posix::hasCommandSocket(server)) {
            if (std::string running = stashpad::x11::runningInstanceServer(display);
                !running.empty()) {
                server = std::move(running);
            }
        }
        return stashpad::posix::runCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                               server, STASHPAD_VERSION_TEXT);
    }
    return runDesktopProgram(argc, argv);
}
