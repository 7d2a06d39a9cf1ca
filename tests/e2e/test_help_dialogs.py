# SPDX-License-Identifier: GPL-3.0-or-later
"""The help window next to the program's dialogs: usable while the name and
save-location dialogs run, F1 in the settings and the history, closed with
Esc, its topics followed from the keyboard, its place beside the main window,
and the dialogs' frames."""

import os
import unittest

from harness import DesktopTestCase, wait_for

# Bits of the Motif window manager hints (_MOTIF_WM_HINTS) that a dialog
# border asks for: moving and closing; a border, a title bar, a system menu.
MWM_FUNC_MOVE, MWM_FUNC_CLOSE = 0x4, 0x20
MWM_DECOR_BORDER, MWM_DECOR_TITLE, MWM_DECOR_MENU = 0x2, 0x8, 0x10


class HelpWithDialogsTest(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.copy_and_wait(b"first text", "Stashpad: (1) first text")

    # What the desktop shows.
    def xprop(self, window, name):
        return self.desktop.run(["xprop", "-id", window, name], check=False).stdout.decode()

    def help_window(self):
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "^Stashpad 3.3 Help$"], check=False).stdout.split()
        return found[-1].decode() if found else None

    def help_panel(self):
        window = self.help_window()
        role = self.xprop(window, "WM_WINDOW_ROLE") if window else ""
        return role.split('"')[1] if '"' in role else None

    def wait_panel(self, panel):
        wait_for(lambda: self.help_panel() == f"help-panel-{panel}",
                 what=f"panel {panel} (now {self.help_panel()})")
        return self.help_window()

    def profile(self):
        try:
            with open(self.desktop.profile_path) as profile:
                return profile.read()
        except FileNotFoundError:
            return ""

    def active_window(self):
        return self.desktop.run(["xdotool", "getactivewindow"], check=False).stdout.strip().decode()

    def frame(self, window):
        """The window's frame on the screen: left, top, right, bottom."""
        out = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", window]).stdout.decode()
        g = dict(line.split("=") for line in out.split())
        extents = self.xprop(window, "_NET_FRAME_EXTENTS").split("=")[-1].split(",")
        left, right, top, bottom = (int(e) for e in extents)
        x, y = int(g["X"]), int(g["Y"])
        return (x - left, y - top, x + int(g["WIDTH"]) + right, y + int(g["HEIGHT"]) + bottom)

    # The dialogs.
    def open_name_dialog(self):
        self.app.key("alt+s", "Return")  # Services > Set Name...
        return self.app.find_window("^Stashpad$")

    def open_location_dialog(self):
        self.app.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        self.app.key("Down", "Down", "Down", "Return")  # Set location...
        return self.app.find_window("^Stashpad$")

    def type(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "20", text])

    def use_help_from(self, dialog, panel):
        """F1 in the dialog; then a click and the wheel in the help window,
        and Esc there, after which the dialog has the focus again."""
        self.app.key("F1")
        help_window = self.wait_panel(panel)
        mouse = ["xdotool", "mousemove", "--window", help_window, "60", "12"]
        self.desktop.run(mouse + ["click", "1"])
        wait_for(lambda: self.active_window() == help_window, what="the help window's focus")
        self.desktop.run(["xdotool", "click", "--repeat", "3", "5", "click", "4"])
        self.app.key("Escape")
        wait_for(lambda: self.help_window() is None, what="Esc to close the help window")
        wait_for(lambda: self.active_window() == dialog, what="the dialog's focus")

    def test_after_help_the_name_dialog_takes_exactly_what_is_typed(self):
        dialog = self.open_name_dialog()
        self.use_help_from(dialog, 71)
        self.type("typed name")  # in place of the label the entry started with
        self.app.key("Return")  # OK
        self.app.wait_title("Stashpad: (1) typed name")

    def test_after_help_the_location_dialog_takes_exactly_what_is_typed(self):
        path = os.path.join(self.desktop.home, "elsewhere")
        os.makedirs(path)
        dialog = self.open_location_dialog()
        self.use_help_from(dialog, 77)
        self.type(path)
        self.app.key("Return")  # OK: an existing directory, no question
        wait_for(lambda: f"Directory={path}\n" in self.profile(), what="the typed directory stored")

    def test_f1_in_the_settings_opens_their_panel(self):
        self.app.key("alt+o", "Return")  # Options > Settings...
        dialog = self.app.find_window("^Stashpad Settings$")
        wait_for(lambda: self.active_window() == dialog, what="the settings' focus")
        self.use_help_from(dialog, 141)  # F1 in the first key field
        self.app.key("Escape")
        wait_for(lambda: self.active_window() == self.app.window, what="Esc to close the settings")

    def test_f1_in_the_history_opens_its_panel(self):
        self.app.key("ctrl+h")
        history = self.app.find_window("^Stashpad History$")
        wait_for(lambda: self.active_window() == history, what="the history window's focus")
        self.app.key("F1")  # in the filter field
        help_window = self.wait_panel(142)
        wait_for(lambda: self.active_window() == help_window, what="the help window's focus")
        self.app.key("Escape")
        wait_for(lambda: self.help_window() is None, what="Esc to close the help window")
        wait_for(lambda: self.active_window() == history, what="the history window's focus again")

    def test_the_dialogs_have_a_dialog_border_and_keep_their_places(self):
        main = self.frame(self.app.window)
        for open_dialog in (self.open_name_dialog, self.open_location_dialog):
            with self.subTest(open_dialog.__name__):
                dialog = open_dialog()
                try:
                    self.check_dialog_frame(dialog, main)
                finally:
                    self.app.key("Escape")
                    wait_for(lambda: self.active_window() == self.app.window,
                             what="the main window's focus")

    def check_dialog_frame(self, dialog, main):
        """Title bar, system menu and a border that does not size; no
        minimise or maximise; centred over the main window as before."""
        def hints():
            values = self.xprop(dialog, "_MOTIF_WM_HINTS").split("=")[-1].split(",")
            return tuple(int(h, 16) for h in values[:3])
        # Qt may map the dialog before it gives its final hints.
        try:
            wait_for(lambda: hints()[1] == MWM_FUNC_MOVE | MWM_FUNC_CLOSE, timeout=5)
        except AssertionError:
            pass  # the assertions below tell what it has
        flags, functions, decorations = hints()
        self.assertEqual(flags & 0x3, 0x3, "functions and decorations are given")
        self.assertEqual(functions, MWM_FUNC_MOVE | MWM_FUNC_CLOSE)
        self.assertEqual(decorations, MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU)
        actions = self.xprop(dialog, "_NET_WM_ALLOWED_ACTIONS")
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE", actions)
        self.assertNotIn("_NET_WM_ACTION_RESIZE", actions)
        frame = self.frame(dialog)
        self.assertLessEqual(abs((frame[0] + frame[2]) - (main[0] + main[2])), 4,
                             "centred over the main window, as before")
        self.assertTrue(main[1] < frame[1] and frame[3] < main[3])

    def test_the_help_window_opens_beside_the_main_window(self):
        self.app.key("F1")  # in the pane: General Help
        help_window = self.wait_panel(100)
        main, help_frame = self.frame(self.app.window), self.frame(help_window)
        beside = help_frame[0] >= main[2] or help_frame[2] <= main[0]
        self.assertTrue(beside, f"help {help_frame} beside main {main}")
        self.assertTrue(0 <= help_frame[0] and help_frame[2] <= 1280 and help_frame[3] <= 1024, help_frame)

    def test_the_general_topics_lead_to_their_panels(self):
        self.app.key("alt+h", "Return")  # Help > General Help
        help_window = self.wait_panel(100)
        wait_for(lambda: self.active_window() == help_window, what="the help window's focus")
        self.app.key("Tab", "Return")  # the first topic: the Stashpad window
        self.wait_panel(31)
        self.app.key("Escape")
        wait_for(lambda: self.help_window() is None, what="Esc to close the help window")


if __name__ == "__main__":
    unittest.main()
