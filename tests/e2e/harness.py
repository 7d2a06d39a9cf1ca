"""Runs the real Stashpad on a private X server and drives it as a user would:
keys through xdotool, copies and pastes through xclip, titles through xprop."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

STASHPAD = os.environ.get("STASHPAD_BIN", "stashpad")
TEST_OWNER = os.environ.get("STASHPAD_TEST_OWNER", "stashpad_test_owner")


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


class Desktop:
    """An Xvfb server with openbox, and a throwaway home for the programs."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="stashpad-e2e-")
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"):
            self.env.pop(name, None)
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=os.path.join(self.home, "config"),
            XDG_DATA_HOME=os.path.join(self.home, "data"),
            XDG_CACHE_HOME=os.path.join(self.home, "cache"),
            XDG_RUNTIME_DIR=runtime,
        )
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display
        self.wm = self.start_window_manager()
        self.owners = []

    def start_window_manager(self, attempts=3):
        """Starts openbox and waits until it manages the screen; a busy
        machine may take a while, and a start that fails is tried again."""
        log_path = os.path.join(self.home, "openbox.log")
        for _ in range(attempts):
            with open(log_path, "ab") as log:
                wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                      stdout=log, stderr=log)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and wm.poll() is None:
                check = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
                if b"window id" in check.stdout:
                    return wm
                time.sleep(0.1)
            wm.kill()
            wm.wait()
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

    def start_owner(self, data: bytes = b"", secret=False, hang=False):
        """The test clipboard owner, offering `data`, marked as a secret or
        never answering; it owns the clipboard until the desktop closes."""
        path = os.path.join(self.home, f"owner-{len(self.owners)}.bin")
        with open(path, "wb") as file:
            file.write(data)
        args = [TEST_OWNER, "--file", path]
        if secret:
            args.append("--secret")
        if hang:
            args.append("--hang")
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
        for owner in self.owners:
            owner.stdin.close()
            owner.kill()
            owner.wait()
            owner.stdout.close()
        self.kill_xclip()
        for process in (self.wm, self.xvfb):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.home, ignore_errors=True)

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

    def __init__(self, desktop: Desktop, wait=True, binary=STASHPAD):
        self.desktop = desktop
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([binary], env=desktop.env, stdout=subprocess.DEVNULL,
                                        stderr=self.log)
        self.window = None
        if wait:
            self.window = self.find_window("^Stashpad: ")
            self.activate()

    def find_window(self, name_pattern, timeout=30):
        def search():
            if self.process.poll() is not None:
                self.log.seek(0)
                raise AssertionError(
                    f"stashpad ended with {self.process.returncode}: "
                    f"{self.log.read().decode(errors='replace')}")
            result = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                       str(self.process.pid), "--name", name_pattern],
                                      check=False)
            ids = result.stdout.split()
            return ids[-1].decode() if ids else None
        return wait_for(search, timeout, what=f"a window named {name_pattern}")

    def activate(self, window=None):
        self.desktop.run(["xdotool", "windowactivate", "--sync", window or self.window],
                         check=False)
        wait_for(lambda: self.desktop.run(["xdotool", "getactivewindow"], check=False)
                 .stdout.strip().decode() == (window or self.window), what="window focus")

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

    def icon_names(self):
        return self._property("_NET_WM_ICON_NAME"), self._property("WM_ICON_NAME")

    def wait_title(self, expected, timeout=20):
        return wait_for(lambda: self.title() == expected, timeout,
                        what=f"title {expected!r} (now {self.title()!r})")

    def key(self, *keys):
        self.desktop.key(*keys)

    def close(self, timeout=15):
        """Closes the window with Alt+F4, the window manager's close key."""
        self.activate()
        self.key("alt+F4")
        return self.process.wait(timeout=timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


class DesktopTestCase(unittest.TestCase):
    """Each test gets its own X server and home, and a running Stashpad."""

    start_program = True

    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.desktop.choose_save_directory()
        self.app = None
        if self.start_program:
            self.app = self.start()

    def start(self, **kwargs):
        app = Stashpad(self.desktop, **kwargs)
        self.addCleanup(app.kill)
        return app

    def copy_and_wait(self, data: bytes, title):
        """Another program copies; Stashpad shows `title` once it has taken it."""
        self.desktop.copy(data)
        self.app.wait_title(title)
