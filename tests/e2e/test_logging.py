# SPDX-License-Identifier: GPL-3.0-or-later
"""The logging categories: silent unless QT_LOGGING_RULES turns them on, and
then telling what happened by sizes and numbers, never by a clip's text."""

import subprocess
import unittest

from harness import STASHPAD, DesktopTestCase, wait_for

# A text a user would not want in a log sent with a fault report.
SECRET = b"hunter2-pw"


class LoggingTest(DesktopTestCase):
    start_program = False

    def environment(self, rules=None):
        env = dict(self.desktop.env)
        env.pop("QT_LOGGING_RULES", None)
        if rules is not None:
            env["QT_LOGGING_RULES"] = rules
        return env

    def use(self, app):
        """A copy taken, a clip chosen (a publish) and a command line request."""
        app.window = app.find_window("^Stashpad: ")
        app.activate()
        self.app = app
        self.copy_and_wait(SECRET, "Stashpad: (1) " + SECRET.decode())
        app.key("ctrl+2")
        app.wait_title("Stashpad: (2) (empty)")
        result = subprocess.run([STASHPAD, "get", "1"], env=app.desktop.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (0, SECRET))

    def log_text(self, app):
        app.log.seek(0)
        return app.log.read()

    def test_debug_lines_tell_sizes_and_never_the_text(self):
        app = self.start(wait=False, env=self.environment("stashpad.*.debug=true"))
        self.use(app)
        expected = [b"stashpad.capture: took %d bytes from window 0x" % len(SECRET),
                    b"stashpad.publish: published ",
                    b"stashpad.commands: request of ",
                    b"stashpad.commands: reply: status 0, %d bytes" % len(SECRET)]
        wait_for(lambda: all(line in self.log_text(app) for line in expected), 20,
                 what=f"the debug lines {expected} (log: {self.log_text(app)!r})")
        self.assertNotIn(SECRET, self.log_text(app))

    def test_the_categories_are_off_by_default(self):
        app = self.start(wait=False, env=self.environment())
        self.use(app)
        self.assertNotIn(b"stashpad.", self.log_text(app))


if __name__ == "__main__":
    unittest.main()
