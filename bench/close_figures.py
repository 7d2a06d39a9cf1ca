#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How long the real program takes to close with a full clip list, on a private
Xvfb: from the close request (Alt+F4, or SIGTERM as at logout) to the end of
the process, which stores the window state and saves every clip on the way.
Before each close another program copies a new text, so that the clip list has
changed, as after a working session. Prints one line per close, with the
number of file syncs the close made.

    STASHPAD_BIN=build/release/stashpad bench/close_figures.py [--clips N]
        [--bytes N] [--sync-ms MS]

--sync-ms makes every fsync and fdatasync of the program take MS milliseconds
longer (through a small preloaded library), as on a slow disk: this machine's
disk may sync far faster than a laptop's.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))

from harness import Desktop, Stashpad, wait_for  # noqa: E402

ROUNDS = 3

# Counts each sync in a log file (one byte each) and makes it slower.
SLOW_SYNC = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void account(void) {
    const char* log = getenv("SLOW_SYNC_LOG");
    if (log) {
        int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!write(fd, "s", 1);
            close(fd);
        }
    }
    const char* ms = getenv("SLOW_SYNC_MS");
    long delay = ms ? atol(ms) : 0;
    struct timespec pause = {delay / 1000, (delay % 1000) * 1000000L};
    nanosleep(&pause, 0);
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    account();
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    account();
    return real(fd);
}
"""


def build_shim(directory):
    source = os.path.join(directory, "slow_sync.c")
    library = os.path.join(directory, "slow_sync.so")
    with open(source, "w") as file:
        file.write(SLOW_SYNC)
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", library, source, "-ldl"], check=True)
    return library


def write_clip_file(desktop, clips, size):
    """A clip file of `clips` texts of `size` bytes, as readable strings."""
    lines = ["[Stashpad%20V3]"]
    for i in range(1, clips + 1):
        text = f"clip {i} ".ljust(size, "abcdefghijklmnopqrstuvwxyz"[i % 26])
        lines.append(f"Text{i}={text}")
        lines.append(f"Name{i}=")
    with open(desktop.clip_file, "w") as file:
        file.write("\n".join(lines) + "\n")


def syncs(log):
    return os.path.getsize(log) if os.path.exists(log) else 0


def close_once(desktop, env, how, round_number, log):
    app = Stashpad(desktop, env=env)
    try:
        marker = f"close {how[0]}{round_number}"  # short enough for the title
        desktop.copy(marker.encode())
        wait_for(lambda: marker in (app.title() or ""), what="the copy in the title")
        time.sleep(0.5)  # start-up and the capture have settled
        before = syncs(log)
        start = time.monotonic()
        if how == "sigterm":
            app.process.send_signal(signal.SIGTERM)
        else:
            app.key("alt+F4")
        code = app.process.wait(timeout=120)
        seconds = time.monotonic() - start
    finally:
        app.kill()
    if code != 0:
        raise RuntimeError(f"stashpad ended with {code}")
    return seconds, syncs(log) - before


def measure_closes(desktop, clips, size, hows=("alt+F4", "sigterm"), rounds=ROUNDS, sync_ms=0):
    """Closes the program `rounds` times in each way of `hows`, on a clip
    file of `clips` texts of `size` bytes; yields (how, seconds, syncs) for
    each close as it is made. bench/e2e_figures.py uses it too."""
    work = tempfile.mkdtemp(prefix="stashpad-close-")
    try:
        log = os.path.join(work, "syncs")
        env = dict(desktop.env, LD_PRELOAD=build_shim(work), SLOW_SYNC_LOG=log,
                   SLOW_SYNC_MS=str(sync_ms))
        desktop.choose_save_directory()
        write_clip_file(desktop, clips, size)
        for how in hows:
            for round_number in range(rounds):
                seconds, count = close_once(desktop, env, how, round_number, log)
                yield how, seconds, count
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clips", type=int, default=1000)
    parser.add_argument("--bytes", type=int, default=1024)
    parser.add_argument("--sync-ms", type=int, default=0)
    args = parser.parse_args()

    desktop = Desktop()
    try:
        for how, seconds, count in measure_closes(desktop, args.clips, args.bytes,
                                                  sync_ms=args.sync_ms):
            print(f"close by {how} with {args.clips} clips of {args.bytes} bytes"
                  f" (syncs {args.sync_ms} ms slower): {seconds * 1000:.0f} ms,"
                  f" {count} syncs")
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
