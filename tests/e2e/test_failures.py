"""Failures the user must see: a save that fails as the program closes is
told through the desktop's notification service, or in a box that the
program waits for before it ends."""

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
        self.assertEqual(self.app.process.wait(timeout=30), 0)
        fields = read_line(server.stdout).split("\t")
        self.assertEqual(fields[0], "Stashpad")
        self.assertEqual(fields[4], self.expected)

    def test_without_a_service_the_program_waits_until_the_box_is_read(self):
        self.app = self.start()
        self.copy_and_wait(b"unsaved", "Stashpad: (1) unsaved")
        self.folder_goes()
        before = self.stashpad_windows()
        self.app.process.send_signal(signal.SIGTERM)
        box = self.wait_new_box(before)
        with self.assertRaises(subprocess.TimeoutExpired, msg="ended before the box was read"):
            self.app.process.wait(timeout=1)
        self.app.activate(box)
        self.app.key("Return")
        self.assertEqual(self.app.process.wait(timeout=30), 0)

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


if __name__ == "__main__":
    unittest.main()
