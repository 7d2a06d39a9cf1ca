# SPDX-License-Identifier: GPL-3.0-or-later
"""Unusual clipboard owners and contents."""

import os
import unittest

from harness import STASHPAD, DesktopTestCase, wait_for

PNG = b"\x89PNG\r\n\x1a\n" + bytes(32)


class ClipboardEdgeTest(DesktopTestCase):
    def copy_an_image_then_exit(self, text_before):
        """Another program copies an image and exits. The text before it comes
        back to the clipboard once Stashpad has seen both."""
        self.desktop.copy(PNG, target="image/png")
        self.desktop.kill_xclip()
        wait_for(lambda: self.desktop.paste() == text_before, what="the text before the image")

    def test_an_image_copy_leaves_the_sliding_clips_as_they_were(self):
        for text in ("one", "two", "three", "four", "five"):
            self.copy_and_wait(text.encode(), f"Stashpad: (1) {text}")
        self.copy_an_image_then_exit(b"five")
        self.assertEqual(self.app.title(), "Stashpad: (1) five")
        self.app.key("ctrl+5")
        self.app.wait_title("Stashpad: (5) one")

    def test_an_image_copy_leaves_the_fixed_clip_as_it_was(self):
        self.app.key("ctrl+f")
        self.copy_and_wait(b"fixed text", "Stashpad: (1) fixed text")
        self.copy_an_image_then_exit(b"fixed text")
        self.assertEqual(self.app.title(), "Stashpad: (1) fixed text")

    def test_bytes_that_are_not_utf8_come_back_unchanged(self):
        raw = b"caf\xe9 \xff\xfe end"
        self.desktop.copy(raw)
        wait_for(lambda: (self.app.title() or "").startswith("Stashpad: (1) caf"),
                 what="the capture")
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) (empty)")
        self.app.key("ctrl+1")
        wait_for(lambda: self.desktop.paste() == raw, what="the raw bytes back")

    def test_the_text_stays_when_its_owner_exits(self):
        self.copy_and_wait(b"outlives xclip", "Stashpad: (1) outlives xclip")
        self.desktop.kill_xclip()
        wait_for(lambda: self.desktop.paste() == b"outlives xclip", what="the kept text")
        self.assertEqual(self.app.title(), "Stashpad: (1) outlives xclip")

    def test_a_secret_is_never_captured(self):
        self.copy_and_wait(b"public", "Stashpad: (1) public")
        self.desktop.start_owner(b"hunter2", secret=True)
        wait_for(lambda: self.desktop.paste() == b"hunter2", what="the secret on the clipboard")
        self.copy_and_wait(b"after", "Stashpad: (1) after")
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) public")

    def test_an_excluded_programs_copy_is_neither_captured_nor_in_the_history(self):
        self.assertEqual(self.app.close(), 0)
        with open(self.desktop.profile_path) as profile:
            text = profile.read()
        line = "ExcludedPrograms=keepassxc , VAULT\n"
        text = (text.replace("[Options]\n", "[Options]\n" + line, 1) if "[Options]\n" in text
                else text + "\n[Options]\n" + line)
        with open(self.desktop.profile_path, "w") as profile:
            profile.write(text)
        self.app = self.start()
        self.copy_and_wait(b"public", "Stashpad: (1) public")
        owner = self.desktop.start_owner(b"hunter2", extra=["--class", "Vault"])
        wait_for(lambda: self.desktop.paste() == b"hunter2", what="the copy on the clipboard")
        # Its owner exits: the text before it comes back, not its own.
        owner.stdin.close()
        owner.wait(timeout=10)
        wait_for(lambda: self.desktop.paste() == b"public", what="the text before it back")
        self.copy_and_wait(b"after", "Stashpad: (1) after")
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) public")
        history = self.desktop.run([STASHPAD, "history"], check=False)
        self.assertEqual(history.returncode, 0, history.stderr)
        self.assertIn(b"public", history.stdout)
        self.assertNotIn(b"hunter2", history.stdout)

    def test_an_owner_that_never_answers_does_not_freeze_the_window(self):
        self.copy_and_wait(b"before", "Stashpad: (1) before")
        self.desktop.start_owner(b"never", hang=True)
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) (empty)", timeout=10)
        self.app.key("ctrl+1")
        self.app.wait_title("Stashpad: (1) before", timeout=10)
        self.assertEqual(self.desktop.paste(), b"before")

    def test_a_fifty_megabyte_text_goes_both_ways(self):
        line = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_.\n"
        text = b"big " + line * (50 * 1024 * 1024 // len(line))
        self.desktop.copy(text)
        self.app.wait_title("Stashpad: (1) big 0123456789abcdefg", timeout=60)
        self.app.key("ctrl+2")
        self.app.wait_title("Stashpad: (2) (empty)", timeout=30)
        self.app.key("ctrl+1")
        self.app.wait_title("Stashpad: (1) big 0123456789abcdefg", timeout=30)
        wait_for(lambda: self.desktop.paste(timeout=60) == text, timeout=60,
                 what="the whole text back")


class HostileOwnerTest(DesktopTestCase):
    start_program = False

    def stashpad_boxes(self):
        """The program's visible windows titled just "Stashpad"."""
        return set(self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.app.process.pid),
             "--name", "^Stashpad$"], check=False).stdout.decode().split())

    def test_a_trickling_owner_at_start_up_does_not_hold_the_window_back(self):
        # 16 bytes every 1.5 s, without end: each chunk is progress.
        self.desktop.start_owner(b"drip" * 4, extra=["--incr", "16", "--pause", "1500",
                                                     "--endless"])
        self.app = self.start(wait=False)
        self.app.window = self.app.find_window("^Stashpad: ", timeout=10)
        self.app.activate()
        self.copy_and_wait(b"after the drip", "Stashpad: (1) after the drip")

    def test_a_copy_beyond_the_byte_limit_is_refused_in_words(self):
        with open(self.desktop.profile_path, "a") as profile:
            profile.write("[Options]\nMaxTransferBytes=1048576\n")
        self.app = self.start()
        self.copy_and_wait(b"small", "Stashpad: (1) small")
        before = self.stashpad_boxes()
        self.desktop.copy(b"large " + b"x" * (2 << 20))
        # Without a notification service the words come in a box.
        wait_for(lambda: self.stashpad_boxes() - before, what="the refusal box")
        self.assertEqual(self.app.title(), "Stashpad: (1) small")
        self.app.activate()
        self.copy_and_wait(b"after", "Stashpad: (1) after")


if __name__ == "__main__":
    unittest.main()
