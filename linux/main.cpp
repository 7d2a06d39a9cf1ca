#include <string>

#include "crash/fatal_exception.h"
#include "qt/application.h"

int main(int argc, char** argv) {
    // Installed before anything else and removed on every way out.
    const std::string box = stashpad::crashBoxBesideExecutable();
    stashpad::FatalExceptionGuard crashGuard(box.c_str());
    return stashpad::qt::runStashpad(argc, argv);
}
