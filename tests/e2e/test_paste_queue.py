# SPDX-License-Identifier: GPL-3.0-or-later
"""Rotate stepping on pastes: each paste by another program gets the next clip."""

import os
import unittest

from harness import DesktopTestCase, wait_for

TEST_REQUESTOR = os.environ.get("STASHPAD_TEST_REQUESTOR", "stashpad_test_requestor")
CLIPS = [b"one", b"two", b"three", b"four", b"five"]


class PasteQueueTest(DesktopTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        with open(self.desktop.profile_path, "a") as profile:
            profile.write("[Options]\nRotateOnPaste=true\n")
        self.app = self.start()
        # Clips 1 to 5 hold one to five; Rotate on, clip 1 published.
        for text in reversed(CLIPS):
            self.copy_and_wait(text, f"Stashpad: (1) {text.decode()}")
        self.app.key("ctrl+r")
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) two")
        self.app.key("ctrl+1")
        self.app.wait_title("Stashpad: (1) one")

    def request(self, *targets, program_class=None):
        """A program of its own window converts the clipboard to `targets`."""
        args = [TEST_REQUESTOR]
        if program_class:
            args += ["--class", program_class]
        result = self.desktop.run(args + list(targets), timeout=30)
        return result.stdout.decode().splitlines()

    def test_five_pastes_give_the_clips_in_order(self):
        pastes = [self.desktop.paste() for _ in CLIPS]
        self.assertEqual(pastes, CLIPS)
        self.app.wait_title("Stashpad: (1) one")  # past the last clip: clip 1 again
        self.assertEqual(self.desktop.paste(), b"one")

    def test_what_is_not_a_paste_does_not_step(self):
        self.assertEqual(self.request("TARGETS", "TIMESTAMP", "x-kde-passwordManagerHint"),
                         ["values 7", "values 1", "refused"])
        self.assertEqual(self.request("UTF8_STRING", program_class="CopyQ"), ["one"])
        self.assertEqual(self.desktop.paste(), b"one")
        self.app.wait_title("Stashpad: (2) two")

    def test_two_forms_of_one_paste_step_once(self):
        self.assertEqual(self.request("UTF8_STRING", "STRING"), ["one", "one"])
        self.app.wait_title("Stashpad: (2) two")
        self.assertEqual(self.desktop.paste(), b"two")
        self.assertEqual(self.desktop.paste(), b"three")

    def test_a_large_paste_steps_once(self):
        # Beyond one request of the X server: the clip goes out in pieces.
        large = b"large " * 3000000
        is_large = lambda: self.app.title().startswith("Stashpad: (1) large")
        self.app.key("ctrl+f")
        self.desktop.copy(large)
        wait_for(is_large, what="the large copy in clip 1")
        self.app.key("ctrl+r")
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) two")
        self.app.key("ctrl+1")
        wait_for(is_large, what="clip 1 published")
        self.assertEqual(self.desktop.paste(timeout=60), large)
        self.app.wait_title("Stashpad: (2) two")
        self.assertEqual(self.desktop.paste(), b"two")

if __name__ == "__main__":
    unittest.main()
