"""The pane on the real program: a huge clip shows down to its last line, the
keyboard opens the popup menu, and edit mode gives back every byte that was
not changed."""

import subprocess
import unittest

from harness import DesktopTestCase, wait_for


class PaneViewTest(DesktopTestCase):
    def type(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "20", text])

    def other_window(self):
        """A window of another program, to take the focus."""
        other = subprocess.Popen(["xmessage", "-geometry", "+700+600", "-title",
                                  "elsewhere", "another program"],
                                 env=self.desktop.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (other.kill(), other.wait()))
        found = wait_for(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^elsewhere$"],
            check=False).stdout.split(), what="the other window")
        return found[-1].decode()

    def test_a_huge_clip_shows_down_to_its_last_line(self):
        lines = [b"line %06d" % number for number in range(1, 200001)]
        self.desktop.copy(b"\n".join(lines) + b"\n")
        wait_for(lambda: (self.app.title() or "").startswith("Stashpad: (1) line 000001"),
                 timeout=60, what="the capture")
        # The last line, found with the keyboard and cut in read-only mode.
        self.app.key("ctrl+End", "shift+Home", "shift+Delete")
        self.app.activate(self.other_window())
        shortened = b"\n".join(lines[:-1]) + b"\n"
        wait_for(lambda: self.desktop.paste(timeout=60) == shortened, timeout=60,
                 what="the clip without its last line")

    def test_shift_f10_and_the_menu_key_open_the_popup_menu(self):
        self.copy_and_wait(b"first clip", "Stashpad: (1) first clip")
        self.app.key("shift+F10", "Down", "Return")  # Edit
        self.app.key("ctrl+End")
        self.type(" more")
        self.app.key("Menu", "Down", "Return")  # Edit again: leave edit mode
        self.app.wait_title("Stashpad: (1) first clip more")
        wait_for(lambda: self.desktop.paste() == b"first clip more", what="the edit published")

    def test_edit_mode_gives_back_bytes_that_are_not_utf8(self):
        raw = b"caf\xe9 na\xefve \xff\xfe end\x01ctl"
        self.desktop.copy(raw)
        wait_for(lambda: (self.app.title() or "").startswith("Stashpad: (1) caf"),
                 what="the capture")
        self.app.key("shift+F10", "Down", "Return")  # Edit
        self.app.key("ctrl+End")
        self.type(" X")
        self.app.key("shift+F10", "Down", "Return")  # leave edit mode
        wait_for(lambda: self.desktop.paste() == raw + b" X", what="the edit with the raw bytes")


if __name__ == "__main__":
    unittest.main()
