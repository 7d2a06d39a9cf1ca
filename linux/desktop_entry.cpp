// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program.h"
#include "qt/host/qt_program_host.h"

// The desktop program, which the executable loads when it starts with no
// verb. `argc` and `argv` are the process's own: the application object keeps
// referring to them.
extern "C" __attribute__((visibility("default"))) int stashpadRunDesktop(int* argc, char** argv) {
    stashpad::qt::QtProgramHost host(*argc, argv);
    return stashpad::runProgram(host, &host);
}
