# SPDX-License-Identifier: GPL-3.0-or-later
"""Choosing clips with the keyboard puts them on the clipboard."""

import unittest

from harness import DesktopTestCase


class SwitchingTest(DesktopTestCase):
    def setUp(self):
        super().setUp()
        for text in (b"e", b"d", b"c", b"b", b"a"):
            self.copy_and_wait(text, f"Stashpad: (1) {text.decode()}")

    def test_ctrl_digits_publish_the_permanent_clips(self):
        for number, text in enumerate((b"a", b"b", b"c", b"d", b"e"), start=1):
            self.app.key(f"ctrl+{number}")
            self.app.wait_title(f"Stashpad: ({number}) {text.decode()}")
            self.assertEqual(self.desktop.paste(), text)

    def test_prev_and_next_wrap_around_the_list(self):
        self.app.key("ctrl+p")
        self.app.wait_title("Stashpad: (2) b")
        self.assertEqual(self.desktop.paste(), b"b")
        self.app.key("ctrl+n")
        self.app.key("ctrl+n")
        self.app.wait_title("Stashpad: (5) e")
        self.assertEqual(self.desktop.paste(), b"e")
        self.app.key("ctrl+p")
        self.app.wait_title("Stashpad: (1) a")

    def test_ctrl_c_in_the_pane_creates_a_clip_and_asks_for_its_name(self):
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) b")
        self.app.key("ctrl+c")
        dialog = self.app.find_window("^Stashpad$")
        self.app.activate(dialog)
        self.app.key("ctrl+a", "BackSpace")
        self.desktop.run(["xdotool", "type", "--delay", "20", "notes"])
        self.app.key("Return")
        self.app.wait_title("Stashpad: (6) notes")
        self.assertEqual(self.desktop.paste(), b"b", "Create does not publish")


if __name__ == "__main__":
    unittest.main()
