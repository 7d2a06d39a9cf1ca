# SPDX-License-Identifier: GPL-3.0-or-later
"""A close signal always closes: SIGTERM, SIGHUP and `stashpad quit` end the
program within 2 s whatever dialog, box or menu is open, the way Cancel would
close it, with the clips saved as set. What the user must still read goes to
a notification, or, when none can be shown, into a box at the next start;
never into a box that holds the end."""

import os
import pwd
import re
import signal
import subprocess
import time
import unittest

from harness import (STASHPAD, Desktop, DesktopTestCase, Stashpad, read_file, read_line,
                     wait_for)

# The time a close signal has to end the program.
CLOSE_BOUND = 2.0
OTHERS_CAN_CHANGE = "can be changed by other users.  Choose a folder of your own."
CHANGED_BY_ANOTHER = "The clips were changed by another Stashpad; this one's were saved to "


class CloseSignalTestCase(DesktopTestCase):
    start_program = False

    def windows(self, app, pattern):
        """The app's visible windows whose name matches `pattern`, in case
        (xdotool's own match ignores it)."""
        found = set()
        for window in app.desktop.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(app.process.pid),
                 "--name", pattern], check=False).stdout.decode().split():
            name = app.desktop.run(["xdotool", "getwindowname", window], check=False)
            if re.search(pattern, name.stdout.decode(errors="replace").rstrip("\n")):
                found.add(window)
        return found

    def boxes(self, app):
        """The app's boxes and dialogs titled just "Stashpad"."""
        return self.windows(app, "^Stashpad$")

    def menu(self, app):
        """The app's open popup menu: a window of its own that the window
        manager does not manage, and no tooltip."""
        for window in self.windows(app, ""):
            tree = app.desktop.run(["xwininfo", "-children", "-id", window],
                                   check=False).stdout.decode(errors="replace")
            attributes = app.desktop.run(["xwininfo", "-id", window],
                                         check=False).stdout.decode(errors="replace")
            kind = app.desktop.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"],
                                   check=False).stdout.decode(errors="replace")
            parent = tree.split("Parent window id:", 1)[-1].split("\n", 1)[0]
            if ("(the root window)" in parent and "Override Redirect State: yes" in attributes
                    and "TOOLTIP" not in kind):
                return window
        return None

    def profile(self):
        return read_file(self.desktop.profile_path).decode(errors="replace")

    def kept_notices(self):
        """The [Notices] group's notices for the next start, one a line."""
        lines = self.profile().splitlines()
        if "[Notices]" not in lines:
            return []
        group = lines[lines.index("[Notices]") + 1:]
        for line in group:
            if line.startswith("["):
                break
            if line.startswith("Unread="):
                value = line[len("Unread="):]
                if len(value) > 1 and value[0] == value[-1] == '"':
                    value = value[1:-1]
                return [text for text in value.split("\\n") if text]
        return []

    def close_by(self, app, how, code=0):
        """Closes `app` by `how` ("TERM", "HUP" or "quit") and checks that it
        ends within the bound, with exit code `code`."""
        started = time.monotonic()
        if how == "quit":
            result = subprocess.run([STASHPAD, "quit"], env=app.desktop.env,
                                    capture_output=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
        else:
            app.process.send_signal(getattr(signal, "SIG" + how))
        try:
            ended = app.process.wait(timeout=max(0.1, CLOSE_BOUND - (time.monotonic() - started)))
        except subprocess.TimeoutExpired:
            self.fail(f"still running {CLOSE_BOUND} s after {how}")
        self.assertEqual(ended, code)

    def use_directory(self, folder):
        """Stores `folder` as the save folder; the rest of the profile stays."""
        lines = [line for line in self.profile().splitlines()
                 if not line.startswith("Directory=")]
        if "[Stashpad%20V3]" not in lines:
            lines[:0] = ["[Stashpad%20V3]", ""]
        lines.insert(lines.index("[Stashpad%20V3]") + 1, f"Directory={folder}")
        os.makedirs(os.path.dirname(self.desktop.profile_path), exist_ok=True)
        with open(self.desktop.profile_path, "w") as profile:
            profile.write("\n".join(lines) + "\n")

    def forget_the_profile(self):
        if os.path.exists(self.desktop.profile_path):
            os.remove(self.desktop.profile_path)

    def see_the_kept_notice(self, app):
        """The start shows what the last run kept in a box, and keeps it no
        longer."""
        wait_for(lambda: not self.kept_notices(), what="the notice no longer kept")
        wait_for(lambda: self.boxes(app), what="the kept notice in a box")


class DialogsTest(CloseSignalTestCase):
    """Each dialog, box and menu of the program, opened as the user opens it."""

    def open_list(self, app):
        app.key("ctrl+l")
        return lambda: self.windows(app, "^Stashpad list$")

    def type_into(self, app, dialog, text):
        app.activate(dialog)
        self.desktop.run(["xdotool", "type", "--delay", "10", text])

    def open_name_dialog(self, app):
        """The name dialog with a name typed that Cancel does not take."""
        app.key("alt+s", "Return")  # Services > Set Name...
        dialog = wait_for(lambda: self.boxes(app), what="the name dialog").pop()
        self.type_into(app, dialog, "not taken")
        return lambda: self.boxes(app)

    def open_location_dialog(self, app):
        app.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        app.key("Down", "Down", "Down", "Return")  # Set location...
        return lambda: self.boxes(app)

    def open_location_dialog_with_a_folder(self, app):
        """The location dialog with another folder typed, which Cancel does
        not take: the clips are saved where they were."""
        dialog = wait_for(self.open_location_dialog(app), what="the location dialog").pop()
        self.type_into(app, dialog, self.elsewhere)
        return lambda: self.boxes(app)

    def open_location_question(self, app):
        """The location dialog and, over it, its question about a folder
        that does not exist: two loops, one inside the other."""
        dialog = wait_for(self.open_location_dialog(app), what="the location dialog").pop()
        before = self.boxes(app)
        self.type_into(app, dialog, os.path.join(self.desktop.home, "no such folder"))
        app.key("Return")
        return lambda: self.boxes(app) - before

    def open_save_as_file(self, app):
        app.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        app.key("Down", "Down", "Down", "Down", "Return")  # Save as file...
        return lambda: self.windows(app, "^Stashpad: Save current clipboard$")

    def open_popup_menu(self, app):
        self.desktop.run(["xdotool", "mousemove", "--window", app.window, "60", "80",
                          "click", "3"])
        return lambda: self.menu(app)

    def open_settings(self, app):
        app.key("alt+o", "Return")  # Options > Settings...
        return lambda: self.windows(app, "^Stashpad Settings$")

    def open_history(self, app):
        app.key("ctrl+h")
        return lambda: self.windows(app, "^Stashpad History$")

    def open_help(self, app):
        app.key("F1")
        return lambda: self.windows(app, "^Stashpad 3.3 Help$")

    def open_program_information(self, app):
        app.key("alt+h", "Up", "Return")  # Help > Program Information
        return lambda: self.boxes(app)

    CASES = (
        ("the clip list", open_list, "TERM"),
        ("the name dialog", open_name_dialog, "TERM"),
        ("the location dialog", open_location_dialog_with_a_folder, "TERM"),
        ("the location dialog's question", open_location_question, "HUP"),
        ("the file dialog of Save as file", open_save_as_file, "TERM"),
        ("the pane's popup menu", open_popup_menu, "TERM"),
        ("the settings dialog", open_settings, "quit"),
        ("the history window", open_history, "TERM"),
        ("the help window", open_help, "TERM"),
        ("a message box", open_program_information, "TERM"),
    )

    def test_each_dialog_box_and_menu_ends_within_the_bound_and_the_clips_are_saved(self):
        self.elsewhere = os.path.join(self.desktop.home, "elsewhere")
        os.makedirs(self.elsewhere)
        for number, (name, open_it, how) in enumerate(self.CASES):
            with self.subTest(name, by=how):
                app = self.start()
                text = f"kept {number}".encode()
                self.desktop.copy(text)
                app.wait_title("Stashpad: (1) " + text.decode())
                app.activate()
                try:
                    wait_for(open_it(self, app), what=f"{name} to open")
                    self.close_by(app, how)
                finally:
                    app.kill()  # the next case starts afresh
                self.assertIn(text, read_file(self.desktop.clip_file))
                self.assertNotIn(b"not taken", read_file(self.desktop.clip_file))
                self.assertIn(f"Directory={self.desktop.save_directory}\n", self.profile())
                self.assertEqual(os.listdir(self.elsewhere), [])
                self.assertEqual(self.kept_notices(), [], "nothing to tell")

    def test_the_tray_menu(self):
        self.desktop.start_tray()
        app = Stashpad(self.desktop, wait=False)
        self.addCleanup(app.kill)
        app.window = wait_for(lambda: self.windows(app, "^Stashpad: "), 30,
                              what="the main window").pop()
        icon = wait_for(lambda: self.desktop.tray_icons(app.process.pid), 30,
                        what="the icon in the tray")[0]
        self.desktop.copy(b"kept tray")
        app.wait_title("Stashpad: (1) kept tray")
        self.desktop.run(["xdotool", "mousemove", "--window", str(icon), "6", "6", "click", "3"])
        wait_for(lambda: self.menu(app), what="the tray's menu")
        self.close_by(app, "TERM")
        self.assertIn(b"kept tray", read_file(self.desktop.clip_file))


class StartTest(CloseSignalTestCase):
    """The boxes a start may ask before the window runs."""

    def first_start(self):
        os.remove(self.desktop.profile_path)  # no folder chosen yet: the dialog asks

    def after_a_kill(self):
        app = self.start()
        self.desktop.copy(b"kept at start")
        app.wait_title("Stashpad: (1) kept at start")
        record = os.path.join(self.desktop.save_directory, f"recovery.{self.desktop.display}")
        wait_for(lambda: any(b"kept at start" in read_file(record + ".sqlite" + end)
                             for end in ("", "-wal")), what="the recovery record")
        app.kill()

    CASES = (
        ("the first start's location dialog", first_start, "TERM"),
        ("the recovery question", after_a_kill, "HUP"),
    )

    def test_a_close_signal_while_the_start_asks(self):
        for name, before, how in self.CASES:
            with self.subTest(name, by=how):
                self.desktop.copy(b"kept at start")
                before(self)
                app = self.start(wait=False)
                try:
                    wait_for(lambda: self.boxes(app), what=name)
                    self.close_by(app, how)
                finally:
                    app.kill()
                self.assertIn(b"kept at start", read_file(self.desktop.clip_file))


    def test_an_unanswered_recovery_question_is_asked_again(self):
        # The close answers the question neither way: the killed run's clips
        # stay in their record, and the next start offers them again.
        self.desktop.copy(b"kept at start")
        self.after_a_kill()
        app = self.start(wait=False)
        try:
            wait_for(lambda: self.boxes(app), what="the recovery question")
            self.close_by(app, "TERM")
        finally:
            app.kill()
        again = self.start(wait=False)
        try:
            wait_for(lambda: self.boxes(again), what="the question asked again")
        finally:
            again.kill()

class NoticesTest(CloseSignalTestCase):
    """The two boxes that held the end: a save folder that other users can
    change, and a clip file another instance on a shared home has saved."""

    def use_folder_of_others(self):
        """A sticky folder open to every user (1777), as /tmp is, which is
        another user's: its owner, or anyone there, could plant files."""
        folder = "/tmp"
        if os.geteuid() == 0:
            folder = os.path.join(self.desktop.home, "everyone")
            os.makedirs(folder, exist_ok=True)
            nobody = pwd.getpwnam("nobody")
            os.chown(folder, nobody.pw_uid, nobody.pw_gid)
            os.chmod(folder, 0o1777)
        self.use_directory(folder)
        return folder

    def test_a_folder_others_can_change(self):
        for service in (False, True):
            with self.subTest(notification_service=service):
                self.forget_the_profile()
                folder = self.use_folder_of_others()
                server = self.start_notification_service() if service else None
                app = self.start(wait=False)
                if server:
                    fields = read_line(server.stdout).split("\t")
                    self.assertEqual(fields[4], f"{folder} {OTHERS_CAN_CHANGE}")
                    app.window = app.find_window("^Stashpad: ")
                else:
                    box = wait_for(lambda: self.boxes(app), what="the box at start").pop()
                    app.window = wait_for(lambda: self.windows(app, "^Stashpad: "),
                                          what="the main window").pop()
                    app.activate(box)  # the user has not read it yet
                self.close_by(app, "TERM", code=1)  # the refused save ends as a failure
                if server:
                    self.assertEqual(self.kept_notices(), [])
                    continue
                self.assertEqual(self.kept_notices(), [f"{folder} {OTHERS_CAN_CHANGE}"])
                # The user chose a folder of their own meanwhile. The next
                # start asks first whether to restore the clips the refused
                # save did not keep; then it shows the kept notice.
                self.use_directory(self.desktop.save_directory)
                again = self.start(wait=False)
                question = wait_for(lambda: self.boxes(again), what="the recovery question").pop()
                self.assertTrue(self.kept_notices(), "still kept while the question is open")
                again.activate(question)
                again.key("alt+n")
                self.see_the_kept_notice(again)
                # Still unread when that run closes: kept once more.
                self.close_by(again, "TERM")
                self.assertEqual(self.kept_notices(), [f"{folder} {OTHERS_CAN_CHANGE}"])

    def test_a_shared_home(self):
        for service in (False, True):
            with self.subTest(notification_service=service):
                self.forget_the_profile()
                self.desktop.choose_save_directory()
                server = self.start_notification_service() if service else None
                self.shared_home(server)

    def shared_home(self, server):
        other = Desktop(share_home_with=self.desktop)
        self.addCleanup(other.close)
        aside = os.path.join(self.desktop.save_directory, f"Stashpad-{other.display}.INI")
        for path in (aside, self.desktop.clip_file):
            if os.path.exists(path):
                os.remove(path)
        first = self.start()
        second = Stashpad(other)
        self.addCleanup(second.kill)
        for desktop, app, text in ((self.desktop, first, b"from the first"),
                                   (other, second, b"from the second")):
            desktop.copy(text)
            app.wait_title("Stashpad: (1) " + text.decode())
        self.close_by(first, "TERM")
        self.assertIn(b"from the first", read_file(self.desktop.clip_file))

        # The second saves beside the clip file as it closes, and tells so.
        before = self.boxes(second)
        second.activate()
        second.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        second.key("Return")  # Now
        told = f"{CHANGED_BY_ANOTHER}{aside}."
        if server:
            fields = read_line(server.stdout).split("\t")
            self.assertEqual(fields[4], told)
        else:
            wait_for(lambda: self.boxes(second) - before, what="the box of the second")
        other.copy(b"later on the second")
        second.wait_title("Stashpad: (1) later on the second")
        self.close_by(second, "TERM")
        self.assertIn(b"later on the second", read_file(aside))
        self.assertNotIn(b"second", read_file(self.desktop.clip_file))
        if server:
            self.assertEqual(self.kept_notices(), [])
            return
        self.assertEqual(self.kept_notices(), [told])
        again = Stashpad(other, wait=False)
        self.addCleanup(again.kill)
        self.see_the_kept_notice(again)
        again.process.send_signal(signal.SIGTERM)
        self.assertEqual(again.process.wait(timeout=CLOSE_BOUND), 0)


if __name__ == "__main__":
    unittest.main()
