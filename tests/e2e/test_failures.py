# SPDX-License-Identifier: GPL-3.0-or-later
"""Failures the user must see: a save that fails as the program closes is
told through the desktop's notification service, or, without one, in a box
at the next start: no box holds the end."""

import os
import shutil
import signal
import subprocess
import unittest

from harness import DesktopTestCase, read_line, wait_for



class FailedSaveTest(DesktopTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        # The clips live in a folder of the user's choosing, which then goes,
        # and a file takes its name, so that the save cannot make it again.
        self.clips = os.path.join(self.desktop.home, "clips")
        os.makedirs(self.clips)
        with open(self.desktop.profile_path, "w") as profile:
            profile.write(f"[Stashpad%20V3]\nDirectory={self.clips}\n")
        self.expected = f"Could not make the folder {self.clips} for the clips: Not a directory"

    def folder_goes(self):
        shutil.rmtree(self.clips)
        with open(self.clips, "w") as file:
            file.write("not a folder\n")

    def stashpad_windows(self):
        """The program's visible windows titled just "Stashpad"."""
        return set(self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.app.process.pid),
             "--name", "^Stashpad$"], check=False).stdout.decode().split())

    def wait_new_box(self, before):
        new = wait_for(lambda: self.stashpad_windows() - before, what="the failure box")
        return new.pop()

    def test_a_failed_save_on_closing_is_a_notification(self):
        server = self.start_notification_service()
        self.app = self.start()
        self.copy_and_wait(b"unsaved", "Stashpad: (1) unsaved")
        self.folder_goes()
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=30), 1, "a close that lost its save")
        fields = read_line(server.stdout).split("\t")
        self.assertEqual(fields[0], "Stashpad")
        self.assertEqual(fields[4], self.expected)
        # Critical, and it never expires: the clips are at risk.
        self.assertEqual((fields[5], fields[7]), ("2", "0"), "urgency and expire_timeout")

    def boxes(self):
        """The program's windows named just "Stashpad", in case: xdotool's
        match ignores it."""
        return {window for window in self.stashpad_windows() if self.desktop.run(
            ["xdotool", "getwindowname", window], check=False).stdout.strip() == b"Stashpad"}

    def kept_notice(self):
        """The notice kept in the profile for the next start, if any."""
        with open(self.desktop.profile_path) as profile:
            for line in profile.read().split("[Notices]\n", 1)[1:2][0].splitlines():
                if line.startswith("Unread="):
                    return line[len("Unread="):]
        return None

    def test_without_a_service_the_next_start_tells_it(self):
        self.app = self.start()
        self.copy_and_wait(b"unsaved", "Stashpad: (1) unsaved")
        self.folder_goes()
        # No box holds the end: the program ends at once, and keeps the
        # notice for the next start.
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=2), 1, "a close that lost its save")
        self.assertEqual(self.kept_notice(), self.expected)

        os.remove(self.clips)
        os.makedirs(self.clips)
        self.app = self.start(wait=False)
        question = wait_for(self.boxes, what="the recovery question").pop()
        self.app.activate(question)
        self.app.key("alt+n")  # the clips the save missed are not wanted
        wait_for(lambda: not self.kept_notice(), what="the kept notice taken")
        box = wait_for(self.boxes, what="the kept notice in a box").pop()

        def read_it():
            # A box that has only just come up may not have the keyboard yet.
            if box not in self.stashpad_windows():
                return True
            self.desktop.run(["xdotool", "windowactivate", "--sync", box], check=False)
            self.desktop.run(["xdotool", "key", "--clearmodifiers", "Return"], check=False)
            return False
        wait_for(read_it, interval=0.5, what="the box to close")

    def test_a_failed_save_on_closing_keeps_a_copy_for_the_next_start(self):
        self.app = self.start()
        self.copy_and_wait(b"unsaved", "Stashpad: (1) unsaved")
        self.folder_goes()
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=30), 1, "a close that lost its save")
        folder = os.path.join(self.desktop.home, "runtime", "stashpad")
        copy = os.path.join(folder, f"Stashpad-unsaved.{self.desktop.display}.INI")
        self.assertEqual(os.stat(folder).st_mode & 0o7777, 0o700)
        self.assertEqual(os.stat(copy).st_mode & 0o7777, 0o600)
        with open(copy) as file:
            self.assertIn(r"Text1=@ByteArray(unsaved\0)", file.read())

        # The next start, with the folder back and another text copied since.
        os.remove(self.clips)
        os.makedirs(self.clips)
        self.desktop.copy(b"copied later")
        self.app = self.start(wait=False)
        question = wait_for(self.boxes, what="the question about the copy").pop()
        self.app.activate(question)
        self.app.key("alt+y")
        self.app.window = self.app.find_window("^Stashpad: ")
        self.app.wait_title("Stashpad: (1) unsaved")
        self.assertEqual(self.app.close(), 0)
        self.assertFalse(os.path.exists(copy), "gone once a save succeeded")
        with open(os.path.join(self.clips, "Stashpad.INI")) as file:
            self.assertIn(r"Text1=@ByteArray(unsaved\0)", file.read())

    def test_a_failed_save_now_leaves_the_window_working(self):
        self.app = self.start()
        self.folder_goes()
        before = self.stashpad_windows()
        self.app.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        self.app.key("Return")  # Now
        box = self.wait_new_box(before)
        # The box does not hold the window: a copy still arrives.
        self.copy_and_wait(b"after the failure", "Stashpad: (1) after the failure")
        self.app.activate(box)
        self.app.key("Return")
        wait_for(lambda: box not in self.stashpad_windows(), what="the box to close")


class RefusedCopyTest(DesktopTestCase):
    start_program = False

    def test_a_copy_over_the_limit_is_a_notification_that_goes_by_itself(self):
        with open(self.desktop.profile_path, "a") as profile:
            profile.write("[Options]\nMaxTransferBytes=1000\n")
        server = self.start_notification_service()
        self.app = self.start()
        self.desktop.copy(b"x" * 2000)
        fields = read_line(server.stdout).split("\t")
        self.assertEqual(fields[4:5], [
            "A copy of more than 1000 bytes was not captured. MaxTransferBytes in the [Options] "
            "group of stashpad.conf sets the limit."])
        # Normal, and it expires: no clip is at risk.
        self.assertEqual((fields[5], fields[7]), ("1", "10000"), "urgency and expire_timeout")


if __name__ == "__main__":
    unittest.main()
