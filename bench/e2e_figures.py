#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end figures of the real program on a private desktop (Xvfb, openbox
and a throwaway home from tests/e2e/harness.py), each beside its goal, in one
table on standard output; progress goes to standard error.

    STASHPAD_BIN=build/release/stashpad STASHPAD_BUILD_DIR=build/release \\
        bench/e2e_figures.py

STASHPAD_BUILD_DIR (default build/release) holds the helper programs:
tests/x11/stashpad_test_owner, bench/stashpad_bare_window and
bench/stashpad_pane_timing; STASHPAD_BIN defaults to its stashpad.

The figures:
  1. capture latency: from the CLIPBOARD owner change, as this script's own X
     connection sees it, to the PropertyNotify of the main window's title
     showing the copy, over 50 copies this script makes itself; beside it the
     floor, this script's own conversion of the same copy;
  2. bursts of 200 copies, by xclip and by the test owner, in Sliding mode
     (the last five in clips 1 to 5) and in Append mode (all 200, in order,
     in the clip file after Save Now);
  3. 10 MB and 50 MB copies: time to capture, the longest _NET_WM_PING round
     trip meanwhile, peak and settled resident memory;
  4. idle resident memory against a bare Qt Widgets window;
  5. the first capture after start-up with 1,000 and 10,000 clips of 1 KB;
  6. close time with 1,000 clips (bench/close_figures.py);
  7. the pane's figures (bench/stashpad_pane_timing);
  8. command-line round trips of `stashpad get` and `stashpad select 2`;
  9. a desktop-wide shortcut: from its key press (XTEST) to the new clip
     being what a paste in another program gets.
`--only PART,...` runs some of them (idle, latency, cli, shortcut, bursts,
large, start, close, pane). The X connection is python3-xlib's.
"""

import argparse
import math
import os
import re
import select
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD = os.path.abspath(os.environ.get("STASHPAD_BUILD_DIR",
                                       os.path.join(REPO, "build", "release")))
STASHPAD_BIN = os.path.abspath(os.environ.get("STASHPAD_BIN", os.path.join(BUILD, "stashpad")))
TEST_OWNER = os.path.join(BUILD, "tests", "x11", "stashpad_test_owner")
BARE_WINDOW = os.path.join(BUILD, "bench", "stashpad_bare_window")
PANE_TIMING = os.path.join(BUILD, "bench", "stashpad_pane_timing")

# The harness and close_figures take the programs from the environment.
os.environ["STASHPAD_BIN"] = STASHPAD_BIN
os.environ["STASHPAD_TEST_OWNER"] = TEST_OWNER
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, HERE)

try:
    from Xlib import X, XK, Xatom, display as xdisplay
except ImportError:
    # Debian's python3-xlib, when another Python runs this script.
    sys.path.append("/usr/lib/python3/dist-packages")
    from Xlib import X, XK, Xatom, display as xdisplay
from Xlib.ext import xfixes, xtest  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402

import close_figures  # noqa: E402
from harness import Desktop, Stashpad, start_group, stop_group, wait_for  # noqa: E402

MB = 1 << 20
LATENCY_COPIES = 50
BURST_COPIES = 200
XCLIP_INTERVALS_MS = (20, 10, 5)
OWNER_INTERVALS_MS = (20, 10, 5, 2)
LARGE_SIZES = (10 * MB, 50 * MB)
PING_INTERVAL = 0.010
PING_GOAL_MS = 121
SETTLE_SECONDS = 2.0
START_CLIPS = (1000, 10000)
START_GOAL_MS = 120
START_ROUNDS = 3
CLOSE_CLIPS = 1000
CLOSE_ROUNDS = 3
IDLE_GOAL_MB = 1.0
CLI_CALLS = 200
CLI_SMALL_GOAL_MS = 5
CLI_LARGE_GOAL_MS = 150
SHORTCUT_PRESSES = 30
SHORTCUT_GOAL_MS = 10


def say(message):
    print(message, file=sys.stderr, flush=True)


def median_ms(values):
    return statistics.median(values) * 1000


def p95_ms(values):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(0.95 * len(ordered)) - 1)] * 1000


def memory_kb(pid, field):
    """VmRSS or VmHWM of a process, in kB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def reset_peak(pid):
    """Starts VmHWM afresh from VmRSS; False when the kernel does not allow it."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as refs:
            refs.write("5")
    except OSError:
        return False
    return memory_kb(pid, "VmHWM") <= memory_kb(pid, "VmRSS") + 64


class Row:
    def __init__(self, figure, measured, goal="none given", met=None):
        self.figure, self.measured, self.goal = figure, measured, goal
        self.met = "-" if met is None else met


def verdict(ok, miss=""):
    """'yes', or 'NO' with how far the figure is off."""
    return "yes" if ok else ("NO, " + miss if miss else "NO")


def under(value, limit, unit, fmt="{:.0f}"):
    return verdict(value < limit, f"{fmt.format(value - limit)} {unit} over")


def print_table(rows):
    head = ("figure", "measured", "goal", "met?")
    cells = [head] + [(r.figure, r.measured, r.goal, r.met) for r in rows]
    widths = [max(len(c[i]) for c in cells) for i in range(4)]
    line = lambda c: "| " + " | ".join(c[i].ljust(widths[i]) for i in range(4)) + " |"  # noqa: E731
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for c in cells[1:]:
        print(line(c))
    sys.stdout.flush()


class XSession:
    """This script's own connection to the desktop's X server: it sees the
    CLIPBOARD owner changes (XFixes), the titles of the windows it watches and
    the new top-level windows, owns CLIPBOARD when asked to, converts it for
    the floor, and pings a window with _NET_WM_PING."""

    PING_MARK = 0x53504E47  # in the ping's fourth word, so only our replies count

    def __init__(self, display_name):
        self.d = xdisplay.Display(display_name)
        self.d.set_error_handler(lambda error, request: None)  # a requestor that went away
        self.d.xfixes_query_version()
        self.root = self.d.screen().root
        atom = self.d.intern_atom
        self.CLIPBOARD = atom("CLIPBOARD")
        self.UTF8 = atom("UTF8_STRING")
        self.TARGETS = atom("TARGETS")
        self.NET_WM_NAME = atom("_NET_WM_NAME")
        self.WM_PROTOCOLS = atom("WM_PROTOCOLS")
        self.NET_WM_PING = atom("_NET_WM_PING")
        self.FLOOR = atom("STASHPAD_BENCH_FLOOR")
        self.owner = self.root.create_window(0, 0, 1, 1, 0, 0, X.InputOnly, X.CopyFromParent)
        self.requestor = self.root.create_window(0, 0, 1, 1, 0, 0, X.InputOnly, X.CopyFromParent,
                                                 event_mask=X.PropertyChangeMask)
        self.d.xfixes_select_selection_input(self.root, self.CLIPBOARD,
                                             xfixes.XFixesSetSelectionOwnerNotifyMask)
        # New top-level windows show on the root window, and ping replies go
        # there: Qt sends them to the root's StructureNotify listeners.
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
        self.d.sync()
        self.owner_changes = []  # (when, owner id, selection time)
        self.titles = []         # (when, window id, title)
        self.watched = set()
        self.watch_new_windows = False
        self.serving = None      # the text offered while self.owner has CLIPBOARD
        self.floor = None        # the floor read under way: {"start", "done", "data"}
        self.ping_window = None
        self.ping_sent = {}
        self.ping_times = []
        self.ping_seq = 0
        self.next_ping_at = 0.0

    def close(self):
        try:
            self.d.close()
        except Exception:
            pass

    # The event loop.
    def pump(self, until=None, timeout=10.0):
        """Handles events (and sends pings) until until() holds or the time is
        up; returns whether until() held."""
        deadline = time.monotonic() + timeout
        while True:
            while self.d.pending_events():
                self.dispatch(self.d.next_event())
            if until is not None and until():
                return True
            now = time.monotonic()
            if now >= deadline:
                return False
            wait = deadline - now
            if until is not None:
                wait = min(wait, 0.005)  # until() may turn true by time alone
            if self.ping_window is not None:
                if now >= self.next_ping_at:
                    self.send_ping(now)
                    continue
                wait = min(wait, self.next_ping_at - now)
            select.select([self.d], [], [], wait)

    def drain(self):
        self.pump(timeout=0)

    def dispatch(self, ev):
        now = time.monotonic()
        # The extension's event classes are copies: their base tells them.
        if isinstance(ev, xfixes.SelectionNotify):
            if (ev.sub_code != xfixes.XFixesSetSelectionOwnerNotify
                    or ev.selection != self.CLIPBOARD):
                return
            owner = getattr(ev.owner, "id", ev.owner)
            self.owner_changes.append((now, owner, ev.selection_timestamp))
            if self.floor is not None and self.floor["start"] is None and owner == self.owner.id:
                self.floor["start"] = now
                self.requestor.convert_selection(self.CLIPBOARD, self.UTF8, self.FLOOR,
                                                 ev.selection_timestamp)
                self.d.flush()
        elif ev.type == X.SelectionRequest:
            self.serve(ev)
        elif ev.type == X.SelectionNotify:
            if self.floor is not None and ev.requestor.id == self.requestor.id:
                data = None
                if ev.property != X.NONE:
                    prop = self.requestor.get_full_property(self.FLOOR, X.AnyPropertyType)
                    data = bytes(prop.value) if prop else None
                    self.requestor.delete_property(self.FLOOR)
                self.floor["done"] = time.monotonic()
                self.floor["data"] = data
        elif ev.type == X.PropertyNotify:
            if ev.atom == self.NET_WM_NAME and ev.window.id in self.watched:
                self.titles.append((now, ev.window.id, self.title_of(ev.window.id)))
        elif ev.type == X.ClientMessage:
            if ev.client_type == self.WM_PROTOCOLS:
                words = ev.data[1]
                if words[0] == self.NET_WM_PING and words[3] == self.PING_MARK:
                    sent = self.ping_sent.pop(words[4], None)
                    if sent is not None:
                        self.ping_times.append(now - sent)
        elif ev.type == X.CreateNotify and self.watch_new_windows:
            self.watch(ev.window.id)

    # Titles.
    def title_of(self, window_id):
        window = self.d.create_resource_object("window", window_id)
        prop = window.get_full_property(self.NET_WM_NAME, X.AnyPropertyType)
        if not prop:
            return None
        value = prop.value
        return (value if isinstance(value, bytes) else bytes(value)).decode(errors="replace")

    def watch(self, window_id):
        """Records every later change of the window's title, and its title now."""
        window = self.d.create_resource_object("window", window_id)
        window.change_attributes(event_mask=X.PropertyChangeMask)
        self.watched.add(window_id)
        self.titles.append((time.monotonic(), window_id, self.title_of(window_id)))

    def title_seen(self, predicate, since=0.0):
        """The time of the first title after `since` for which predicate holds."""
        for when, _, title in self.titles:
            if when >= since and title is not None and predicate(title):
                return when
        return None

    # Owning CLIPBOARD.
    def copy(self, text, floor=False):
        """This script copies `text`; with floor, it also reads the copy back
        through the server as soon as it sees the owner change."""
        self.serving = text
        self.floor = {"start": None, "done": None, "data": None} if floor else None
        self.owner.set_selection_owner(self.CLIPBOARD, X.CurrentTime)
        self.d.flush()

    def serve(self, ev):
        requestor = ev.requestor
        prop = ev.property if ev.property != X.NONE else ev.target
        if self.serving is None or ev.owner.id != self.owner.id:
            prop = X.NONE
        elif ev.target == self.TARGETS:
            requestor.change_property(prop, Xatom.ATOM, 32, [self.TARGETS, self.UTF8])
        elif ev.target == self.UTF8:
            requestor.change_property(prop, self.UTF8, 8, self.serving)
        else:
            prop = X.NONE
        requestor.send_event(xevent.SelectionNotify(time=ev.time, requestor=requestor,
                                                    selection=ev.selection, target=ev.target,
                                                    property=prop))
        self.d.flush()

    # Pings.
    def start_pings(self, window_id):
        self.ping_window = self.d.create_resource_object("window", window_id)
        self.ping_sent.clear()
        self.ping_times = []
        self.next_ping_at = time.monotonic()

    def send_ping(self, now):
        self.ping_seq += 1
        message = xevent.ClientMessage(
            window=self.ping_window, client_type=self.WM_PROTOCOLS,
            data=(32, [self.NET_WM_PING, X.CurrentTime, self.ping_window.id, self.PING_MARK,
                       self.ping_seq]))
        self.ping_window.send_event(message, event_mask=0)
        self.d.flush()
        self.ping_sent[self.ping_seq] = now
        self.next_ping_at = max(self.next_ping_at + PING_INTERVAL, now)

    def stop_pings(self):
        """The longest round trip since start_pings, counting the pings still
        unanswered by their age; and how many were sent."""
        now = time.monotonic()
        longest = max(self.ping_times + [now - sent for sent in self.ping_sent.values()],
                      default=0.0)
        count = len(self.ping_times) + len(self.ping_sent)
        self.ping_window = None
        self.ping_sent.clear()
        return longest, count


class Bench:
    def __init__(self):
        self.rows = []
        self.desktop = None
        self.x = None
        self.apps = []
        self.children = []

    def row(self, *args, **kwargs):
        self.rows.append(Row(*args, **kwargs))

    # The program.
    def fresh_files(self):
        """A profile that names the save directory, and no clip file."""
        self.desktop.choose_save_directory()
        if os.path.exists(self.desktop.clip_file):
            os.remove(self.desktop.clip_file)

    def start(self, mode_key=None):
        app = Stashpad(self.desktop, binary=STASHPAD_BIN)
        self.apps.append(app)
        self.x.watch(int(app.window))
        if mode_key:
            app.key(mode_key)
        return app

    @staticmethod
    def end(app):
        """Ends the program as a logout does (SIGTERM), so that it leaves no
        recovery record for the next start to ask about; killed if it hangs."""
        if app.process.poll() is None:
            app.process.send_signal(signal.SIGTERM)
            try:
                app.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                pass
        app.kill()

    def stop(self, app):
        self.end(app)
        if app in self.apps:
            self.apps.remove(app)
        self.desktop.kill_xclip()
        if app.window:
            self.x.watched.discard(int(app.window))

    def wait_title(self, app, predicate, timeout, since=0.0):
        window = int(app.window)
        ok = self.x.pump(lambda: any(w == window and t is not None and predicate(t)
                                     and when >= since for when, w, t in self.x.titles),
                         timeout=timeout)
        return ok

    def settle(self, quiet=1.0, timeout=30.0):
        """Waits until neither the clipboard owner nor a title has changed for
        `quiet` seconds."""
        def last_change():
            times = [c[0] for c in self.x.owner_changes[-1:]] + [t[0] for t in self.x.titles[-1:]]
            return max(times, default=0.0)
        return self.x.pump(lambda: time.monotonic() - last_change() >= quiet, timeout=timeout)

    # 4. Idle memory, and the instance that the latency and the command line use.
    def idle_memory(self):
        say("idle memory: the bare window")
        bare = start_group([BARE_WINDOW], env=self.desktop.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self.children.append(bare)
        wait_for(lambda: self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                           str(bare.pid), "--name", "^Bare window$"],
                                          check=False).stdout.strip(),
                 timeout=30, what="the bare window")
        time.sleep(SETTLE_SECONDS)
        bare_kb = memory_kb(bare.pid, "VmRSS")
        stop_group(bare)
        self.children.remove(bare)

        say("idle memory: Stashpad")
        self.fresh_files()
        app = self.start()
        time.sleep(SETTLE_SECONDS)
        self.x.drain()
        idle_kb = memory_kb(app.process.pid, "VmRSS")
        above = (idle_kb - bare_kb) / 1024
        self.row("idle VmRSS: Stashpad vs bare Qt window",
                 f"{idle_kb / 1024:.1f} MB vs {bare_kb / 1024:.1f} MB (+{above:.1f} MB)",
                 f"<= +{IDLE_GOAL_MB:.0f} MB", verdict(above <= IDLE_GOAL_MB,
                                                       f"{above - IDLE_GOAL_MB:.1f} MB over"))
        return app

    # 1. Capture latency.
    def latency(self, app):
        say(f"latency: {LATENCY_COPIES} copies")
        latencies, floors, lost = [], [], 0
        for i in range(LATENCY_COPIES):
            text = b"latency %02d" % i
            expected = "Stashpad: (1) " + text.decode()
            mark = len(self.x.owner_changes)
            since = time.monotonic()
            self.x.copy(text, floor=True)
            floor = self.x.floor
            shown = lambda t: t == expected  # noqa: E731
            done = self.x.pump(lambda: floor["done"] is not None and
                               self.x.title_seen(shown, since) is not None, timeout=10)
            owned = [c for c in self.x.owner_changes[mark:] if c[1] == self.x.owner.id]
            if not done or not owned:
                lost += 1
                continue
            latencies.append(self.x.title_seen(shown, since) - owned[0][0])
            if floor["data"] == text:
                floors.append(floor["done"] - floor["start"])
            self.x.pump(timeout=0.02)
        if latencies:
            measured = (f"median {median_ms(latencies):.1f} ms, p95 {p95_ms(latencies):.1f} ms "
                        f"({len(latencies)} of {LATENCY_COPIES})")
        else:
            measured = f"none of {LATENCY_COPIES} captured"
        floor_text = f"{median_ms(floors):.2f} ms" if floors else "no floor read succeeded"
        self.row("capture latency, owner change to title", measured,
                 f"none given; floor {floor_text}", "-" if not lost else f"{lost} not captured")
        self.row("floor: this script's own read of the copy", f"median {floor_text}",
                 "(the least a reader needs)")

    # 8. Command line.
    def cli(self, app):
        say("command line: probing `stashpad get`")
        self.x.copy(b"cli probe")
        self.wait_title(app, lambda t: t == "Stashpad: (1) cli probe", 10)
        code, out = self.client(["get"], timeout=5)
        if code in (None, 2, 3) or out is None:
            why = {None: "no answer in 5 s"}.get(code, f"exit {code}")
            for figure, goal in (("`stashpad get`, small clip", f"median < {CLI_SMALL_GOAL_MS} ms"),
                                 ("`stashpad select 2`", "none given"),
                                 ("`stashpad get` of 50 MB to /dev/null",
                                  f"< {CLI_LARGE_GOAL_MS} ms")):
                self.row(figure, f"not built yet ({why})", goal, "-")
            return False
        if code != 0 or out.replace(b"\r\n", b"\n") != b"cli probe":
            self.row("`stashpad get`, small clip", f"failed: exit {code}, {out[:40]!r}",
                     f"median < {CLI_SMALL_GOAL_MS} ms", "NO")
            return False
        say(f"command line: {CLI_CALLS} calls of get and of select 2")
        gets = self.timed_calls(["get"])
        selects = self.timed_calls(["select", "2"])
        if gets:
            small = median_ms(gets)
            self.row("`stashpad get`, small clip",
                     f"median {small:.1f} ms, p95 {p95_ms(gets):.1f} ms",
                     f"median < {CLI_SMALL_GOAL_MS} ms",
                     under(small, CLI_SMALL_GOAL_MS, "ms", "{:.1f}"))
        else:
            self.row("`stashpad get`, small clip", "a call failed",
                     f"median < {CLI_SMALL_GOAL_MS} ms", "NO")
        self.row("`stashpad select 2`",
                 f"median {median_ms(selects):.1f} ms, p95 {p95_ms(selects):.1f} ms"
                 if selects else "failed", "none given")
        return True

    # 9. A desktop-wide shortcut.
    def shortcut(self, app):
        """Ctrl+Alt+2 and Ctrl+Alt+1 in turn, typed through XTEST; each time
        from the press to the first read of CLIPBOARD that yields the clip
        the key chose, reading again at once while it yields the other."""
        say(f"shortcut: {SHORTCUT_PRESSES} presses of Ctrl+Alt+2 and Ctrl+Alt+1 in turn")
        texts = {"1": b"shortcut one", "2": b"shortcut two"}
        for clip in ("2", "1"):  # the last copy is clip 1
            self.x.copy(texts[clip])
            self.wait_title(app, lambda t, c=clip: t == "Stashpad: (1) " + texts[c].decode(), 10)
        d = self.x.d
        keycode = lambda keysym: d.keysym_to_keycode(keysym)  # noqa: E731
        control, alt = keycode(XK.XK_Control_L), keycode(XK.XK_Alt_L)
        times, lost = [], 0
        for i in range(SHORTCUT_PRESSES):
            clip = "2" if i % 2 == 0 else "1"
            digit = keycode(XK.string_to_keysym(clip))
            for code in (control, alt, digit):
                xtest.fake_input(d, X.KeyPress, code)
            for code in (digit, alt, control):
                xtest.fake_input(d, X.KeyRelease, code)
            start = time.monotonic()
            d.flush()
            deadline = start + 5
            while time.monotonic() < deadline:
                if self.read_clipboard() == texts[clip]:
                    times.append(time.monotonic() - start)
                    break
            else:
                lost += 1
            self.x.pump(timeout=0.02)
        figure = "shortcut key press to the clip pasteable elsewhere"
        goal = f"median < {SHORTCUT_GOAL_MS} ms"
        if not times:
            self.row(figure, f"not published in 5 s, {lost} of {SHORTCUT_PRESSES}", goal, "NO")
            return
        ms = median_ms(times)
        measured = f"median {ms:.2f} ms, p95 {p95_ms(times):.2f} ms ({len(times)} of " \
                   f"{SHORTCUT_PRESSES})"
        self.row(figure, measured, goal, verdict(ms < SHORTCUT_GOAL_MS and not lost,
                                                 f"{ms - SHORTCUT_GOAL_MS:.2f} ms over"
                                                 if ms >= SHORTCUT_GOAL_MS
                                                 else f"{lost} not published"))

    def read_clipboard(self, timeout=2.0):
        """What a paste in another program gets now: CLIPBOARD converted to
        UTF8_STRING through this script's connection; None when nothing came."""
        self.x.floor = {"start": time.monotonic(), "done": None, "data": None}
        floor = self.x.floor
        self.x.requestor.convert_selection(self.x.CLIPBOARD, self.x.UTF8, self.x.FLOOR,
                                           X.CurrentTime)
        self.x.d.flush()
        self.x.pump(lambda: floor["done"] is not None, timeout=timeout)
        self.x.floor = None
        return floor["data"]

    def client(self, args, timeout, stdout=subprocess.PIPE):
        """Runs `stashpad ARGS` as a client; (exit code or None, its output)."""
        process = start_group([STASHPAD_BIN, *args], env=self.desktop.env, stdout=stdout,
                              stderr=subprocess.DEVNULL)
        self.children.append(process)
        try:
            out, _ = process.communicate(timeout=timeout)
            return process.returncode, out
        except subprocess.TimeoutExpired:
            return None, None
        finally:
            stop_group(process)
            self.children.remove(process)

    def timed_calls(self, args, count=CLI_CALLS):
        times = []
        for _ in range(count):
            start = time.monotonic()
            code = subprocess.run([STASHPAD_BIN, *args], env=self.desktop.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=10).returncode
            if code != 0:
                return []
            times.append(time.monotonic() - start)
        return times

    def cli_large(self):
        times = []
        for _ in range(3):
            start = time.monotonic()
            with open(os.devnull, "wb") as null:
                code, _ = self.client(["get"], timeout=30, stdout=null)
            if code != 0:
                return f"failed: exit {code}", verdict(False)
            times.append(time.monotonic() - start)
        ms = median_ms(times)
        return f"median {ms:.0f} ms of 3", under(ms, CLI_LARGE_GOAL_MS, "ms")

    # 2. Bursts.
    def bursts(self):
        for mode in ("Sliding", "Append"):
            for interval in XCLIP_INTERVALS_MS:
                self.burst(mode, "xclip", interval)
            for interval in OWNER_INTERVALS_MS:
                self.burst(mode, "in-process owner", interval)

    def burst(self, mode, owner, interval):
        say(f"burst: {mode}, {owner}, {interval} ms apart")
        self.fresh_files()
        app = self.start("ctrl+a" if mode == "Append" else None)
        time.sleep(0.3)  # the mode key is handled
        self.x.drain()
        texts = [b"burst %03d" % i for i in range(BURST_COPIES)]
        started = time.monotonic()
        if owner == "xclip":
            self.xclip_burst(texts, interval / 1000)
        else:
            process = self.desktop.start_owner(
                extra=["--burst", str(BURST_COPIES), "--interval", str(interval)])
            done = self.x.pump(lambda: select.select([process.stdout], [], [], 0)[0], timeout=60)
            line = process.stdout.readline().strip() if done else b""
            if line != b"done":
                raise RuntimeError(f"the test owner did not finish its burst ({line!r})")
        span = time.monotonic() - started
        settled = self.settle()
        say(f"  copies made in {span:.1f} s, " + (
            f"settled {time.monotonic() - started - span:.1f} s later" if settled else
            "still changing 30 s later"))
        goal_count = BURST_COPIES - 1 if (owner != "xclip" and interval == 2) else BURST_COPIES
        goal = f"{goal_count} of {BURST_COPIES}" + (" in order" if mode == "Append" else "")
        figure = f"burst {mode}, {owner}, {interval} ms ({span:.1f} s)"
        if mode == "Sliding":
            shown = self.check_sliding(app)
            last = list(range(BURST_COPIES - 1, BURST_COPIES - 6, -1))
            missing = [n for n in last if n not in shown]
            measured = f"last 5 in clips 1-5: {5 - len(missing)} of 5" + (
                f" (missing {', '.join(f'{n:03d}' for n in missing)})" if missing else "")
            if shown != last:
                measured += ", clips show " + " ".join("?" if n is None else f"{n:03d}"
                                                       for n in shown)
            self.row(figure, measured, goal + " (last 5 checked)",
                     verdict(shown == last, f"{len(missing)} of the last 5 missing"
                             if missing else "order"))
        else:
            found = self.check_append(app)
            if found is None:
                self.row(figure, "no Append clip in the clip file after Save Now", goal, "NO")
            else:
                numbers = [int(n) for n in found]
                present = len(set(numbers) & set(range(BURST_COPIES)))
                in_order = numbers == sorted(set(numbers))
                backs = sum(1 for a, b in zip(numbers, numbers[1:]) if b < a)
                twice = len(numbers) - len(set(numbers))
                measured = f"{present} of {BURST_COPIES}, " + (
                    "in order" if in_order else "not in order (" + ", ".join(
                        part for part in (f"{backs} steps back" if backs else "",
                                          f"{twice} twice" if twice else "") if part) + ")")
                ok = present >= goal_count and in_order
                miss = []
                if present < goal_count:
                    miss.append(f"{goal_count - present} missing")
                if not in_order:
                    miss.append("order")
                self.row(figure, measured, goal, verdict(ok, ", ".join(miss)))
        say(f"  checked {time.monotonic() - started - span:.1f} s after the copies")
        self.stop(app)
        for process in list(self.desktop.owners):
            process.kill()
            process.wait()
            process.stdin.close()
            process.stdout.close()
            self.desktop.owners.remove(process)

    def xclip_burst(self, texts, interval):
        """One xclip per copy, each started on its own schedule."""
        start = time.monotonic()
        started = []
        try:
            for i, text in enumerate(texts):
                # Events are taken in between, so that their times are true.
                self.x.pump(timeout=max(0.0, start + i * interval - time.monotonic()))
                process = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"],
                                           env=self.desktop.env, stdin=subprocess.PIPE,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                started.append(process)
                process.stdin.write(text)
                process.stdin.close()
        finally:
            for process in started:  # each forks a child that serves the copy
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def check_sliding(self, app):
        """The burst numbers that clips 1 to 5 show (None for another title)."""
        shown = []
        app.activate()
        for clip in range(1, 6):
            since = time.monotonic()
            app.key(f"ctrl+{clip}")
            if clip == 1:  # already showing: its title need not change
                time.sleep(0.2)
                self.x.drain()
            else:
                self.wait_title(app, lambda t, c=clip: t.startswith(f"Stashpad: ({c}) "), 10,
                                since)
            title = self.x.title_of(int(app.window)) or ""
            number = re.fullmatch(rf"Stashpad: \({clip}\) burst (\d{{3}})", title)
            shown.append(int(number[1]) if number else None)
        return shown

    def check_append(self, app):
        """The burst numbers in the active clip of the clip file, in the order
        the file holds them, after Save Now; None without such a clip."""
        path = self.desktop.clip_file
        before = os.stat(path).st_mtime_ns if os.path.exists(path) else None
        app.activate()
        app.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        app.key("Return")  # Now
        try:
            wait_for(lambda: os.path.exists(path) and os.stat(path).st_mtime_ns != before,
                     timeout=20, what="the clip file after Save Now")
        except AssertionError:
            return None
        time.sleep(0.2)  # replaced atomically, but read it once it is complete
        with open(path, "rb") as file:
            lines = file.read().splitlines()
        for line in lines:
            if line.startswith(b"Text1="):
                return re.findall(rb"burst (\d{3})", line)
        return None

    # 3. Large copies.
    def large_copies(self):
        cli_built = self.cli_built
        for size in LARGE_SIZES:
            mb = size // MB
            say(f"large copy: {mb} MB")
            self.fresh_files()
            app = self.start()
            time.sleep(SETTLE_SECONDS)
            self.x.drain()
            pid = app.process.pid
            idle_kb = memory_kb(pid, "VmRSS")
            peak_reset = reset_peak(pid)
            label = f"large {mb}MB"
            text = (label.encode() + b"\n" + (b"x" * 79 + b"\n") * (size // 80 + 1))[:size]
            window = int(app.window)
            before = self.x.title_of(window)
            mark = len(self.x.owner_changes)
            since = time.monotonic()
            self.x.start_pings(window)
            # The copy is written from another thread while this one pings.
            writer = threading.Thread(target=self.desktop.copy, args=(text,), daemon=True)
            writer.start()
            changed = lambda t: t != before  # noqa: E731 - the capture changes the title
            captured = self.x.pump(lambda: self.x.title_seen(changed, since) is not None,
                                   timeout=120)
            t1 = self.x.title_seen(changed, since) if captured else time.monotonic()
            copied = [c[0] for c in self.x.owner_changes[mark:] if c[1] != self.x.owner.id]
            t0 = copied[0] if copied else since
            self.x.pump(timeout=max(0.0, t1 + SETTLE_SECONDS - time.monotonic()))
            longest, pings = self.x.stop_pings()
            writer.join(timeout=60)
            peak_kb = memory_kb(pid, "VmHWM")
            settled_kb = memory_kb(pid, "VmRSS")
            title = self.x.title_of(window) or ""
            if not captured:
                self.row(f"{mb} MB copy: time to capture", "not captured in 120 s", "none given",
                         "NO")
            elif not title.startswith("Stashpad: (1) " + label):
                self.row(f"{mb} MB copy: time to capture",
                         f"{(t1 - t0) * 1000:.0f} ms, but the title shows {title[:40]!r}",
                         "the copy, whole", "NO, wrong text")
            else:
                self.row(f"{mb} MB copy: time to capture", f"{(t1 - t0) * 1000:.0f} ms",
                         "none given")
            longest_ms = longest * 1000
            self.row(f"{mb} MB copy: longest ping round trip",
                     f"{longest_ms:.0f} ms ({pings} pings, copy to {SETTLE_SECONDS:.0f} s after)",
                     f"<= {PING_GOAL_MS} ms",
                     verdict(longest_ms <= PING_GOAL_MS,
                             f"{longest_ms - PING_GOAL_MS:.0f} ms over"))
            peak_above = (peak_kb - idle_kb) / 1024
            settled_above = (settled_kb - idle_kb) / 1024
            self.row(f"{mb} MB copy: peak VmHWM above idle",
                     f"+{peak_above:.0f} MB ({peak_above / mb:.2f}x the text)"
                     + ("" if peak_reset else ", peak since start"),
                     f"< 2x = {2 * mb} MB",
                     verdict(peak_above < 2 * mb, f"{peak_above - 2 * mb:.0f} MB over"))
            self.row(f"{mb} MB copy: settled VmRSS above idle",
                     f"+{settled_above:.0f} MB ({settled_above / mb:.2f}x the text)",
                     f"< 1.2x = {1.2 * mb:.0f} MB",
                     verdict(settled_above < 1.2 * mb, f"{settled_above - 1.2 * mb:.0f} MB over"))
            if size == 50 * MB and cli_built:
                measured, met = self.cli_large() if captured else ("no 50 MB clip", "NO")
                self.row("`stashpad get` of 50 MB to /dev/null", measured,
                         f"< {CLI_LARGE_GOAL_MS} ms", met)
            self.stop(app)

    # 5. First capture.
    def first_capture(self):
        for clips in START_CLIPS:
            say(f"first capture with {clips} clips")
            times = []
            for round_number in range(START_ROUNDS):
                self.desktop.choose_save_directory()
                close_figures.write_clip_file(self.desktop, clips, 1024)
                marker = b"first %d-%d" % (clips, round_number)  # one word: all in the title
                self.desktop.copy(marker)
                self.x.drain()
                self.x.watch_new_windows = True
                since = time.monotonic()
                app = Stashpad(self.desktop, wait=False, binary=STASHPAD_BIN)
                self.apps.append(app)
                # The copy shows in whichever clip the loaded file makes active.
                shown = lambda t: t.startswith("Stashpad: (") and t.endswith(  # noqa: E731
                    ") " + marker.decode())
                seen = self.x.pump(lambda: self.x.title_seen(shown, since) is not None,
                                   timeout=30)
                self.x.watch_new_windows = False
                if seen:
                    times.append(self.x.title_seen(shown, since) - since)
                self.end(app)
                self.apps.remove(app)
                self.desktop.kill_xclip()
                self.x.watched.clear()
            goal = f"< {START_GOAL_MS} ms" if clips == 10000 else "none given"
            if len(times) < START_ROUNDS:
                self.row(f"first capture, {clips:,} clips of 1 KB",
                         f"title not shown in {START_ROUNDS - len(times)} of {START_ROUNDS} runs",
                         goal, "NO" if clips == 10000 else "-")
                continue
            ms = median_ms(times)
            self.row(f"first capture, {clips:,} clips of 1 KB",
                     f"median {ms:.0f} ms of {START_ROUNDS} (exec to title)", goal,
                     under(ms, START_GOAL_MS, "ms") if clips == 10000 else None)

    # 6. Close time.
    def close_time(self):
        say(f"close time with {CLOSE_CLIPS} clips")
        results = list(close_figures.measure_closes(self.desktop, CLOSE_CLIPS, 1024,
                                                    ("alt+F4",), CLOSE_ROUNDS))
        seconds = [s for _, s, _ in results]
        syncs = [n for _, _, n in results]
        self.row(f"close by Alt+F4, {CLOSE_CLIPS:,} clips of 1 KB",
                 f"median {median_ms(seconds):.0f} ms of {len(seconds)} "
                 f"(max {max(seconds) * 1000:.0f} ms, {statistics.median(syncs):.0f} syncs)",
                 "none stated")

    # 7. The pane.
    def pane(self):
        say("pane figures (stashpad_pane_timing, offscreen)")
        env = dict(self.desktop.env, QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        result = subprocess.run([PANE_TIMING], env=env, capture_output=True, timeout=600)
        pattern = re.compile(
            r"^(?P<name>.*?)\s+show\s+(?P<show>[\d.]+) ms \| Ctrl\+End\s+(?P<end>[\d.]+) ms \| "
            r"Ctrl\+Home\s+(?P<home>[\d.]+) ms \| view \+\s*(?P<view>-?[\d.]+) MB \| "
            r"edit: longest stall\s+(?P<stall>[\d.]+) ms, (?P<fill>all in|GAVE UP) after\s+"
            r"(?P<filled>[\d.]+) ms, \+\s*(?P<edit>-?[\d.]+) MB \| leave\s+(?P<leave>[\d.]+) ms"
            r"(?P<changed> \| BYTES CHANGED)?"
            r"(?: \| clip and view \+\s*(?P<held>-?[\d.]+) MB = (?P<ratio>[\d.]+) x the text)?")
        found = 0
        for line in result.stdout.decode(errors="replace").splitlines():
            m = pattern.match(line)
            if not m:
                continue
            found += 1
            ok = m["fill"] == "all in" and not m["changed"]
            miss = []
            if m["fill"] != "all in":
                miss.append("edit control not filled in 20 s")
            if m["changed"]:
                miss.append("bytes changed")
            held = f", clip and view {m['ratio']}x the text" if m["ratio"] else ""
            self.row(f"pane, {m['name']}",
                     f"show {m['show']} ms, Ctrl+End {m['end']} ms, view +{m['view']} MB{held}; "
                     f"edit: stall {m['stall']} ms, filled {float(m['filled']):.0f} ms, "
                     f"+{m['edit']} MB", "edit filled < 20 s, bytes kept",
                     verdict(ok, ", ".join(miss)))
        peak = re.search(r"peak resident \(VmHWM\) ([\d.]+) MB",
                         result.stdout.decode(errors="replace"))
        if peak:
            self.row("pane, peak VmHWM of the whole run", f"{peak[1]} MB")
        if not found:
            self.row("pane figures", f"no figures (exit {result.returncode})", "-", "NO")

    def run(self, only):
        say(f"stashpad: {STASHPAD_BIN}; helpers from {BUILD}")
        for program in (STASHPAD_BIN, TEST_OWNER, BARE_WINDOW, PANE_TIMING):
            if not os.access(program, os.X_OK):
                raise SystemExit(f"missing {program}: build it first")
        self.desktop = Desktop()
        say(f"desktop on {self.desktop.display}")
        self.x = XSession(self.desktop.display)
        self.cli_built = False
        self.only = only
        app = self.section("idle", self.idle_memory)
        if app is not None:
            self.section("latency", lambda: self.latency(app))
            self.cli_built = self.section("cli", lambda: self.cli(app)) or False
            self.section("shortcut", lambda: self.shortcut(app))
            self.stop(app)
        self.section("bursts", self.bursts)
        self.section("large", self.large_copies)
        self.section("start", self.first_capture)
        self.section("close", self.close_time)
        self.section("pane", self.pane)

    def section(self, name, action):
        """Runs one part; a failure becomes a row, and the others still run."""
        if self.only and name not in self.only and not (name == "idle" and
                                                         {"latency", "cli", "shortcut"}
                                                         & self.only):
            return None
        started = time.monotonic()
        try:
            return action()
        except Exception as failure:  # noqa: BLE001 - reported in the table
            say(f"{name} failed: {failure!r}")
            self.row(name, f"failed: {failure}"[:100], "-", "NO")
            for app in list(self.apps):
                self.stop(app)
            return None
        finally:
            say(f"{name}: {time.monotonic() - started:.0f} s")

    def cleanup(self):
        for app in self.apps:
            self.end(app)
        for process in self.children:
            stop_group(process)
        if self.x is not None:
            self.x.close()
        if self.desktop is not None:
            self.desktop.close()


SECTIONS = ("idle", "latency", "cli", "shortcut", "bursts", "large", "start", "close",
            "pane")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", default="",
                        help="a comma-separated part of " + ",".join(SECTIONS))
    only = {name for name in parser.parse_args().only.split(",") if name}
    if only - set(SECTIONS):
        parser.error(f"unknown parts {sorted(only - set(SECTIONS))}")
    # Ctrl+C (even where the shell had it ignored) and SIGTERM end the run
    # through the clean-up below: everything started is ended.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    bench = Bench()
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
