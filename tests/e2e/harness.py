# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the real Stashpad on a private X server and drives it as a user would:
keys through xdotool, copies and pastes through xclip, titles through xprop."""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

STASHPAD = os.environ.get("STASHPAD_BIN", "stashpad")
TEST_OWNER = os.environ.get("STASHPAD_TEST_OWNER", "stashpad_test_owner")
NOTIFICATION_SERVER = os.environ.get("STASHPAD_NOTIFICATION_SERVER",
                                     "stashpad_notification_server")

# A session bus of the tests' own, on a socket in the desktop's runtime folder.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path={path}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
"""


def read_line(stream, timeout=20.0):
    """A line of a child's output, or "" when none comes in time."""
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().decode(errors="replace").rstrip("\n") if ready else ""


def read_file(path):
    """A file's bytes, or b"" when there is no such file."""
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return b""


def wait_for(predicate, timeout=20.0, interval=0.05, what="condition"):
    """Polls until predicate() is truthy; returns its value or fails."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def stays_false(predicate, duration, interval=0.05):
    """Watches predicate() for `duration` seconds: True when it never held.
    For what must not happen, such as a window that must not open."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        if predicate():
            return False
        time.sleep(interval)
    return not predicate()


# What a program finds of the desktop session it runs in: its display, session
# bus, session manager, sound server and desktop settings. The programs on a
# Desktop get none of it, so they cannot reach the desktop the tests run on.
SESSION_VARIABLES = (
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS",
    "AT_SPI_BUS_ADDRESS", "PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR",
    "XDG_SESSION_TYPE", "XDG_SESSION_DESKTOP", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
    "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME")

_LIBC = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Run in a child before exec: it gets SIGTERM when this process ends,
    so that not even a killed test run leaves it behind."""
    parent = os.getppid()
    _LIBC.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    if os.getppid() != parent:
        os._exit(1)


def start_group(args, **kwargs):
    """Starts args as the leader of a process group of its own, ended with
    stop_group, and with this process."""
    return subprocess.Popen(args, start_new_session=True, preexec_fn=_die_with_parent, **kwargs)


def stop_group(process, grace=5.0):
    """Ends the process group that start_group began, and waits for its leader."""
    if process is None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if process.poll() is not None:
            return
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=grace)
            return
        except subprocess.TimeoutExpired:
            pass


class Desktop:
    """An Xvfb server with openbox, and a throwaway home for the programs.
    Whatever it started ends with close(), or at once when it cannot start."""

    def __init__(self, share_home_with=None, listen_tcp=False):
        """With share_home_with, a second session of the same user: its
        programs get that desktop's home and XDG directories, and self.home
        holds only this desktop's own logs and files. With listen_tcp, the
        X server also takes connections on TCP ("localhost:N")."""
        self.listen_tcp = listen_tcp
        self.xvfb = None
        self.wm = None
        self.display = None
        self.owners = []
        self.tray = None
        self.home = tempfile.mkdtemp(prefix="stashpad-e2e-")
        try:
            if share_home_with is None:
                self.env = self.private_environment()
            else:
                self.env = {name: value for name, value in share_home_with.env.items()
                            if name != "DISPLAY"}
            self.display = self.start_x_server()
            self.env["DISPLAY"] = self.display
            self.start_window_manager()
        except BaseException:
            self.close()
            raise

    def private_environment(self):
        """The environment of the programs: this process's, without the
        session it runs in, and with a home, XDG directories and a runtime
        directory of their own. The session bus and sound server addresses
        lead nowhere, so that nothing starts one either."""
        env = {name: value for name, value in os.environ.items()
               if name not in SESSION_VARIABLES}
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=os.path.join(self.home, "config"),
            XDG_DATA_HOME=os.path.join(self.home, "data"),
            XDG_CACHE_HOME=os.path.join(self.home, "cache"),
            XDG_STATE_HOME=os.path.join(self.home, "state"),
            XDG_RUNTIME_DIR=runtime,
            DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(runtime, "no-bus"),
            PULSE_SERVER="unix:" + os.path.join(runtime, "no-sound"),
        )
        return env

    def start_x_server(self, timeout=30):
        """Starts Xvfb on a free display as self.xvfb; returns the display name."""
        log_path = os.path.join(self.home, "xvfb.log")
        read_fd, write_fd = os.pipe()
        try:
            with open(log_path, "wb") as log:
                self.xvfb = start_group(
                    ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                     "-listen" if self.listen_tcp else "-nolisten", "tcp"],
                    pass_fds=(write_fd,), env=self.env, stdout=log, stderr=log)
            os.close(write_fd)
            write_fd = None
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_fd], [], [], max(0, deadline - time.monotonic()))
                chunk = os.read(read_fd, 16) if ready else b""
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
        if not number.strip():
            with open(log_path, "rb") as log:
                raise RuntimeError("Xvfb did not start: " + log.read().decode(errors="replace"))
        return ":" + number.decode().strip()

    def start_window_manager(self, attempts=3):
        """Starts openbox as self.wm and waits until it manages the screen; a
        busy machine may take a while, and a start that fails is tried again."""
        log_path = os.path.join(self.home, "openbox.log")
        for _ in range(attempts):
            with open(log_path, "ab") as log:
                self.wm = start_group(["openbox", "--sm-disable"], env=self.env,
                                      stdout=log, stderr=log)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and self.wm.poll() is None:
                check = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
                if b"window id" in check.stdout:
                    return
                time.sleep(0.1)
            stop_group(self.wm)
            self.wm = None
        with open(log_path, "rb") as log:
            raise RuntimeError("openbox did not start: " + log.read().decode(errors="replace"))

    def run(self, args, check=True, input=None, timeout=30):
        return subprocess.run(args, env=self.env, input=input, capture_output=True,
                              check=check, timeout=timeout)

    def copy(self, data: bytes, target=None):
        """Another program copies `data`; xclip then owns the clipboard."""
        args = ["xclip", "-selection", "clipboard", "-i"]
        if target:
            args += ["-t", target]
        owner = subprocess.Popen(args, env=self.env, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        owner.stdin.write(data)
        owner.stdin.close()
        owner.wait(timeout=30)  # xclip forks and its child keeps serving
        return owner

    def start_owner(self, data: bytes = b"", secret=False, hang=False, extra=()):
        """The test clipboard owner, offering `data`, marked as a secret or
        never answering, with `extra` options of stashpad_test_owner; it owns
        the clipboard until the desktop closes."""
        path = os.path.join(self.home, f"owner-{len(self.owners)}.bin")
        with open(path, "wb") as file:
            file.write(data)
        args = [TEST_OWNER, "--file", path]
        if secret:
            args.append("--secret")
        if hang:
            args.append("--hang")
        args += extra
        owner = subprocess.Popen(args, env=self.env, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.owners.append(owner)
        if owner.stdout.readline().strip() != b"ready":
            raise RuntimeError("the test owner did not take the clipboard")
        return owner

    def paste(self, timeout=10) -> bytes:
        """What a paste in another program yields."""
        result = self.run(["xclip", "-selection", "clipboard", "-o"], check=False,
                          timeout=timeout)
        return result.stdout if result.returncode == 0 else None

    def key(self, *keys):
        self.run(["xdotool", "key", "--clearmodifiers", *keys])

    def frame_origin(self, window):
        """The screen position of the top-left corner of the window manager's
        frame around `window`, title bar included; None until it is framed."""
        extents = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"],
                           check=False).stdout.decode(errors="replace")
        if "=" not in extents:
            return None
        left, _, top, _ = (int(n) for n in extents.split("=", 1)[1].split(","))
        info = self.run(["xwininfo", "-id", str(window)], check=False).stdout.decode()
        fields = dict(line.strip().split(":  ", 1) for line in info.splitlines()
                      if ":  " in line)
        return (int(fields["Absolute upper-left X"]) - left,
                int(fields["Absolute upper-left Y"]) - top)

    def kill_xclip(self):
        """Ends the xclip processes serving this desktop's clipboard, and no
        others (tests on other desktops may run at the same time)."""
        mine = f"DISPLAY={self.display}".encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environment = f.read().split(b"\0")
            except OSError:
                continue
            if command and command[0].endswith(b"xclip") and mine in environment:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass

    def close(self):
        """Ends everything the desktop started, even when it is half started,
        and removes its home. Each step runs even when one before it failed."""
        def stop_owners():
            for owner in self.owners:
                owner.kill()
                owner.wait()
                owner.stdin.close()
                owner.stdout.close()
        steps = [stop_owners, self.stop_tray, lambda: stop_group(self.wm),
                 lambda: stop_group(self.xvfb),
                 lambda: shutil.rmtree(self.home, ignore_errors=True)]
        if self.display:
            steps.insert(1, self.kill_xclip)
        failures = []
        for step in steps:
            try:
                step()
            except Exception as failure:  # the later steps still run
                failures.append(failure)
        if failures:
            raise failures[0]

    # The system tray: Debian's trayer, an XEmbed tray host, in a panel at
    # the bottom right that keeps the other windows where they are.
    def tray_owner(self):
        """The window that owns this display's XEmbed tray selection
        (_NET_SYSTEM_TRAY_S0), or 0 when no tray runs."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError(f"cannot open display {self.display}")
        try:
            return x11.XGetSelectionOwner(
                display, x11.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0))
        finally:
            x11.XCloseDisplay(display)

    def start_tray(self, timeout=30, top_panel=False):
        """Starts trayer as self.tray and waits until it holds the tray; with
        top_panel, trayer is a panel along the top that the other windows
        keep clear of, and this waits until the work area leaves it out."""
        if self.tray is not None:
            raise RuntimeError("a tray runs already")
        log = open(os.path.join(self.home, "trayer.log"), "ab")
        with log:
            place = (["--edge", "top", "--SetPartialStrut", "true", "--SetDockType", "true"]
                     if top_panel else ["--edge", "bottom", "--SetPartialStrut", "false"])
            self.tray = start_group(
                ["trayer", *place, "--align", "right", "--widthtype", "request",
                 "--expand", "true"],
                env=self.env, stdout=log, stderr=log)
        wait_for(lambda: self.tray.poll() is not None or self.tray_owner(), timeout,
                 what="trayer to hold the tray")
        if self.tray.poll() is not None:
            with open(os.path.join(self.home, "trayer.log"), "rb") as log:
                raise RuntimeError("trayer did not start: " + log.read().decode(errors="replace"))
        if top_panel:
            wait_for(lambda: self.work_area()[1] > 0, timeout, what="the panel out of the work area")

    def work_area(self):
        """The root window's _NET_WORKAREA: x, y, width, height."""
        out = self.run(["xprop", "-root", "_NET_WORKAREA"], check=False).stdout.decode()
        numbers = out.split("=", 1)[1].split(",")[:4] if "=" in out else ["0"] * 4
        return tuple(int(n) for n in numbers)

    def stop_tray(self):
        """Ends trayer, if it runs, and waits until the tray is free."""
        if self.tray is None:
            return
        stop_group(self.tray)
        self.tray = None
        wait_for(lambda: not self.tray_owner(), what="the tray to end")

    def tray_icons(self, pid):
        """The windows of process `pid` that are embedded in trayer's panel."""
        panels = self.run(["xdotool", "search", "--class", "^trayer$"], check=False)
        embedded = set()
        for panel in panels.stdout.split():
            tree = self.run(["xwininfo", "-tree", "-id", panel.decode()], check=False)
            for line in tree.stdout.decode(errors="replace").splitlines()[1:]:
                words = line.split()
                if words and words[0].startswith("0x") and "Window id" not in line:
                    embedded.add(int(words[0], 16))
        own = self.run(["xdotool", "search", "--pid", str(pid)], check=False)
        return [window for window in map(int, own.stdout.split()) if window in embedded]

    # Files of the program.
    @property
    def profile_path(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "stashpad", "stashpad.conf")

    @property
    def save_directory(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "stashpad")

    @property
    def clip_file(self):
        return os.path.join(self.save_directory, "Stashpad.INI")

    def choose_save_directory(self):
        """Stores the default save directory, as a first start's dialog would."""
        os.makedirs(os.path.dirname(self.profile_path), exist_ok=True)
        os.makedirs(self.save_directory, exist_ok=True)
        with open(self.profile_path, "w") as profile:
            profile.write(f"[Stashpad%20V3]\nDirectory={self.save_directory}\n")


class Stashpad:
    """The program under test, started on a desktop."""

    def __init__(self, desktop: Desktop, wait=True, binary=STASHPAD, env=None, args=()):
        self.desktop = desktop
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([binary, *args], env=env or desktop.env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.window = None
        if wait:
            try:
                self.window = self.find_window("^Stashpad: ")
                self.activate()
            except BaseException:
                self.kill()  # the caller gets no object to clean up
                raise

    def find_window(self, name_pattern, timeout=30):
        def search():
            if self.process.poll() is not None:
                self.log.seek(0)
                raise AssertionError(
                    f"stashpad ended with {self.process.returncode}: "
                    f"{self.log.read().decode(errors='replace')}")
            # --all: the window must be the program's and have the name; a
            # tray icon is a visible window of the program too.
            result = self.desktop.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                       str(self.process.pid), "--name", name_pattern],
                                      check=False)
            ids = result.stdout.split()
            return ids[-1].decode() if ids else None
        return wait_for(search, timeout, what=f"a window named {name_pattern}")

    def activate(self, window=None):
        """Gives `window` (the main window unless given) the keyboard, as a
        click on it would, and waits until it has it: by the window manager's
        word (_NET_ACTIVE_WINDOW) and by the X server's (the input focus), so
        that the next key goes to it. A busy window manager is asked again."""
        target = window or self.window
        asked = [0.0]

        def focused():
            if (self.desktop.run(["xdotool", "getactivewindow"], check=False)
                    .stdout.strip().decode() == target and
                    self.desktop.run(["xdotool", "getwindowfocus"], check=False)
                    .stdout.strip().decode() == target):
                return True
            if time.monotonic() - asked[0] > 2:
                self.desktop.run(["xdotool", "windowactivate", "--sync", target], check=False)
                asked[0] = time.monotonic()
            return False
        wait_for(focused, what=f"the focus in window {target}")

    def _property(self, name):
        result = self.desktop.run(["xprop", "-id", self.window, name], check=False)
        line = result.stdout.decode(errors="replace").strip()
        if "=" not in line:
            return None
        value = line.split("=", 1)[1].strip()
        if value.startswith('"') and value.endswith('"'):
            value = value[1:-1].encode().decode("unicode_escape")
        return value

    def title(self):
        return self._property("_NET_WM_NAME")

    def popup_menu(self):
        """The program's open popup menu, or None: a window of its own on the
        screen that the window manager does not manage, and no tooltip."""
        windows = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.process.pid)], check=False)
        for window in windows.stdout.decode().split():
            info = self.desktop.run(["xwininfo", "-children", "-id", window],
                                    check=False).stdout.decode(errors="replace")
            attributes = self.desktop.run(["xwininfo", "-id", window],
                                          check=False).stdout.decode(errors="replace")
            kind = self.desktop.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"],
                                    check=False).stdout.decode(errors="replace")
            if ("(the root window)" in info.split("Parent window id:", 1)[-1].split("\n", 1)[0]
                    and "Override Redirect State: yes" in attributes and "TOOLTIP" not in kind):
                return window
        return None

    def icon_names(self):
        return self._property("_NET_WM_ICON_NAME"), self._property("WM_ICON_NAME")

    def wait_title(self, expected, timeout=20):
        return wait_for(lambda: self.title() == expected, timeout,
                        what=f"title {expected!r} (now {self.title()!r})")

    def key(self, *keys):
        self.desktop.key(*keys)

    def close(self, timeout=15):
        """Closes the window with Alt+F4, the window manager's close key, once
        the window has the keyboard."""
        self.activate()
        self.key("alt+F4")
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.log.seek(0)
            windows = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                       check=False).stdout.split()
            names = [self.desktop.run(["xdotool", "getwindowname", w], check=False)
                     .stdout.decode(errors="replace").strip() for w in windows]
            raise AssertionError(f"stashpad did not end; windows {names}; its log: "
                                 f"{self.log.read().decode(errors='replace')}") from None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


class DesktopTestCase(unittest.TestCase):
    """Each test gets its own X server and home, and a running Stashpad."""

    start_program = True
    listen_tcp = False  # the X server takes TCP connections too

    def setUp(self):
        self.desktop = Desktop(listen_tcp=self.listen_tcp)
        self.addCleanup(self.desktop.close)
        self.desktop.choose_save_directory()
        self.app = None
        if self.start_program:
            self.app = self.start()

    def start(self, **kwargs):
        app = Stashpad(self.desktop, **kwargs)
        self.addCleanup(app.kill)
        return app

    def start_session_bus(self, name):
        """A private session bus on the socket `name` in the desktop's runtime
        folder, for the programs started after it; returns its address."""
        config = os.path.join(self.desktop.home, name + ".conf")
        with open(config, "w") as file:
            file.write(BUS_CONFIG.format(path=os.path.join(self.desktop.home, "runtime", name)))
        daemon = start_group(["dbus-daemon", "--config-file=" + config, "--nofork",
                              "--print-address=1"], env=self.desktop.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(daemon.stdout.close)
        self.addCleanup(stop_group, daemon)
        address = read_line(daemon.stdout)
        self.assertTrue(address, "dbus-daemon did not start")
        self.desktop.env["DBUS_SESSION_BUS_ADDRESS"] = address
        return address

    def start_notification_service(self):
        """A private session bus with the tests' notification service on it,
        for the programs started after it; returns the service, whose output
        lists what it was asked."""
        self.start_session_bus("bus")
        server = start_group([NOTIFICATION_SERVER], env=self.desktop.env, stdout=subprocess.PIPE)
        self.addCleanup(server.stdout.close)
        self.addCleanup(stop_group, server)
        self.assertEqual(read_line(server.stdout), "ready")
        return server

    def copy_and_wait(self, data: bytes, title):
        """Another program copies; Stashpad shows `title` once it has taken it."""
        self.desktop.copy(data)
        self.app.wait_title(title)

    def start_accessibility_bus(self):
        """A private session bus with an accessibility bus beside it
        (at-spi-bus-launcher), for the programs started after it, in the
        desktop's own runtime folder; returns the accessibility bus address.
        The programs find it through the session bus: Qt 6.4 connects to an
        AT_SPI_BUS_ADDRESS but never turns its bridge on there."""
        self.start_session_bus("a11y-session")
        launcher = start_group(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                               env=self.desktop.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.addCleanup(stop_group, launcher)

        def bus_address():
            result = self.desktop.run(
                ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"], check=False)
            return result.stdout.decode().strip() if result.returncode == 0 else None
        return wait_for(bus_address, what="the accessibility bus")
