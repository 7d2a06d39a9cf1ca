#include <string>

#include "app/program.h"
#include "crash/fatal_exception.h"
#include "qt/qt_program_host.h"

int main(int argc, char** argv) {
    // Installed before anything else and removed on every way out.
    const std::string box = stashpad::crashBoxBesideExecutable();
    stashpad::FatalExceptionGuard crashGuard(box.c_str());
    stashpad::qt::QtProgramHost host(argc, argv);
    return stashpad::runProgram(host);
}
