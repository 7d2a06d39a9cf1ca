# SPDX-License-Identifier: GPL-3.0-or-later
"""The title bar and the task-list title show the bytes of the title rules
exactly, read back from the window's X properties: Qt reads "[*]" in a title
as the place of its modified mark, and none of it may be lost."""

import unittest

from harness import DesktopTestCase, wait_for

# Texts whose derived name holds the mark alone, doubled, and beside other
# brackets and stars.
TEXTS_WITH_MARKS = (b"a[*]b", b"[*]", b"x[*][*]y", b"[[*]]*]")


class TitlesTest(DesktopTestCase):
    def property_of(self, name):
        return self.app._property(name)

    def expect_titles(self, title, task_list_title):
        """Waits for the title in both title properties, then checks the
        task-list title in both icon-name properties."""
        self.app.wait_title(title)
        wait_for(lambda: self.property_of("WM_NAME") == title,
                 what=f"WM_NAME {title!r} (now {self.property_of('WM_NAME')!r})")
        self.assertEqual(self.app.icon_names(), (task_list_title, task_list_title))

    def test_a_derived_name_keeps_every_placeholder_mark(self):
        for text in TEXTS_WITH_MARKS:
            with self.subTest(text=text):
                title = "Stashpad: (1) " + text.decode()
                self.desktop.copy(text)
                self.expect_titles(title, title)

    def test_a_clip_name_keeps_its_placeholder_mark(self):
        self.copy_and_wait(b"hello", "Stashpad: (1) hello")
        self.app.key("ctrl+c")
        dialog = self.app.find_window("^Stashpad$")
        self.app.activate(dialog)
        self.app.key("ctrl+a", "BackSpace")
        self.desktop.run(["xdotool", "type", "--delay", "20", "a[*]b"])
        self.app.key("Return")
        self.expect_titles("Stashpad: (6) a[*]b", "Stashpad: (6) a[*]b")


if __name__ == "__main__":
    unittest.main()
