"""A save directory that other users can change is not used: files planted
there could block every save or redirect it. The user is told at start-up."""

import os
import signal
import unittest

from harness import DesktopTestCase, wait_for

PLANTED = b"[Stashpad%20V3]\nNumber=@ByteArray(\\x1\\0\\0\\0)\nText1=planted\nName1=\n"


class OpenSaveDirectoryTest(DesktopTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        # World-writable without the sticky bit: anyone may replace its files.
        self.clips = os.path.join(self.desktop.home, "open")
        os.makedirs(self.clips)
        os.chmod(self.clips, 0o777)
        self.clip_file = os.path.join(self.clips, "Stashpad.INI")
        with open(self.clip_file, "wb") as file:
            file.write(PLANTED)
        with open(self.desktop.profile_path, "w") as profile:
            profile.write(f"[Stashpad%20V3]\nDirectory={self.clips}\n")

    def boxes(self):
        """The program's boxes: its visible windows that stand for another
        one (the main window does not)."""
        found = set()
        for window in self.desktop.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(self.app.process.pid),
                 "--name", "^Stashpad"], check=False).stdout.decode().split():
            owner = self.desktop.run(["xprop", "-id", window, "WM_TRANSIENT_FOR"], check=False)
            if b"window id" in owner.stdout:
                found.add(window)
        return found

    def read_box(self):
        """Closes the notice box with Return. A box that has only just come up
        may not have the keyboard yet, so the key is given until it goes."""
        box = wait_for(self.boxes, what="the notice").pop()

        def press():
            if box not in self.boxes():
                return True
            self.desktop.run(["xdotool", "windowactivate", "--sync", box], check=False)
            self.desktop.run(["xdotool", "key", "--clearmodifiers", "Return"], check=False)
            return False
        wait_for(press, interval=0.5, what="the notice to close")

    def windows_of_title(self, pattern):
        return set(self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.app.process.pid),
             "--name", pattern], check=False).stdout.decode().split())

    def test_the_directory_is_refused_and_left_alone(self):
        self.app = self.start()
        self.read_box()  # told at start-up
        # The box came up with the program and may have been taken for its window.
        self.app.window = wait_for(lambda: self.windows_of_title("^Stashpad: ") - self.boxes(),
                                   what="the main window").pop()
        self.assertNotEqual(self.app.title(), "Stashpad: (1) planted")
        self.copy_and_wait(b"mine", "Stashpad: (1) mine")

        # The save on closing is refused too; no box holds the end.
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=2), 0)
        with open(self.clip_file, "rb") as file:
            self.assertEqual(file.read(), PLANTED)
        self.assertEqual(os.listdir(self.clips), ["Stashpad.INI"])


if __name__ == "__main__":
    unittest.main()
