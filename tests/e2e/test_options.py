# SPDX-License-Identifier: GPL-3.0-or-later
"""The user profile's options as a start reads them."""

import ctypes
import os
import struct
import unittest

from harness import DesktopTestCase

IN_CLOSE_WRITE = 0x08
IN_CLOSE_NOWRITE = 0x10
IN_OPEN = 0x20


class FileOpens:
    """The opens of the files in one folder from now on, as inotify tells
    them. Each open is followed by its close, so that no two events in a row
    are alike and none is merged with the one before."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.opens = {}
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE
        if self.libc.inotify_add_watch(self.fd, os.fsencode(folder), mask) < 0:
            os.close(self.fd)
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def opened(self, name):
        """How often `name` was opened so far."""
        data = b""
        try:
            while True:
                data += os.read(self.fd, 65536)
        except BlockingIOError:
            pass
        offset = 0
        while offset < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, offset)
            event_name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
            if mask & IN_OPEN:
                self.opens[event_name] = self.opens.get(event_name, 0) + 1
            offset += 16 + length
        return self.opens.get(os.fsencode(name), 0)

    def close(self):
        os.close(self.fd)


class StartOptionsTest(DesktopTestCase):
    start_program = False

    def test_a_start_reads_the_profile_once(self):
        profile = self.desktop.profile_path
        with open(profile, "a") as options:
            options.write("[Options]\nMaxTransferBytes=1000\nCloseToTray=true\n"
                          "[History]\nMaxEntries=5\n")
        opens = FileOpens(os.path.dirname(profile))
        self.addCleanup(opens.close)
        self.start()  # the window shows once the tray and the shortcuts are set up
        self.assertEqual(opens.opened("stashpad.conf"), 1)


if __name__ == "__main__":
    unittest.main()
