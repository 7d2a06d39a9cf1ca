// SPDX-License-Identifier: GPL-3.0-or-later
// Faults in its constructor, that is while the loader is still loading it.

namespace {

int* volatile nowhere = nullptr;
volatile int sink = 0;

[[gnu::noinline]] void keepChain() {
    sink = sink + 7;
}

[[gnu::noinline, gnu::no_sanitize("undefined")]] void writeThroughNull() {
    keepChain();
    *nowhere = 1;
}

[[gnu::noinline]] void faultWhileLoading() {
    writeThroughNull();
    sink = sink + 1;
}

[[gnu::constructor]] void construct() {
    faultWhileLoading();
    sink = sink + 2;
}

}  // namespace
