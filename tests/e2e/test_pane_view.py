# SPDX-License-Identifier: GPL-3.0-or-later
"""The pane on the real program: a huge clip shows down to its last line, the
keyboard opens the popup menu, edit mode gives back every byte that was not
changed, and what the user selects is the PRIMARY selection."""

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

    def primary(self, target="UTF8_STRING"):
        return self.desktop.run(["xclip", "-o", "-selection", "primary", "-t", target],
                                check=False, timeout=60).stdout

    def mouse(self, *args):
        self.desktop.run(["xdotool", *args])

    def test_a_selection_in_the_pane_is_the_primary_selection_and_never_a_copy(self):
        self.copy_and_wait(b"older", "Stashpad: (1) older")
        raw = b"first line\nsecond h\xc3\xa9llo \xfe end"
        self.desktop.copy(raw)
        wait_for(lambda: (self.app.title() or "").startswith("Stashpad: (1) first line"),
                 what="the capture")

        # Shift+keys select; the bytes go out as they are, for STRING too.
        self.app.key("ctrl+Home", *["shift+Right"] * 5)
        wait_for(lambda: self.primary() == b"first", what="the keys' selection")
        self.app.key("ctrl+Insert")  # Local Copy stays in the pane
        self.app.key("ctrl+End", *["shift+Left"] * 11)
        wait_for(lambda: self.primary("STRING") == b"h\xc3\xa9llo \xfe end",
                 what="the bytes as STRING")
        self.assertEqual(self.desktop.paste(), raw, "the clipboard is left alone")

        # A drag from below the text to the pane's top left corner selects it all.
        window = self.app.window
        self.mouse("mousemove", "--window", window, "150", "100", "mousedown", "1",
                   "mousemove", "--window", window, "60", "40",
                   "mousemove", "--window", window, "1", "1", "mouseup", "1")
        wait_for(lambda: self.primary() == raw, what="the dragged selection")

        # Nothing of it became a clip: the clips are the two copies, in order.
        self.copy_and_wait(b"newest", "Stashpad: (1) newest")
        self.app.key("ctrl+2")
        wait_for(lambda: (self.app.title() or "").startswith("Stashpad: (2) first line"),
                 what="clip 2")
        self.app.key("ctrl+3")
        self.app.wait_title("Stashpad: (3) older")

        # Edit mode selects into PRIMARY too.
        self.app.key("ctrl+2", "shift+F10", "Down", "Return")  # Edit
        self.app.key("ctrl+Home", "shift+End")
        wait_for(lambda: self.primary() == b"first line", what="the edit mode's selection")

    def test_a_selection_of_megabytes_goes_out_whole(self):
        lines = [b"line %07d \xe2\x82\xac" % number for number in range(1, 1500001)]
        text = b"\n".join(lines)  # about 24 MB
        self.desktop.copy(text)
        wait_for(lambda: (self.app.title() or "").startswith("Stashpad: (1) line 0000001"),
                 timeout=60, what="the capture")
        self.app.key("ctrl+Home", "ctrl+shift+End")
        # The window answers at once: the text is made when it is asked for.
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) (empty)")
        self.assertEqual(self.primary(), text)


if __name__ == "__main__":
    unittest.main()
