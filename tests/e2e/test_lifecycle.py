# SPDX-License-Identifier: GPL-3.0-or-later
"""Starting, closing, signals and the single instance."""

import os
import signal
import socket
import subprocess
import sys
import unittest

from harness import STASHPAD, DesktopTestCase, Stashpad, wait_for


class LifecycleTest(DesktopTestCase):
    def test_a_second_instance_says_so_and_exits_with_1(self):
        second = Stashpad(self.desktop, wait=False)
        self.addCleanup(second.kill)
        box = second.find_window("^Stashpad$")
        second.activate(box)
        second.key("Return")
        self.assertEqual(second.process.wait(timeout=10), 1)
        self.assertIsNone(self.app.process.poll(), "the first instance runs on")

    def test_another_spelling_of_the_display_is_the_same_desktop(self):
        number = self.desktop.display.lstrip(":")
        for spelling in (f":{number}.0", f"unix:{number}"):
            with self.subTest(spelling):
                second = Stashpad(self.desktop, wait=False,
                                  env=dict(self.desktop.env, DISPLAY=spelling))
                self.addCleanup(second.kill)
                box = second.find_window("^Stashpad$")
                second.activate(box)
                second.key("Return")
                self.assertEqual(second.process.wait(timeout=10), 1)
        self.assertIsNone(self.app.process.poll(), "the first instance runs on")

    def test_closing_keeps_the_clips_for_the_next_start(self):
        self.copy_and_wait(b"kept text", "Stashpad: (1) kept text")
        self.assertEqual(self.app.close(), 0)
        self.desktop.copy(b"kept text")
        again = self.start()
        again.wait_title("Stashpad: (1) kept text")
        self.assertTrue(os.path.exists(self.desktop.clip_file))
        self.assertEqual(os.stat(self.desktop.clip_file).st_mode & 0o777, 0o600)

    def test_sigterm_closes_and_saves(self):
        self.copy_and_wait(b"before logout", "Stashpad: (1) before logout")
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=15), 0)
        with open(self.desktop.clip_file, "rb") as clips:
            self.assertIn(b"before logout", clips.read())

    def test_a_display_that_goes_away_saves_the_clips(self):
        self.copy_and_wait(b"before the crash", "Stashpad: (1) before the crash")
        os.killpg(self.desktop.xvfb.pid, signal.SIGKILL)
        self.desktop.xvfb.wait(timeout=10)
        self.app.process.wait(timeout=15)
        with open(self.desktop.clip_file, "rb") as clips:
            self.assertIn(b"before the crash", clips.read())

    def test_a_clipboard_manager_keeps_the_last_text_after_the_close(self):
        saved = os.path.join(self.desktop.home, "manager-saved.txt")
        manager = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(__file__), "clipboard_manager.py"),
             saved], env=self.desktop.env, stdout=subprocess.PIPE)
        self.addCleanup(manager.kill)
        self.assertEqual(manager.stdout.readline().strip(), b"ready")
        self.copy_and_wait(b"first copy", "Stashpad: (1) first copy")
        self.copy_and_wait(b"second copy", "Stashpad: (1) second copy")
        self.desktop.kill_xclip()
        self.app.key("ctrl+2")  # Stashpad puts clip 2 on the clipboard
        wait_for(lambda: self.desktop.paste() == b"first copy", what="clip 2 published")
        self.assertEqual(self.app.close(), 0)
        wait_for(lambda: os.path.exists(saved), what="the manager's save")
        with open(saved, "rb") as text:
            self.assertEqual(text.read(), b"first copy")

    def test_sigint_is_ignored(self):
        self.app.process.send_signal(signal.SIGINT)
        self.copy_and_wait(b"still running", "Stashpad: (1) still running")

    def test_a_restart_with_the_clipboard_text_of_a_stored_clip_adds_none(self):
        self.copy_and_wait(b"one", "Stashpad: (1) one")
        self.copy_and_wait(b"two", "Stashpad: (1) two")
        self.assertEqual(self.app.close(), 0)
        self.desktop.copy(b"one")
        again = self.start()
        again.wait_title("Stashpad: (2) one")


class TcpDisplayTest(DesktopTestCase):
    """One X server reached by its local socket and by TCP is one desktop."""

    listen_tcp = True

    def tcp_spellings(self):
        number = self.desktop.display.lstrip(":")
        return [f"localhost:{number}", f"127.0.0.1:{number}", f"{socket.gethostname()}:{number}"]

    def main_windows(self):
        """Every visible main window on the display, whoever made it."""
        return self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^Stashpad: "],
                                check=False).stdout.split()

    def says_already_active(self, second):
        """The start ends with the box, 1, and no window of its own."""
        box = second.find_window("^Stashpad$")
        self.assertIsNone(second.process.poll())
        second.activate(box)
        second.key("Return")
        self.assertEqual(second.process.wait(timeout=10), 1)

    def test_a_tcp_spelling_of_the_display_is_the_same_desktop(self):
        for spelling in self.tcp_spellings():
            with self.subTest(spelling):
                self.desktop.run([STASHPAD, "hide"])
                wait_for(lambda: not self.main_windows(), what="the window hidden")
                second = Stashpad(self.desktop, wait=False,
                                  env=dict(self.desktop.env, DISPLAY=spelling))
                self.addCleanup(second.kill)
                # The running window comes to the front before the box.
                wait_for(lambda: self.main_windows() == [self.app.window.encode()],
                         what="the running window shown")
                self.says_already_active(second)
        self.assertIsNone(self.app.process.poll(), "the first instance runs on")
        self.assertEqual(self.main_windows(), [self.app.window.encode()])

    def test_the_command_line_reaches_the_instance_under_any_spelling(self):
        self.copy_and_wait(b"on the server", "Stashpad: (1) on the server")
        for spelling in self.tcp_spellings():
            with self.subTest(spelling):
                result = subprocess.run([STASHPAD, "get"], capture_output=True, timeout=30,
                                        env=dict(self.desktop.env, DISPLAY=spelling))
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"on the server", b""))

    def test_two_starts_at_once_under_two_spellings_leave_one(self):
        self.assertEqual(self.app.close(), 0)
        starts = [Stashpad(self.desktop, wait=False, env=dict(self.desktop.env, DISPLAY=display))
                  for display in (self.desktop.display, self.tcp_spellings()[0])]
        for start in starts:
            self.addCleanup(start.kill)

        def loser():
            for start in starts:
                found = self.desktop.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                          str(start.process.pid), "--name", "^Stashpad$"],
                                         check=False).stdout.split()
                if found:
                    return start
            return None
        second = wait_for(loser, what="one of the two starts saying it is not the first")
        first = starts[1] if second is starts[0] else starts[0]
        first.window = first.find_window("^Stashpad: ")
        self.says_already_active(second)
        self.assertIsNone(first.process.poll(), "the first instance runs on")
        self.assertEqual(self.main_windows(), [first.window.encode()])


class NoDisplayTest(DesktopTestCase):
    start_program = False

    def test_without_a_display_the_exit_code_is_31(self):
        """Exit 31, and one line on standard error naming the display."""
        for display, said in ((":999", b'stashpad: cannot open the display ":999"\n'),
                              (None, b"stashpad: cannot open a display: DISPLAY is not set\n")):
            with self.subTest(display=display):
                env = dict(self.desktop.env)
                env.pop("DISPLAY")
                if display is not None:
                    env["DISPLAY"] = display
                result = subprocess.run([STASHPAD], env=env, capture_output=True, timeout=30)
                self.assertEqual(result.returncode, 31)
                self.assertEqual(result.stderr, said)

    def test_a_first_start_asks_where_to_save(self):
        os.remove(self.desktop.profile_path)
        os.rmdir(self.desktop.save_directory)
        app = Stashpad(self.desktop, wait=False)
        self.addCleanup(app.kill)
        dialog = app.find_window("^Stashpad$")
        app.activate(dialog)
        app.key("Escape")
        app.window = app.find_window("^Stashpad: ")
        with open(self.desktop.profile_path) as profile:
            self.assertIn(f"Directory={self.desktop.save_directory}", profile.read())
        self.assertEqual(os.stat(self.desktop.save_directory).st_mode & 0o777, 0o700)


if __name__ == "__main__":
    unittest.main()
