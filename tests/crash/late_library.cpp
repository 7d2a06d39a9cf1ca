// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded by the victim after the handler is installed; a fault in it must
// still name it in the report.

namespace {

int* volatile nowhere = nullptr;
volatile int sink = 0;

[[gnu::noinline]] void keepChain() {
    sink = sink + 7;
}

}  // namespace

extern "C" {

[[gnu::noinline, gnu::no_sanitize("undefined")]] void lateWriteThroughNull() {
    keepChain();
    *nowhere = 1;
}

[[gnu::noinline]] void lateFault() {
    lateWriteThroughNull();
    sink = sink + 1;
}

}  // extern "C"
