#pragma once

namespace stashpad::qt {

// Runs Stashpad on the X display: returns the process exit code (0 after a
// normal close, 1 when another instance runs, 31 without a usable display).
int runStashpad(int argc, char** argv);

}  // namespace stashpad::qt
