#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Figures of the Wayland clipboard (data control) on a headless sway beside
the same figures of the X11 path, each beside its goal, in one table on
standard output; progress goes to standard error. The window runs on the
private Xvfb of tests/e2e/harness.py, its clipboard is the sway's.

    STASHPAD_BIN=build/release/stashpad STASHPAD_BUILD_DIR=build/release \\
        bench/wayland_figures.py

The figures:
  1. capture latency over 50 copies: on Wayland from the test owner's
     set_selection request (its CLOCK_MONOTONIC stamp) to the PropertyNotify
     of the title showing the copy; on X11 as bench/e2e_figures.py measures
     it (owner change to title);
  2. bursts of 200 copies 20, 10 and 5 ms apart by the Wayland test owner, in
     Append mode: how many of them clip 1 holds, in order;
  3. a 50 MB copy: time to capture, peak and settled resident memory, on
     Wayland and on X11;
  4. the keeper: from the selection left without an owner (wl-copy ends) to
     Stashpad's offer of the last text, as a third client sees both events.
`--only PART,...` runs some of them (latency, bursts, large, keeper).
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from e2e_figures import (BUILD, MB, STASHPAD_BIN, Bench, XSession, median_ms,  # noqa: E402
                         memory_kb, p95_ms, print_table, reset_peak, say, verdict)
from harness import Desktop, Stashpad, read_line, wait_for  # noqa: E402

WAYLAND_OWNER = os.path.join(BUILD, "tests", "wayland", "stashpad_wayland_test_owner")
os.environ["STASHPAD_WAYLAND_TEST_OWNER"] = WAYLAND_OWNER
from wayland_session import Compositor, missing_programs  # noqa: E402

LATENCY_COPIES = 50
BURST_COPIES = 200
BURST_INTERVALS_MS = (20, 10, 5)
LARGE_SIZE = 50 * MB
KEEPER_ROUNDS = 20
KEEPER_GOAL_MS = 1.0
SETTLE_SECONDS = 2.0


class WaylandBench(Bench):
    def __init__(self):
        super().__init__()
        self.sway = None
        self.wayland = True

    def start(self, mode_key=None):
        env = dict(self.desktop.env)
        if self.wayland:
            env["WAYLAND_DISPLAY"] = self.sway.socket
        app = Stashpad(self.desktop, binary=STASHPAD_BIN, env=env)
        self.apps.append(app)
        self.x.watch(int(app.window))
        if mode_key:
            app.key(mode_key)
        return app

    def env(self):
        return dict(self.desktop.env, WAYLAND_DISPLAY=self.sway.socket)

    def owner(self, *args):
        """The Wayland test owner; returns it and the CLOCK_MONOTONIC time of
        its set_selection request."""
        process = subprocess.Popen([WAYLAND_OWNER, *args], env=self.env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 bufsize=0)  # unbuffered: read_line selects on it
        self.children_wayland.append(process)
        line = read_line(process.stdout)
        if not line.startswith("set "):
            raise RuntimeError(f"the Wayland owner did not copy ({line!r})")
        stamp = int(line.split()[1]) / 1e6
        return process, stamp

    def reap(self):
        for process in self.children_wayland:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stdout.close()
        self.children_wayland = []

    def cli(self, *args):
        result = subprocess.run([STASHPAD_BIN, *args], env=self.desktop.env,
                                capture_output=True, timeout=60)
        return result.stdout if result.returncode == 0 else None

    def run(self, only):
        say(f"stashpad: {STASHPAD_BIN}; helpers from {BUILD}")
        why = missing_programs()
        if why:
            raise SystemExit(why)
        self.only = only
        self.children_wayland = []
        self.cli_built = False
        self.desktop = Desktop()
        self.sway = Compositor(self.desktop.home, "sway")
        say(f"desktop on {self.desktop.display}, sway at {self.sway.socket}")
        self.x = XSession(self.desktop.display)
        self.desktop.choose_save_directory()
        self.section("latency", self.latencies)
        self.section("bursts", self.bursts)
        self.section("large", self.large)
        self.section("keeper", self.keeper)

    def section(self, name, action):
        if self.only and name not in self.only:
            return None
        try:
            return super().section(name, action)
        finally:
            self.reap()

    # 1. Capture latency.
    def latencies(self):
        self.wayland = False
        app = self.start()
        say("latency: X11")
        Bench.latency(self, app)
        self.rows[-2].figure = "X11: " + self.rows[-2].figure
        self.rows.pop()  # the floor row: X11's own, not this table's
        found = re.match(r"median ([0-9.]+) ms", self.rows[-1].measured)
        x11_median = float(found.group(1)) if found else None
        self.stop(app)
        self.wayland = True
        app = self.start()
        say(f"latency: Wayland, {LATENCY_COPIES} copies")
        latencies = []
        for i in range(LATENCY_COPIES):
            text = "latency %02d" % i
            expected = "Stashpad: (1) " + text
            _, stamp = self.owner("--type", "text/plain;charset=utf-8", text)
            if self.wait_title(app, lambda t: t == expected, 10, since=stamp):
                latencies.append(self.x.title_seen(lambda t: t == expected, stamp) - stamp)
            self.x.pump(timeout=0.02)
        self.row("Wayland: capture latency, set_selection to title",
                 f"median {median_ms(latencies):.1f} ms, p95 {p95_ms(latencies):.1f} ms "
                 f"({len(latencies)} of {LATENCY_COPIES})" if latencies else "none captured",
                 "median within 1 ms of X11's",
                 verdict(bool(latencies) and x11_median is not None
                         and median_ms(latencies) <= x11_median + 1.0, "slower")
                 if x11_median is not None else "-")
        self.stop(app)

    # 2. Bursts.
    def bursts(self):
        for interval in BURST_INTERVALS_MS:
            say(f"burst: Append, {interval} ms apart")
            self.fresh_files()
            app = self.start()
            self.cli("mode", "append")
            owner = subprocess.Popen([WAYLAND_OWNER, "--burst", str(BURST_COPIES), str(interval)],
                                     env=self.env(), stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
            self.children_wayland.append(owner)
            started = time.monotonic()
            if read_line(owner.stdout, timeout=60) != "done":
                raise RuntimeError("the burst did not finish")
            span = time.monotonic() - started
            last = b"burst %03d" % (BURST_COPIES - 1)
            wait_for(lambda: (self.cli("get") or b"").endswith(last), timeout=30,
                     what="the last copy of the burst")
            self.settle()
            numbers = [int(line.split()[1]) for line in (self.cli("get") or b"").splitlines()
                       if line.startswith(b"burst ")]
            present = len(set(numbers) & set(range(BURST_COPIES)))
            in_order = numbers == sorted(set(numbers))
            self.row(f"Wayland burst, Append, {interval} ms ({span:.1f} s)",
                     f"{present} of {BURST_COPIES}, " + ("in order" if in_order else "not in order"),
                     f"{BURST_COPIES} of {BURST_COPIES} at 10 ms" if interval == 10 else "-",
                     verdict(present == BURST_COPIES and in_order, "missing or out of order")
                     if interval == 10 else "-")
            self.stop(app)
            self.reap()

    # 3. A 50 MB copy.
    def large(self):
        mb = LARGE_SIZE // MB
        label = f"large {mb}MB"
        text = (label.encode() + b"\n" + (b"x" * 79 + b"\n") * (LARGE_SIZE // 80 + 1))[:LARGE_SIZE]
        path = os.path.join(self.desktop.home, "large.txt")
        with open(path, "wb") as file:
            file.write(text)
        for wayland in (False, True):
            where = "Wayland" if wayland else "X11"
            say(f"large copy: {mb} MB on {where}")
            self.wayland = wayland
            self.fresh_files()
            self.forget_history()
            app = self.start()
            time.sleep(SETTLE_SECONDS)
            self.x.drain()
            pid = app.process.pid
            idle_kb = memory_kb(pid, "VmRSS")
            peak_reset = reset_peak(pid)
            window = int(app.window)
            since = time.monotonic()
            if wayland:
                _, t0 = self.owner("--file", "text/plain;charset=utf-8", path)
            else:
                mark = len(self.x.owner_changes)
                copier = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", path],
                                          env=self.desktop.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                copier.wait(timeout=60)
            shown = lambda t: t.startswith("Stashpad: (1) " + label)  # noqa: E731
            captured = self.wait_title(app, shown, 120, since=since)
            t1 = self.x.title_seen(shown, since) if captured else time.monotonic()
            if not wayland:
                copied = [c[0] for c in self.x.owner_changes[mark:] if c[1] != self.x.owner.id]
                t0 = copied[0] if copied else since
            self.x.pump(timeout=SETTLE_SECONDS)
            held = len(self.cli("get") or b"")
            if held != len(text):
                say(f"  clip 1 holds {held} bytes, not {len(text)}")
            peak_kb = memory_kb(pid, "VmHWM")
            settled_kb = memory_kb(pid, "VmRSS")
            self.row(f"{where}: {mb} MB copy, time to capture",
                     f"{(t1 - t0) * 1000:.0f} ms" if captured else "not captured in 120 s",
                     "the X11 figure" if wayland else "none given")
            peak = (peak_kb - idle_kb) / 1024
            settled = (settled_kb - idle_kb) / 1024
            self.row(f"{where}: {mb} MB copy, peak VmHWM above idle",
                     f"+{peak:.0f} MB ({peak / mb:.2f}x)" + ("" if peak_reset else ", since start"),
                     f"< 2x = {2 * mb} MB", verdict(peak < 2 * mb, f"{peak - 2 * mb:.0f} MB over"))
            self.row(f"{where}: {mb} MB copy, settled VmRSS above idle",
                     f"+{settled:.0f} MB ({settled / mb:.2f}x)", f"< 1.2x = {1.2 * mb:.0f} MB",
                     verdict(settled < 1.2 * mb, f"{settled - 1.2 * mb:.0f} MB over"))
            self.stop(app)
            self.desktop.kill_xclip()
            self.reap()

    def forget_history(self):
        """No history from a run before: a text already in it costs the
        program more memory, and both paths start alike."""
        folder = os.path.join(self.desktop.env["XDG_DATA_HOME"], "stashpad")
        for name in os.listdir(folder) if os.path.isdir(folder) else ():
            if name.startswith(("history.sqlite", "recovery.")):
                os.remove(os.path.join(folder, name))

    # 4. The keeper.
    def keeper(self):
        self.wayland = True
        self.fresh_files()
        app = self.start()
        watcher = subprocess.Popen([WAYLAND_OWNER, "--watch"], env=self.env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 bufsize=0)  # unbuffered: read_line selects on it
        self.children_wayland.append(watcher)
        gaps = []
        for i in range(KEEPER_ROUNDS):
            text = b"kept %02d" % i
            copy = subprocess.Popen(["wl-copy", "--foreground"], env=self.env(),
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            copy.stdin.write(text)
            copy.stdin.close()
            wait_for(lambda: self.cli("get") == text, timeout=10, what="the copy captured")
            copy.send_signal(signal.SIGTERM)
            copy.wait(timeout=10)
            cleared = None
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                line = read_line(watcher.stdout, timeout=max(0.0, deadline - time.monotonic()))
                fields = line.split()
                if len(fields) >= 2 and fields[1] == "cleared":
                    cleared = int(fields[0])
                elif cleared is not None and "application/x-stashpad-own-" in line:
                    gaps.append((int(fields[0]) - cleared) / 1e6)
                    break
        self.row("Wayland keeper: owner gone to the last text offered",
                 f"median {median_ms(gaps):.2f} ms, p95 {p95_ms(gaps):.2f} ms "
                 f"({len(gaps)} of {KEEPER_ROUNDS})" if gaps else "never offered",
                 f"< {KEEPER_GOAL_MS:.0f} ms",
                 verdict(bool(gaps) and median_ms(gaps) < KEEPER_GOAL_MS, "slower"))
        self.stop(app)

    def cleanup(self):
        self.reap()
        super().cleanup()
        if self.sway is not None:
            self.sway.close()


SECTIONS = ("latency", "bursts", "large", "keeper")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", default="", help="a comma-separated part of " + ",".join(SECTIONS))
    only = {name for name in parser.parse_args().only.split(",") if name}
    if only - set(SECTIONS):
        parser.error(f"unknown parts {sorted(only - set(SECTIONS))}")
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    bench = WaylandBench()
    started = time.monotonic()
    try:
        bench.run(only)
    finally:
        bench.cleanup()
        if bench.rows:
            print_table(bench.rows)
        say(f"done in {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
