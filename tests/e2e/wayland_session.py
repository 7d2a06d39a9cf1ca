# SPDX-License-Identifier: GPL-3.0-or-later
"""A headless Wayland compositor of the tests' own, for the Wayland
clipboard: sway (which offers data control) or weston (which does not), run
as `nobody` when the tests run as root (sway refuses root), in a private
runtime folder, with wl-clipboard and the tests' own owner as its clients."""

import os
import shutil
import subprocess
import tempfile
import time

from harness import start_group, stop_group

NOBODY = 65534
WAYLAND_OWNER = os.environ.get("STASHPAD_WAYLAND_TEST_OWNER", "stashpad_wayland_test_owner")


def missing_programs():
    """Why the Wayland tests cannot run here, or None."""
    for program in ("sway", "wl-copy", "wl-paste"):
        if shutil.which(program) is None:
            return f"{program} is not installed"
    if shutil.which(WAYLAND_OWNER) is None and not os.path.exists(WAYLAND_OWNER):
        return "the Wayland test owner is not built"
    return None


COMMANDS = {
    "sway": lambda root: ["sway", "-c", os.path.join(root, "config")],
    "weston": lambda root: ["weston", "--backend=headless-backend.so", "--socket=wayland-1",
                            "--idle-time=0"],
}


class Compositor:
    """A headless compositor; `socket` is its absolute path, for WAYLAND_DISPLAY."""

    def __init__(self, log_dir, kind="sway", timeout=20):
        self.root = tempfile.mkdtemp(prefix="stashpad-sway-")
        self.process = None
        try:
            as_root = os.geteuid() == 0
            user = NOBODY if as_root else os.geteuid()
            group = NOBODY if as_root else os.getegid()
            os.chmod(self.root, 0o711)  # the compositor's user reaches its folders
            run = os.path.join(self.root, "run")
            home = os.path.join(self.root, "home")
            for folder in (run, home):
                os.mkdir(folder, 0o700)
                if as_root:
                    os.chown(folder, user, group)
            config = os.path.join(self.root, "config")
            with open(config, "w") as file:
                file.write("xwayland disable\n")
            os.chmod(config, 0o644)
            env = {"HOME": home, "XDG_RUNTIME_DIR": run, "WLR_BACKENDS": "headless",
                   "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
                   "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
            self.kind = kind
            self.log_path = os.path.join(log_dir, kind + ".log")
            with open(self.log_path, "ab") as log:
                kwargs = dict(user=user, group=group, extra_groups=[]) if as_root else {}
                self.process = start_group(COMMANDS[kind](self.root), env=env, stdout=log,
                                           stderr=log, **kwargs)
            self.socket = self.wait_socket(run, timeout)
        except BaseException:
            self.close()
            raise

    def wait_socket(self, run, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            for name in sorted(os.listdir(run)):
                if name.startswith("wayland-") and not name.endswith(".lock"):
                    return os.path.join(run, name)
            time.sleep(0.02)
        with open(self.log_path, "rb") as log:
            raise RuntimeError(self.kind + " did not start: " + log.read()[-2000:].decode(errors="replace"))

    def close(self):
        stop_group(self.process)
        shutil.rmtree(self.root, ignore_errors=True)
