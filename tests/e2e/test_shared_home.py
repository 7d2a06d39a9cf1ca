# SPDX-License-Identifier: GPL-3.0-or-later
"""Two sessions of one user, on two displays with one home: each instance
loads the same clip file, and neither one's save may lose the other's clips."""

import os
import signal
import unittest

from harness import Desktop, DesktopTestCase, Stashpad, read_file, wait_for


class SharedHomeTest(DesktopTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        self.other = Desktop(share_home_with=self.desktop)
        self.addCleanup(self.other.close)
        self.first = self.start()
        self.second = Stashpad(self.other)
        self.addCleanup(self.second.kill)
        self.aside = os.path.join(self.desktop.save_directory,
                                  f"Stashpad-{self.other.display}.INI")

    def windows_named_stashpad(self, app):
        """The instance's visible windows titled just "Stashpad": its boxes."""
        return set(app.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(app.process.pid),
             "--name", "^Stashpad$"], check=False).stdout.decode().split())

    def save_now(self, app):
        app.activate()
        app.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        app.key("Return")  # Now

    def copy_on(self, desktop, app, data):
        desktop.copy(data)
        app.wait_title("Stashpad: (1) " + data.decode())

    def test_neither_instance_loses_its_clips(self):
        self.copy_on(self.desktop, self.first, b"from the first")
        self.copy_on(self.other, self.second, b"from the second")

        # The first saves the clip file, which the second loaded before it.
        self.save_now(self.first)
        wait_for(lambda: b"from the first" in read_file(self.desktop.clip_file),
                 what="the first instance's save")

        # The second keeps it, saves beside it, and tells so.
        before = self.windows_named_stashpad(self.second)
        self.save_now(self.second)
        box = wait_for(lambda: self.windows_named_stashpad(self.second) - before,
                       what="the notice of the second instance").pop()
        self.assertIn(b"from the second", read_file(self.aside))
        self.assertIn(b"from the first", read_file(self.desktop.clip_file))
        self.assertNotIn(b"from the second", read_file(self.desktop.clip_file))
        self.second.activate(box)
        self.second.key("Return")
        wait_for(lambda: box not in self.windows_named_stashpad(self.second),
                 what="the notice to close")

        # Both save again as they close: each into its own file, without a
        # further word (a box would keep the program from ending).
        self.copy_on(self.other, self.second, b"later on the second")
        for app in (self.first, self.second):
            app.process.send_signal(signal.SIGTERM)
            self.assertEqual(app.process.wait(timeout=30), 0)
        self.assertIn(b"from the first", read_file(self.desktop.clip_file))
        self.assertNotIn(b"second", read_file(self.desktop.clip_file))
        self.assertIn(b"later on the second", read_file(self.aside))


if __name__ == "__main__":
    unittest.main()
