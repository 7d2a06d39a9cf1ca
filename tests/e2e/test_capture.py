# SPDX-License-Identifier: GPL-3.0-or-later
"""Copies made by other programs, in each capture mode, as the titles show them."""

import unittest

from harness import DesktopTestCase, wait_for


class CaptureTest(DesktopTestCase):
    def test_sliding_puts_each_copy_first(self):
        self.copy_and_wait(b"alpha", "Stashpad: (1) alpha")
        self.copy_and_wait(b"beta", "Stashpad: (1) beta")
        self.assertEqual(self.app.icon_names(), ("Stashpad: (1) beta", "Stashpad: (1) beta"))
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) alpha")
        self.assertEqual(self.desktop.paste(), b"alpha")

    def test_fixed_replaces_the_active_clip(self):
        self.app.key("ctrl+f")
        self.app.key("ctrl+3")
        self.app.wait_title("Stashpad: (3) (empty)")
        self.assertEqual(self.app.icon_names(), ("Stashpad: (3) ", "Stashpad: (3) "))
        self.copy_and_wait(b"into three", "Stashpad: (3) into three")
        self.copy_and_wait(b"again", "Stashpad: (3) again")
        self.app.key("ctrl+1")
        self.app.wait_title("Stashpad: (1) (empty)")

    def test_append_adds_lines_and_publishes_the_whole(self):
        self.app.key("ctrl+a")
        self.copy_and_wait(b"first", "Stashpad: (1) first")
        self.copy_and_wait(b"second", "Stashpad: (1) first \nsecond")
        self.assertEqual(self.desktop.paste(), b"first\nsecond")

    def test_rotate_puts_the_next_clip_on_the_clipboard(self):
        self.copy_and_wait(b"one", "Stashpad: (1) one")
        self.copy_and_wait(b"two", "Stashpad: (1) two")
        self.app.key("ctrl+r")
        self.desktop.copy(b"ignored")
        self.app.wait_title("Stashpad: (2) one")
        self.assertEqual(self.desktop.paste(), b"one")
        self.desktop.copy(b"ignored again")
        self.app.wait_title("Stashpad: (3) (empty)")
        self.assertEqual(self.desktop.paste(), b"")

    def burst(self, count, apart_ms):
        """One program copies `count` texts, "burst 000" on, `apart_ms` apart."""
        owner = self.desktop.start_owner(extra=["--burst", str(count),
                                                "--interval", str(apart_ms)])
        self.assertEqual(owner.stdout.readline().strip(), b"done")
        return [b"burst %03d" % i for i in range(count)]

    def test_sliding_keeps_every_copy_of_a_burst(self):
        copies = self.burst(40, 5)
        # The last copy is taken in before any key: a clip picked while copies
        # are still arriving is published over them, as it should be.
        self.app.wait_title(f"Stashpad: (1) {copies[-1].decode()}")
        for slot in range(1, 6):
            self.app.key(f"ctrl+{slot}")
            self.app.wait_title(f"Stashpad: ({slot}) {copies[-slot].decode()}")

    def test_append_keeps_every_copy_of_a_burst_in_order(self):
        self.app.key("ctrl+a")
        self.app.wait_title("Stashpad: (1) (empty)")
        whole = b"\n".join(self.burst(40, 5))
        wait_for(lambda: self.desktop.paste() == whole, what="the whole burst published")

if __name__ == "__main__":
    unittest.main()
