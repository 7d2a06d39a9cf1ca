# SPDX-License-Identifier: GPL-3.0-or-later
"""The icon in the system tray (trayer, an XEmbed tray): it comes with the
tray, also late, and back after the tray restarts; its clicks and its menu;
closing to the tray and starting hidden; and the program as before without
a tray."""

import subprocess
import time
import unittest

from harness import STASHPAD, DesktopTestCase, Stashpad, stays_false, wait_for


# How long a start with --hidden waits for a tray before it shows the window.
TRAY_WAIT = 10.0


class TrayTest(DesktopTestCase):
    start_program = False

    def start(self, args=(), **kwargs):
        """Stashpad, with its main window found among the windows it has (the
        tray's icon is one of them too)."""
        app = Stashpad(self.desktop, wait=False, args=args, **kwargs)
        self.addCleanup(app.kill)
        app.window = wait_for(lambda: self.main_window(app), 30, what="the main window")
        return app

    def main_window(self, app, visible=False):
        if app.process.poll() is not None:
            app.log.seek(0)
            raise AssertionError(f"stashpad ended with {app.process.returncode}: "
                                 f"{app.log.read().decode(errors='replace')}")
        found = self.desktop.run(["xdotool", "search", "--all", *(["--onlyvisible"] * visible),
                                  "--pid", str(app.process.pid), "--name", "^Stashpad: "],
                                 check=False).stdout.split()
        return found[-1].decode() if found else None

    def shown(self, app):
        return self.main_window(app, visible=True) == app.window

    def icon(self, app):
        """The icon's window in the tray, once it is there."""
        icons = wait_for(lambda: self.desktop.tray_icons(app.process.pid), 30,
                         what="the icon in the tray")
        self.assertEqual(len(icons), 1, "one icon in the tray")
        return str(icons[0])

    def click(self, window, button, at=(6, 6)):
        """Clicks the icon; two clicks in a row go to places far enough apart
        that they never make a double-click."""
        self.desktop.run(["xdotool", "mousemove", "--window", window, *map(str, at), "click",
                          str(button)])

    def choose_from_menu(self, app, icon, downs):
        """Opens the icon's menu and chooses its `downs`-th item with the keys."""
        self.click(icon, 3)
        wait_for(app.popup_menu, what="the tray's menu")
        # The pointer away from the menu, so that only the keys choose.
        self.desktop.run(["xdotool", "mousemove", "640", "600"])
        self.desktop.key(*(["Down"] * downs), "Return")
        wait_for(lambda: not app.popup_menu(), what="the menu to close")

    def cli(self, *words):
        result = subprocess.run([STASHPAD, *words], env=self.desktop.env, capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def status(self):
        return dict(line.split(": ", 1) for line in self.cli("status").splitlines())

    def test_clicks_and_the_menu_toggle_the_window_pick_and_switch_clips_and_modes(self):
        self.desktop.start_tray()
        self.app = self.start()
        icon = self.icon(self.app)
        self.copy_and_wait(b"older", "Stashpad: (1) older")
        self.copy_and_wait(b"newer", "Stashpad: (1) newer")

        self.app.activate()
        self.click(icon, 1)
        wait_for(lambda: not self.shown(self.app), what="the window hidden")
        self.click(icon, 1, at=(16, 16))
        wait_for(lambda: self.shown(self.app), what="the window back")

        self.choose_from_menu(self.app, icon, 2)  # the second clip
        self.app.wait_title("Stashpad: (2) older")
        wait_for(lambda: self.desktop.paste() == b"older", what="the clip published")

        clips = int(self.status()["clips"])
        self.choose_from_menu(self.app, icon, clips + 2)  # Fixed, after the clips and Sliding
        wait_for(lambda: self.status()["mode"] == "fixed", what="Fixed mode")
        self.choose_from_menu(self.app, icon, clips + 5)  # Pause capture
        wait_for(lambda: self.status()["paused"] == "yes", what="capture paused")

        self.click(icon, 2)
        wait_for(lambda: self.desktop.run(["xdotool", "search", "--onlyvisible", "--name",
                                           "^Stashpad list$"], check=False).stdout.strip(),
                 what="the clip list at the pointer")

    def test_a_tray_that_starts_late_or_again_gets_the_icon(self):
        self.app = self.start()
        self.copy_and_wait(b"before the tray", "Stashpad: (1) before the tray")
        self.assertEqual(self.desktop.tray_icons(self.app.process.pid), [])
        for _ in range(2):
            self.desktop.start_tray()
            self.icon(self.app)
            self.desktop.stop_tray()
        self.assertIsNone(self.app.process.poll())
        self.copy_and_wait(b"after the tray", "Stashpad: (1) after the tray")

    def test_without_a_tray_the_window_shows_even_when_asked_to_start_hidden(self):
        started = time.monotonic()
        self.app = self.start(args=["--hidden"])
        wait_for(lambda: self.shown(self.app), TRAY_WAIT + 30, what="the window shown")
        self.assertGreaterEqual(time.monotonic() - started, TRAY_WAIT - 0.5,
                                "shown only once a tray had time to come")
        self.copy_and_wait(b"no tray here", "Stashpad: (1) no tray here")
        self.assertEqual(self.desktop.tray_icons(self.app.process.pid), [])
        self.app.log.seek(0)
        self.assertEqual(self.app.log.read(), b"", "nothing said on standard error")

    def test_started_hidden_with_a_tray_the_icon_brings_the_window(self):
        self.desktop.start_tray()
        self.app = self.start(args=["--hidden"])
        icon = self.icon(self.app)
        self.assertFalse(self.shown(self.app), "the window stays unmapped")
        self.click(icon, 1)
        wait_for(lambda: self.shown(self.app), what="the window shown by the icon")

    def test_started_hidden_the_window_waits_for_a_tray_that_comes_late(self):
        started = time.monotonic()
        self.app = self.start(args=["--hidden"])
        # At login the tray often starts a moment after the programs: this
        # pause is the tray's lateness, not a wait for the program.
        time.sleep(0.7)
        self.desktop.start_tray()
        self.icon(self.app)
        self.assertFalse(self.shown(self.app), "the window stays unmapped")
        # Never shown, also when the wait for a tray would have ended.
        self.assertTrue(stays_false(lambda: self.shown(self.app),
                                    started + TRAY_WAIT + 2 - time.monotonic()),
                        "the window stays unmapped")
        self.assertIsNone(self.app.process.poll(), "still running")

    def test_the_middle_click_in_a_top_panel_opens_the_list_below_the_panel(self):
        self.desktop.start_tray(top_panel=True)
        panel_bottom = self.desktop.work_area()[1]
        self.app = self.start(args=["--hidden"])
        icon = self.icon(self.app)
        self.click(icon, 2)
        listed = wait_for(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Stashpad list$"],
            check=False).stdout.split(), what="the clip list")[-1].decode()
        # Its frame, title bar and all, below the panel, and still at the pointer.
        wait_for(lambda: panel_bottom <= (self.desktop.frame_origin(listed) or (0, -1))[1]
                 < panel_bottom + 40, what=f"the list below the panel's {panel_bottom} px")
        self.assertFalse(self.shown(self.app), "the main window stays hidden")

    def test_closing_to_the_tray_keeps_capturing_and_quit_saves(self):
        with open(self.desktop.profile_path, "a") as profile:
            profile.write("[Options]\nCloseToTray=true\n")
        self.desktop.start_tray()
        self.app = self.start()
        self.icon(self.app)
        self.app.activate()
        self.app.key("alt+F4")
        wait_for(lambda: not self.shown(self.app), what="the window hidden")
        self.assertIsNone(self.app.process.poll(), "still running")
        self.desktop.copy(b"while hidden")
        wait_for(lambda: "* (1) while hidden" in self.cli("list"), what="the copy captured")
        self.cli("quit")
        self.assertEqual(self.app.process.wait(timeout=30), 0)
        with open(self.desktop.clip_file, "rb") as clips:
            self.assertIn(b"while hidden", clips.read())


if __name__ == "__main__":
    unittest.main()
