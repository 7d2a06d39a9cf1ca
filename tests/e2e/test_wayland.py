# SPDX-License-Identifier: GPL-3.0-or-later
"""The clipboard of a Wayland session through the compositor's data control:
Stashpad's window stays on X (Xvfb here), its clipboard is a headless sway's,
and wl-copy, wl-paste and the tests' own Wayland owner are the other programs."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from harness import STASHPAD, DesktopTestCase, read_line, stays_false, wait_for
from wayland_session import WAYLAND_OWNER, Compositor, missing_programs


class WaylandTestCase(DesktopTestCase):
    start_program = False
    options = ""  # the [Options] of the user profile

    def setUp(self):
        why = missing_programs()
        if why:
            self.skipTest(why)
        super().setUp()
        try:
            self.sway = Compositor(self.desktop.home, "sway")
        except RuntimeError as failure:
            self.skipTest(f"no headless sway to test with: {failure}")
        self.addCleanup(self.sway.close)
        self.desktop.env["WAYLAND_DISPLAY"] = self.sway.socket
        self.wayland_programs = []
        self.addCleanup(self.stop_wayland_programs)
        if self.options:
            with open(self.desktop.profile_path, "a") as profile:
                profile.write("[Options]\n" + self.options)

    def stop_wayland_programs(self):
        for program in self.wayland_programs:
            if program.poll() is None:
                program.kill()
            program.wait()
            for stream in (program.stdin, program.stdout):
                if stream:
                    stream.close()

    def cli(self, *args, input=b""):
        result = subprocess.run([STASHPAD, *args], env=self.desktop.env, input=input,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def wl_copy(self, data: bytes, *more):
        """wl-copy in the foreground: it owns the selection until it ends."""
        copy = subprocess.Popen(["wl-copy", "--foreground", *more], env=self.desktop.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.wayland_programs.append(copy)
        copy.stdin.write(data)
        copy.stdin.close()
        copy.stdin = None
        return copy

    def wl_paste(self):
        result = subprocess.run(["wl-paste", "--no-newline"], env=self.desktop.env,
                                capture_output=True, timeout=30)
        return result.stdout if result.returncode == 0 else None

    def wl_types(self):
        result = subprocess.run(["wl-paste", "--list-types"], env=self.desktop.env,
                                capture_output=True, timeout=30)
        return result.stdout.split() if result.returncode == 0 else None

    def owner(self, *args):
        """The tests' own Wayland owner, once the selection is its own."""
        owner = subprocess.Popen([WAYLAND_OWNER, *args], env=self.desktop.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 bufsize=0)  # unbuffered: read_line selects on it
        self.wayland_programs.append(owner)
        self.assertTrue(read_line(owner.stdout).startswith("set "))
        self.assertEqual(read_line(owner.stdout), "ready")
        return owner


class WaylandCaptureTest(WaylandTestCase):
    def setUp(self):
        super().setUp()
        self.app = self.start()

    def test_a_wl_copy_is_captured_byte_for_byte_without_focus(self):
        focused = self.desktop.run(["xdotool", "getwindowfocus"]).stdout
        for data in (b"caf\xc3\xa9 \xff\xfe raw\nlines\n", bytes(range(1, 256)) * 16448):
            self.wl_copy(data)
            wait_for(lambda: self.cli("get") == data, timeout=60,
                     what=f"a copy of {len(data)} bytes in clip 1")
        self.assertEqual(self.desktop.run(["xdotool", "getwindowfocus"]).stdout, focused)
        self.assertIn(b"\nclipboard: wayland data control (wlr)\n", self.cli("status"))

    def test_twelve_copies_in_a_row_are_each_captured_once(self):
        self.cli("mode", "append")
        copies = [b"copy %02d" % i for i in range(12)]
        for copy in copies:
            self.wl_copy(copy)
            time.sleep(0.15)  # the pace of the copies, not a wait for the program
        whole = b"\n".join(copies)
        wait_for(lambda: self.cli("get") == whole, what="the twelve copies appended")
        self.assertTrue(stays_false(lambda: self.cli("get") != whole, 0.5))
        wait_for(lambda: self.wl_paste() == whole, what="Append publishing the whole")

    def test_a_selected_clip_is_what_wl_paste_gives(self):
        for text in (b"first", b"second\nline"):
            self.wl_copy(text)
            wait_for(lambda: self.cli("get") == text, what=f"{text!r} captured")
        self.cli("select", "2")
        wait_for(lambda: self.wl_paste() == b"first", what="clip 2 on the Wayland clipboard")
        self.cli("select", "1")
        wait_for(lambda: self.wl_paste() == b"second\nline", what="clip 1 again")

    def test_a_copy_whose_program_exits_stays_pasteable(self):
        copy = self.wl_copy(b"still here\n")
        wait_for(lambda: self.cli("get") == b"still here\n", what="the copy captured")
        copy.send_signal(signal.SIGTERM)
        copy.wait(timeout=10)
        wait_for(lambda: self.wl_paste() == b"still here\n", what="the kept text")
        self.assertEqual([line.strip() for line in self.cli("list").splitlines()[:2]],
                         [b"* (1) still here", b"(2) (empty)"], "the kept text is no new clip")

    def test_an_image_only_copy_changes_no_clip(self):
        self.wl_copy(b"text before")
        wait_for(lambda: self.cli("get") == b"text before", what="the text captured")
        self.wl_copy(b"\x89PNG\r\n\x1a\n fake image", "--type", "image/png")
        wait_for(lambda: self.wl_types() == [b"image/png"], what="the image on the clipboard")
        self.wl_copy(b"text after")
        wait_for(lambda: self.cli("get") == b"text after", what="the next text captured")
        self.assertEqual(self.cli("get", "2"), b"text before")

    def test_a_secret_marked_offer_is_never_stored(self):
        self.owner("--type", "text/plain;charset=utf-8", "hunter2",
                   "--type", "x-kde-passwordManagerHint", "secret")
        self.wl_copy(b"public")
        wait_for(lambda: self.cli("get") == b"public", what="the copy after the secret")
        self.assertNotIn(b"hunter2", self.cli("list", "--null"))
        self.cli("quit")
        self.assertEqual(self.app.process.wait(timeout=15), 0)
        with open(self.desktop.clip_file, "rb") as clips:
            self.assertNotIn(b"hunter2", clips.read())

    def test_a_paused_copy_is_not_taken(self):
        self.wl_copy(b"before")
        wait_for(lambda: self.cli("get") == b"before", what="the copy before the pause")
        self.cli("pause")
        self.wl_copy(b"while paused")
        wait_for(lambda: self.wl_paste() == b"while paused", what="the paused copy made")
        self.cli("resume")
        self.wl_copy(b"after")
        wait_for(lambda: self.cli("get") == b"after", what="the copy after resume")
        self.assertNotIn(b"while paused", self.cli("list", "--null"))

    def test_rotate_publishes_the_next_clip_to_wayland(self):
        for text in (b"one", b"two"):
            self.wl_copy(text)
            wait_for(lambda: self.cli("get") == text, what=f"{text!r} captured")
        self.cli("mode", "rotate")
        self.wl_copy(b"ignored")
        self.app.wait_title("Stashpad: (2) one")
        wait_for(lambda: self.wl_paste() == b"one", what="the next clip published")


class WaylandStalledWriterTest(WaylandTestCase):
    options = "MaxTransferSeconds=2\n"

    def test_a_stalled_writer_is_cut_off_and_capture_goes_on(self):
        server = self.start_notification_service()
        self.app = self.start()
        started = time.monotonic()
        self.owner("--stall", "text/plain")
        fields = read_line(server.stdout, timeout=30).split("\t")
        self.assertEqual(fields[4:5], [
            "A copy that took longer than 2 seconds to arrive was not captured. "
            "MaxTransferSeconds in the [Options] group of stashpad.conf sets the limit."])
        self.assertGreaterEqual(time.monotonic() - started, 1.9)
        self.wl_copy(b"after the stall")
        wait_for(lambda: self.cli("get") == b"after the stall", what="the copy after the stall")


class WaylandFallbackTest(DesktopTestCase):
    """A Wayland session whose compositor offers no data control: the X11
    clipboard, and a notice once per session."""

    start_program = False

    def check_fallback(self, wayland_display):
        self.desktop.env["WAYLAND_DISPLAY"] = wayland_display
        server = self.start_notification_service()
        self.app = self.start()
        fields = read_line(server.stdout, timeout=30).split("\t")
        self.assertIn("uses the X11 clipboard through XWayland", fields[4])
        self.copy_and_wait(b"through X11", "Stashpad: (1) through X11")
        status = subprocess.run([STASHPAD, "status"], env=self.desktop.env, capture_output=True,
                                check=True, timeout=60).stdout
        self.assertIn(b"\nclipboard: x11\n", status)
        subprocess.run([STASHPAD, "quit"], env=self.desktop.env, check=True, timeout=60)
        self.assertEqual(self.app.process.wait(timeout=15), 0)
        self.app = self.start()
        self.copy_and_wait(b"again", "Stashpad: (1) again")
        self.assertEqual(read_line(server.stdout, timeout=2), "", "said once per session")

    def test_a_compositor_without_data_control_leaves_the_x11_clipboard(self):
        if shutil.which("weston") is None:
            self.skipTest("weston is not installed")
        try:
            weston = Compositor(self.desktop.home, "weston")
        except RuntimeError as failure:
            self.skipTest(f"no headless weston to test with: {failure}")
        self.addCleanup(weston.close)
        self.check_fallback(weston.socket)

    def test_an_unreachable_compositor_leaves_the_x11_clipboard(self):
        self.check_fallback(os.path.join(self.desktop.home, "no-compositor"))

    def test_without_a_wayland_session_nothing_is_said(self):
        server = self.start_notification_service()
        self.app = self.start()
        self.copy_and_wait(b"plain X11", "Stashpad: (1) plain X11")
        self.assertEqual(read_line(server.stdout, timeout=2), "")


if __name__ == "__main__":
    unittest.main()
