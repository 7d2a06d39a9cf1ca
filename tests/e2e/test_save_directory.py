# SPDX-License-Identifier: GPL-3.0-or-later
"""The save directory. One that other users can change is not used: files
planted there could block every save or redirect it, and the user is told at
start-up. One chosen before it exists is made at the save, and a clip file
the running program did not load is never overwritten."""

import os
import signal
import unittest

from harness import DesktopTestCase, read_file, wait_for

PLANTED = b"[Stashpad%20V3]\nNumber=@ByteArray(\\x1\\0\\0\\0)\nText1=planted\nName1=\n"


class Boxes:
    """The program's boxes, as the user sees and answers them."""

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


class OpenSaveDirectoryTest(Boxes, DesktopTestCase):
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

    def test_the_directory_is_refused_and_left_alone(self):
        self.app = self.start()
        self.read_box()  # told at start-up
        # The box came up with the program and may have been taken for its window.
        self.app.window = wait_for(lambda: self.windows_of_title("^Stashpad: ") - self.boxes(),
                                   what="the main window").pop()
        self.assertNotEqual(self.app.title(), "Stashpad: (1) planted")
        self.copy_and_wait(b"mine", "Stashpad: (1) mine")

        # The save on closing is refused too, and the run ends as a failure;
        # no box holds the end.
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=2), 1)
        with open(self.clip_file, "rb") as file:
            self.assertEqual(file.read(), PLANTED)
        self.assertEqual(os.listdir(self.clips), ["Stashpad.INI"])



def old_clips():
    """A clip file of 13 clips, as an earlier run left it."""
    lines = ["[Stashpad%20V3]", "Number=@ByteArray(\\xd\\0\\0\\0)"]
    for n in range(1, 14):
        lines += [f"Text{n}=old {n}", f"Name{n}="]
    return ("\n".join(lines) + "\n").encode()


class ChosenSaveDirectoryTest(Boxes, DesktopTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        self.old_file = self.desktop.clip_file
        self.old = old_clips()
        with open(self.old_file, "wb") as file:
            file.write(self.old)

    def profile(self):
        with open(self.desktop.profile_path) as profile:
            return profile.read()

    def set_location(self, path):
        """Services > Save Clipboards > Set location..., the path typed, OK."""
        self.app.activate()
        self.app.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        self.app.key("Down", "Down", "Down", "Return")  # Set location...
        dialog = self.app.find_window("^Stashpad$")
        self.app.activate(dialog)
        self.app.key("ctrl+a")
        self.desktop.run(["xdotool", "type", "--delay", "20", path])
        self.app.key("Return")

    def test_save_anyway_saves_there_and_the_old_clips_stay_whole(self):
        self.app = self.start()
        self.app.wait_title("Stashpad: (1) old 1")
        new = os.path.join(self.desktop.home, "new", "clips")
        self.set_location(new)
        self.read_box()  # "... is not a valid directory.  Save anyway?" Yes
        wait_for(lambda: f"Directory={new}\n" in self.profile(), what="the new directory stored")
        self.copy_and_wait(b"first run", "Stashpad: (1) first run")

        # The close saves into the folder it makes, for the user alone.
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=30), 0)
        for made in (os.path.dirname(new), new):
            self.assertEqual(os.stat(made).st_mode & 0o777, 0o700, made)
        saved = read_file(os.path.join(new, "Stashpad.INI"))
        self.assertIn(b"first run", saved)
        self.assertIn(b"old 13", saved)

        # A normal close: the next start asks nothing and has those clips.
        self.app = self.start()
        self.app.wait_title("Stashpad: (1) first run")
        self.assertEqual(self.boxes(), set())

        # Back to the first folder: its file, which this run never read, is
        # kept, and the clips go beside it, told once.
        self.copy_and_wait(b"second run", "Stashpad: (1) second run")
        self.set_location(self.desktop.save_directory)
        wait_for(lambda: f"Directory={self.desktop.save_directory}\n" in self.profile(),
                 what="the first directory stored")
        self.app.activate()
        self.app.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        self.app.key("Return")  # Now
        self.read_box()
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=30), 0)

        self.assertEqual(read_file(self.old_file), self.old)
        beside = read_file(os.path.join(self.desktop.save_directory,
                                   f"Stashpad-{self.desktop.display}.INI"))
        self.assertIn(b"second run", beside)
        self.assertIn(b"first run", beside)
        self.assertIn(b"first run", read_file(os.path.join(new, "Stashpad.INI")))
        self.assertNotIn(b"second run", read_file(os.path.join(new, "Stashpad.INI")))


if __name__ == "__main__":
    unittest.main()
