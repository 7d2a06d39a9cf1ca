// SPDX-License-Identifier: GPL-3.0-or-later
// crash_victim MODE BOX: installs the fatal exception handler with BOX as the
// box program, writes where its functions lie to functions.txt, then faults:
//   null      writes through a null pointer three calls deep
//   bus       touches a mapping of an empty file (SIGBUS) three calls deep
//   garbage   the same as null after level3's saved frame pointer became garbage
//   loop      the same as null after level2's saved frame pointer points back
//             to level3's frame, a cycle in the chain
//   overflow  recurses until the stack is exhausted
//   divide    divides an integer by zero (SIGFPE, left to the default action)
//   late      the same as null, but the fault lies two calls deep in a library
//             loaded after the install
//   constructor  loads a library whose constructor faults
//   held      the same as null while another thread is inside the loader, in
//             the constructor of a library that never returns
//   moved     the same as null after changing into the new directory "moved"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "posix/crash/fatal_exception.h"

extern "C" char __executable_start;

namespace {

using Step = void (*)();

int* volatile nowhere = nullptr;
volatile int* volatile truncatedMapping = nullptr;
volatile int dividend = 7;
volatile int zero = 0;
volatile int sink = 0;
volatile long recursionLimit = LONG_MAX;

[[gnu::noinline]] void keepChain() {
    sink = sink + 7;
}

// The faulting functions call first, so even optimised they get a frame of
// their own: a leaf without one would hide its caller from the chain.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void writeThroughNull() {
    keepChain();
    *nowhere = 1;
}

[[gnu::noinline]] void touchTruncatedMapping() {
    keepChain();
    *truncatedMapping = 1;
}

std::uintptr_t* frameRecord(std::uintptr_t frame) {
    return reinterpret_cast<std::uintptr_t*>(frame);
}

// Run from level3: this function's frame record holds level3's frame, whose
// record holds level2's.
[[gnu::noinline]] void makeLevel3ChainGarbage() {
    const auto level3 = *frameRecord(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    // Aligned, above every stack address and never mapped.
    *frameRecord(level3) = 0x00f0000000000010u;
}

[[gnu::noinline]] void makeLevel2ChainLoop() {
    const auto level3 = *frameRecord(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    const auto level2 = *frameRecord(level3);
    *frameRecord(level2) = level3;
}

Step volatile beforeFault = keepChain;
Step volatile fault = writeThroughNull;

[[gnu::noinline]] void level3() {
    beforeFault();
    fault();
    sink = sink + 3;
}

[[gnu::noinline]] void level2() {
    level3();
    sink = sink + 2;
}

[[gnu::noinline]] void level1() {
    level2();
    sink = sink + 1;
}

[[gnu::noinline]] void runChain() {
    level1();
    sink = sink + 4;
}

[[gnu::noinline]] long recurse(long depth) {
    volatile char pad[128];
    pad[0] = static_cast<char>(depth);
    if (depth >= recursionLimit) {
        return pad[0];
    }
    return recurse(depth + 1) + pad[0];
}

[[gnu::noinline, gnu::no_sanitize("undefined")]] void divideByZero() {
    sink = dividend / zero;
}

void recordAddress(std::FILE* out, const char* name, const void* address) {
    const auto offset = reinterpret_cast<std::uintptr_t>(address) -
                        reinterpret_cast<std::uintptr_t>(&__executable_start);
    std::fprintf(out, "%s %lu\n", name, static_cast<unsigned long>(offset));
}

template <typename Function>
void record(std::FILE* out, const char* name, Function* function) {
    recordAddress(out, name, reinterpret_cast<const void*>(function));
}

bool writeFunctions() {
    std::FILE* out = std::fopen("functions.txt", "w");
    if (out == nullptr) {
        return false;
    }
    record(out, "writeThroughNull", &writeThroughNull);
    record(out, "touchTruncatedMapping", &touchTruncatedMapping);
    record(out, "keepChain", &keepChain);
    record(out, "makeLevel3ChainGarbage", &makeLevel3ChainGarbage);
    record(out, "makeLevel2ChainLoop", &makeLevel2ChainLoop);
    record(out, "level3", &level3);
    record(out, "level2", &level2);
    record(out, "level1", &level1);
    record(out, "runChain", &runChain);
    record(out, "recurse", &recurse);
    record(out, "divideByZero", &divideByZero);
    return std::fclose(out) == 0;
}

bool mapEmptyFile() {
    const int file = ::open("empty.map", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
        return false;
    }
    void* mapping = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    ::close(file);
    if (mapping == MAP_FAILED) {
        return false;
    }
    truncatedMapping = static_cast<int*>(mapping);
    return true;
}

// Loads the late library and makes its lateFault the faulting step; its
// functions join functions.txt.
bool loadLateLibrary() {
    void* library = ::dlopen(STASHPAD_CRASH_LATE_LIBRARY, RTLD_NOW);
    if (library == nullptr) {
        return false;
    }
    void* faultStep = ::dlsym(library, "lateFault");
    void* faulting = ::dlsym(library, "lateWriteThroughNull");
    std::FILE* out = std::fopen("functions.txt", "a");
    if (faultStep == nullptr || faulting == nullptr || out == nullptr) {
        return false;
    }
    recordAddress(out, "lateFault", faultStep);
    recordAddress(out, "lateWriteThroughNull", faulting);
    fault = reinterpret_cast<Step>(faultStep);
    return std::fclose(out) == 0;
}

// Starts a thread that loads the hold library and returns once its
// constructor runs, so that the thread keeps the loader busy from then on.
bool holdTheLoader() {
    int ready[2];
    if (::pipe(ready) != 0) {
        return false;
    }
    ::setenv("STASHPAD_LOADER_HELD_FD", std::to_string(ready[1]).c_str(), 1);
    std::thread([] { ::dlopen(STASHPAD_CRASH_HOLD_LIBRARY, RTLD_NOW); }).detach();
    char running = 0;
    return ::read(ready[0], &running, 1) == 1;
}

// A small, fixed stack makes the overflow quick whatever the limit inherited.
void limitStack() {
    rlimit limit{};
    ::getrlimit(RLIMIT_STACK, &limit);
    const rlim_t small = 4 * 1024 * 1024;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > small) {
        limit.rlim_cur = small;
        ::setrlimit(RLIMIT_STACK, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODE BOX\n", argv[0]);
        return 2;
    }
    stashpad::FatalExceptionGuard guard(argv[2]);
    if (!writeFunctions()) {
        return 3;
    }
    const char* mode = argv[1];
    if (std::strcmp(mode, "null") == 0) {
        runChain();
    } else if (std::strcmp(mode, "bus") == 0) {
        if (!mapEmptyFile()) {
            return 3;
        }
        fault = touchTruncatedMapping;
        runChain();
    } else if (std::strcmp(mode, "garbage") == 0) {
        beforeFault = makeLevel3ChainGarbage;
        runChain();
    } else if (std::strcmp(mode, "loop") == 0) {
        beforeFault = makeLevel2ChainLoop;
        runChain();
    } else if (std::strcmp(mode, "overflow") == 0) {
        limitStack();
        sink = static_cast<int>(recurse(0));
    } else if (std::strcmp(mode, "divide") == 0) {
        divideByZero();
    } else if (std::strcmp(mode, "late") == 0) {
        if (!loadLateLibrary()) {
            return 3;
        }
        runChain();
    } else if (std::strcmp(mode, "constructor") == 0) {
        ::dlopen(STASHPAD_CRASH_CONSTRUCTOR_LIBRARY, RTLD_NOW);
    } else if (std::strcmp(mode, "held") == 0) {
        if (!holdTheLoader()) {
            return 3;
        }
        runChain();
    } else if (std::strcmp(mode, "moved") == 0) {
        if (::mkdir("moved", 0700) != 0 || ::chdir("moved") != 0) {
            return 3;
        }
        runChain();
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode);
        return 2;
    }
    // Reached only when no fault was raised.
    return 4;
}
