# SPDX-License-Identifier: GPL-3.0-or-later
"""Stashpad as the desktop's clipboard manager: the clipboard of a program
that exits outlives it."""

import os
import subprocess
import sys
import unittest

from harness import DesktopTestCase, read_line, wait_for

sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-xlib
from Xlib import display  # noqa: E402

QT_COPIER = os.environ.get("STASHPAD_QT_COPIER", "stashpad_qt_copier")
TEST_MANAGER = os.path.join(os.path.dirname(__file__), "clipboard_manager.py")


class ClipboardManagerTest(DesktopTestCase):
    start_program = False

    def manager_owner(self):
        """The window that owns CLIPBOARD_MANAGER, 0 for none."""
        d = display.Display(self.desktop.env["DISPLAY"])
        try:
            owner = d.get_selection_owner(d.intern_atom("CLIPBOARD_MANAGER"))
            return owner.id if owner else 0
        finally:
            d.close()

    def start_with(self, option=None):
        if option is not None:
            with open(self.desktop.profile_path, "a") as profile:
                profile.write(f"[Options]\nClipboardManager={option}\n")
        self.app = self.start()

    def copy_and_exit(self, text: bytes, secret=False):
        """A Qt program copies `text` and exits; its last words: whether the
        clipboard still had an owner once Qt had ended."""
        args = [QT_COPIER, text.decode()] + (["--secret"] if secret else [])
        copier = subprocess.run(args, env=self.desktop.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(copier.returncode, 0, copier.stderr)
        lines = copier.stdout.decode().split()
        self.assertEqual(lines[0], "copied")
        return lines[1], copier.stderr.decode()

    def test_the_clipboard_of_a_qt_program_outlives_it(self):
        self.start_with()
        wait_for(lambda: self.manager_owner() != 0, what="CLIPBOARD_MANAGER taken")
        outcome, errors = self.copy_and_exit(b"kept at exit")
        # Kept before the program was gone, and without a wait for an answer.
        self.assertEqual(outcome, "kept")
        self.assertNotIn("clipboard manager", errors)
        self.assertEqual(self.desktop.paste(), b"kept at exit")
        self.app.wait_title("Stashpad: (1) kept at exit")
        # A capture as any copy's: in the clips the program saves.
        self.assertEqual(self.app.close(), 0)
        with open(self.desktop.clip_file, "rb") as clips:
            self.assertIn(b"kept at exit", clips.read())

    def test_off_it_takes_no_manager_selection(self):
        self.start_with("false")
        self.assertEqual(self.manager_owner(), 0)
        self.copy_and_exit(b"nobody keeps this")
        self.assertEqual(self.manager_owner(), 0)

    def test_a_secret_clipboard_is_refused_and_not_stored(self):
        self.start_with()
        wait_for(lambda: self.manager_owner() != 0, what="CLIPBOARD_MANAGER taken")
        self.desktop.copy(b"before the secret")
        self.app.wait_title("Stashpad: (1) before the secret")
        self.desktop.kill_xclip()
        self.copy_and_exit(b"hunter2", secret=True)
        # The keeper puts the text before the secret back, and nothing else.
        wait_for(lambda: self.desktop.paste() == b"before the secret", what="the text before")
        self.app.wait_title("Stashpad: (1) before the secret")
        self.assertEqual(self.app.close(), 0)
        with open(self.desktop.clip_file, "rb") as clips:
            self.assertNotIn(b"hunter2", clips.read())

    def test_a_manager_of_the_desktop_is_never_replaced(self):
        manager = subprocess.Popen([sys.executable, TEST_MANAGER, os.devnull], env=self.desktop.env,
                                   stdout=subprocess.PIPE)
        self.addCleanup(manager.wait)
        self.addCleanup(manager.kill)
        self.assertEqual(read_line(manager.stdout), "ready")
        theirs = self.manager_owner()
        self.start_with()
        self.desktop.copy(b"a copy")
        self.app.wait_title("Stashpad: (1) a copy")
        self.assertEqual(self.manager_owner(), theirs)
        # Once that manager is gone, Stashpad takes its place.
        manager.kill()
        manager.wait()
        wait_for(lambda: self.manager_owner() not in (0, theirs), what="CLIPBOARD_MANAGER taken")


if __name__ == "__main__":
    unittest.main()
