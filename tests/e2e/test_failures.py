"""Failures the user must see: a save that fails as the program closes is
told through the desktop's notification service, or in a box that the
program waits for before it ends."""

import os
import select
import shutil
import signal
import subprocess
import unittest

from harness import DesktopTestCase, start_group, stop_group, wait_for

NOTIFICATION_SERVER = os.environ.get("STASHPAD_NOTIFICATION_SERVER",
                                     "stashpad_notification_server")

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path={path}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
"""


def read_line(stream, timeout=20.0):
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().decode(errors="replace").rstrip("\n") if ready else ""


class FailedSaveTest(DesktopTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        # The clips live in a folder of the user's choosing, which then goes.
        self.clips = os.path.join(self.desktop.home, "clips")
        os.makedirs(self.clips)
        with open(self.desktop.profile_path, "w") as profile:
            profile.write(f"[Stashpad%20V3]\nDirectory={self.clips}\n")
        self.expected = (f"Could not save the clips to {self.clips}/Stashpad.INI: "
                         "No such file or directory")

    def start_bus(self):
        """A private session bus with the tests' notification service on it;
        returns the service, whose output lists what it was asked."""
        bus = os.path.join(self.desktop.home, "runtime", "bus")
        config = os.path.join(self.desktop.home, "bus.conf")
        with open(config, "w") as file:
            file.write(BUS_CONFIG.format(path=bus))
        daemon = start_group(["dbus-daemon", "--config-file=" + config, "--nofork",
                              "--print-address=1"], env=self.desktop.env,
                             stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        self.addCleanup(daemon.stdout.close)
        self.addCleanup(stop_group, daemon)
        address = read_line(daemon.stdout)
        self.assertTrue(address, "dbus-daemon did not start")
        self.desktop.env["DBUS_SESSION_BUS_ADDRESS"] = address
        server = start_group([NOTIFICATION_SERVER], env=self.desktop.env,
                             stdout=subprocess.PIPE)
        self.addCleanup(server.stdout.close)
        self.addCleanup(stop_group, server)
        self.assertEqual(read_line(server.stdout), "ready")
        return server

    def stashpad_windows(self):
        """The program's visible windows titled just "Stashpad"."""
        return set(self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.app.process.pid),
             "--name", "^Stashpad$"], check=False).stdout.decode().split())

    def wait_new_box(self, before):
        new = wait_for(lambda: self.stashpad_windows() - before, what="the failure box")
        return new.pop()

    def test_a_failed_save_on_closing_is_a_notification(self):
        server = self.start_bus()
        self.app = self.start()
        self.copy_and_wait(b"unsaved", "Stashpad: (1) unsaved")
        shutil.rmtree(self.clips)
        self.app.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.process.wait(timeout=30), 0)
        fields = read_line(server.stdout).split("\t")
        self.assertEqual(fields[0], "Stashpad")
        self.assertEqual(fields[4], self.expected)

    def test_without_a_service_the_program_waits_until_the_box_is_read(self):
        self.app = self.start()
        self.copy_and_wait(b"unsaved", "Stashpad: (1) unsaved")
        shutil.rmtree(self.clips)
        before = self.stashpad_windows()
        self.app.process.send_signal(signal.SIGTERM)
        box = self.wait_new_box(before)
        with self.assertRaises(subprocess.TimeoutExpired, msg="ended before the box was read"):
            self.app.process.wait(timeout=1)
        self.app.activate(box)
        self.app.key("Return")
        self.assertEqual(self.app.process.wait(timeout=30), 0)

    def test_a_failed_save_now_leaves_the_window_working(self):
        self.app = self.start()
        shutil.rmtree(self.clips)
        before = self.stashpad_windows()
        self.app.key("alt+s", "Up", "Right")  # Services > Save Clipboards
        self.app.key("Return")  # Now
        box = self.wait_new_box(before)
        # The box does not hold the window: a copy still arrives.
        self.copy_and_wait(b"after the failure", "Stashpad: (1) after the failure")
        self.app.activate(box)
        self.app.key("Return")
        wait_for(lambda: box not in self.stashpad_windows(), what="the box to close")


if __name__ == "__main__":
    unittest.main()
