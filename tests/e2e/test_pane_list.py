# SPDX-License-Identifier: GPL-3.0-or-later
"""The pane's edit mode, local clipboard, popup menu and double-clicks, the
mouse chord and the clip list window, driven with the mouse and keys."""

import subprocess
import unittest

from harness import DesktopTestCase, stays_false, wait_for

POPUP_DELAY = 0.8  # longer than the double-click time, after which the menu opens


class PaneAndListTest(DesktopTestCase):
    def setUp(self):
        super().setUp()
        for text in (b"third", b"second", b"first clip"):
            self.copy_and_wait(text, f"Stashpad: (1) {text.decode()}")

    def mouse(self, *args):
        self.desktop.run(["xdotool", *args])

    def over_pane(self, x=60, y=80):
        self.mouse("mousemove", "--window", self.app.window, str(x), str(y))

    def popup_choose(self, downs):
        """Right-clicks the pane, waits for the menu and picks an item."""
        self.over_pane()
        self.mouse("click", "3")
        wait_for(self.app.popup_menu, what="the popup menu")
        self.app.key(*(["Down"] * downs), "Return")
        wait_for(lambda: not self.app.popup_menu(), what="the popup menu to close")

    def other_window(self):
        """A window of another program, to take the focus."""
        other = subprocess.Popen(["xmessage", "-geometry", "+700+600", "-title",
                                  "elsewhere", "another program"],
                                 env=self.desktop.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(other.kill)
        found = wait_for(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^elsewhere$"],
            check=False).stdout.split(), what="the other window")
        return found[-1].decode()

    def test_edit_mode_writes_the_typed_text_back_and_publishes_it(self):
        self.popup_choose(1)  # Edit
        self.app.key("ctrl+End")
        self.desktop.run(["xdotool", "type", "--delay", "20", " more"])
        self.popup_choose(1)  # Edit again: leave edit mode
        self.app.wait_title("Stashpad: (1) first clip more")
        wait_for(lambda: self.desktop.paste() == b"first clip more", what="the edit published")

    def test_local_cut_in_read_only_mode_reaches_the_clip_when_the_focus_leaves(self):
        self.app.key("ctrl+Home", "shift+End")
        self.app.key("shift+Delete")  # Local Cut of the selected line
        self.assertEqual(self.desktop.paste(), b"first clip", "nothing published yet")
        other = self.other_window()
        self.app.activate(other)
        self.app.wait_title("Stashpad: (1) (empty)")
        wait_for(lambda: self.desktop.paste() == b"", what="the shortened clip published")

    def test_a_right_double_click_cancels_the_popup_and_steps_back(self):
        self.over_pane()
        self.mouse("click", "--repeat", "2", "--delay", "60", "3")
        self.app.wait_title("Stashpad: (5) (empty)")
        self.assertTrue(stays_false(self.app.popup_menu, POPUP_DELAY), "no popup menu")
        self.app.key("ctrl+1")  # no menu took the keys
        self.app.wait_title("Stashpad: (1) first clip")

    def test_a_left_double_click_steps_forward(self):
        self.over_pane()
        self.mouse("click", "--repeat", "2", "--delay", "60", "1")
        self.app.wait_title("Stashpad: (2) second")
        self.assertEqual(self.desktop.paste(), b"second")

    def list_window(self):
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "^Stashpad list$"], check=False).stdout.split()
        return found[-1].decode() if found else None

    def test_the_chord_opens_the_list_once(self):
        # Left is button 1, right is button 3; every order of presses and
        # releases, over the read-only view and over the edit control.
        orders = [("1", "3", "1", "3"), ("1", "3", "3", "1"),
                  ("3", "1", "1", "3"), ("3", "1", "3", "1")]
        other = self.other_window()
        for edit_mode in (False, True):
            for first, second, release, last in orders:
                with self.subTest(edit_mode=edit_mode, order=(first, second, release, last)):
                    # Another program's focus closes the list and ends edit mode.
                    self.app.activate(other)
                    wait_for(lambda: self.list_window() is None, what="no clip list")
                    self.app.activate()
                    if edit_mode:
                        self.app.key("shift+F10", "Down", "Return")  # Edit
                    self.over_pane()
                    self.mouse("mousedown", first, "mousedown", second, "mouseup", release)
                    self.assertTrue(stays_false(lambda: self.list_window() is not None, 0.3),
                                    "not before the last release")
                    self.mouse("mouseup", last)
                    wait_for(self.list_window, what="the clip list")
                    self.assertTrue(stays_false(lambda: len(self.desktop.run(
                        ["xdotool", "search", "--onlyvisible", "--name", "^Stashpad list$"],
                        check=False).stdout.split()) > 1, POPUP_DELAY), "one list")

    def test_the_list_switches_on_enter_and_closes_when_the_focus_leaves(self):
        self.app.key("ctrl+l")
        listed = wait_for(self.list_window, what="the clip list")
        self.app.activate(listed)
        self.app.key("Down", "Down", "Return")
        self.app.wait_title("Stashpad: (3) third")
        self.assertEqual(self.desktop.paste(), b"third")
        wait_for(lambda: self.list_window() is None, what="the list to close")

        self.app.activate()
        self.app.key("ctrl+l")
        listed = wait_for(self.list_window, what="the clip list again")
        opened = self.geometry(listed)
        self.mouse("windowmove", listed, "300", "200")
        moved = wait_for(lambda: self.geometry(listed) != opened and self.geometry(listed),
                         what="the list moved")
        self.app.activate(self.other_window())
        wait_for(lambda: self.list_window() is None, what="the list to close on focus loss")
        self.app.wait_title("Stashpad: (3) third")

        self.app.activate()
        self.app.key("ctrl+l")
        listed = wait_for(self.list_window, what="the clip list once more")
        wait_for(lambda: self.geometry(listed) == moved,
                 what=f"the list where it was: {moved}, not {self.geometry(listed)}")

    def geometry(self, window):
        out = self.desktop.run(["xdotool", "getwindowgeometry", window]).stdout.decode()
        return [line.strip() for line in out.splitlines()[1:]]


if __name__ == "__main__":
    unittest.main()
