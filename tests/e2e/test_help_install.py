# SPDX-License-Identifier: GPL-3.0-or-later
"""Help on menu items, and the program as `cmake --install` puts it."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import DesktopTestCase, Stashpad, wait_for

BUILD_DIR = os.environ.get("STASHPAD_BUILD_DIR", "")


class HelpTest(DesktopTestCase):
    def help_panel(self):
        """The panel the help window shows, or None while it is not open."""
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "^Stashpad 3.3 Help$"], check=False).stdout.split()
        if not found:
            return None
        role = self.desktop.run(["xprop", "-id", found[-1], "WM_WINDOW_ROLE"],
                                check=False).stdout.decode()
        return role.split('"')[1] if '"' in role else None

    def test_f1_on_a_menu_item_shows_its_panel(self):
        self.app.key("alt+c")          # Clipboards, with Clipboard 1 highlighted
        self.app.key("Down", "Down")   # Clipboard 3
        self.app.key("F1")
        wait_for(lambda: self.help_panel() == "help-panel-102", what="panel 102")

    def test_f1_on_set_name_and_on_set_location(self):
        self.app.key("alt+s")          # Services, with Set Name highlighted
        self.app.key("F1")
        wait_for(lambda: self.help_panel() == "help-panel-114", what="panel 114")
        self.app.activate()
        self.app.key("alt+s", "Up", "Right")  # Save Clipboards, with Now highlighted
        self.app.key("Down", "Down", "Down")  # Set location..., which has no panel
        self.app.key("F1")
        wait_for(lambda: self.help_panel() == "help-panel-100", what="panel 100")

    def test_f1_in_the_pane_shows_general_help(self):
        self.app.key("F1")
        wait_for(lambda: self.help_panel() == "help-panel-100", what="panel 100")


class MissingHelpTest(DesktopTestCase):
    start_program = False

    def test_without_a_help_library_the_program_says_so_and_works_on(self):
        place = tempfile.mkdtemp(prefix="stashpad-nohelp-")
        self.addCleanup(shutil.rmtree, place, True)
        binary = os.path.join(place, "stashpad")
        shutil.copy(os.environ.get("STASHPAD_BIN", "stashpad"), binary)
        self.desktop.env["XDG_DATA_DIRS"] = place
        app = Stashpad(self.desktop, wait=False, binary=binary)
        self.addCleanup(app.kill)
        box = app.find_window("^Stashpad$")
        app.activate(box)
        app.key("Return")
        app.window = app.find_window("^Stashpad: ")
        app.activate()
        self.desktop.copy(b"still works")
        app.wait_title("Stashpad: (1) still works")
        app.key("F1")
        # Once a key after F1 has had its effect, F1 has had its own: a help
        # window would exist by then.
        app.key("ctrl+2")
        app.wait_title("Stashpad: (2) (empty)")
        self.assertEqual(self.desktop.run(["xdotool", "search", "--name", "Help$"],
                                          check=False).stdout, b"", "no help window")


@unittest.skipUnless(BUILD_DIR, "needs the build directory")
class InstallTest(DesktopTestCase):
    start_program = False

    def test_the_installed_program_runs_and_finds_its_help(self):
        prefix = tempfile.mkdtemp(prefix="stashpad-prefix-")
        self.addCleanup(shutil.rmtree, prefix, True)
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True,
                       capture_output=True)
        for path in ("bin/stashpad", "bin/stashpad-crash-box", "share/stashpad/Stashpad.hlp",
                     "share/applications/stashpad.desktop",
                     "share/icons/hicolor/48x48/apps/stashpad.png",
                     "share/icons/hicolor/scalable/apps/stashpad.svg",
                     "share/stashpad/autostart/stashpad.desktop"):
            self.assertTrue(os.path.exists(os.path.join(prefix, path)), path)
        for entry in ("share/applications/stashpad.desktop",
                      "share/stashpad/autostart/stashpad.desktop"):
            result = self.desktop.run(["desktop-file-validate", os.path.join(prefix, entry)],
                                      check=False)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        app = Stashpad(self.desktop, binary=os.path.join(prefix, "bin/stashpad"))
        self.addCleanup(app.kill)
        self.app = app
        app.key("alt+h", "Return")     # Help > General Help
        wait_for(lambda: HelpTest.help_panel(self) == "help-panel-100", what="the help window")
        self.assertEqual(app.close(), 0)


if __name__ == "__main__":
    unittest.main()
