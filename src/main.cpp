/*
 * Hands the command line to runStashpad, whose result becomes the exit code.
 */
#include "platform/qt/application.h"

int main(int argc, char** argv) {
    return stashpad::qt::runStashpad(argc, argv);
}
