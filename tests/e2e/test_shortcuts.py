# SPDX-License-Identifier: GPL-3.0-or-later
"""Desktop-wide shortcuts: keys that work while another program has the
focus, the clip list at the pointer, a key another program holds, and the
[Shortcuts] group of the profile."""

import os
import re
import subprocess
import sys
import unittest

from harness import DesktopTestCase, read_line, start_group, stop_group, wait_for


# Another program that holds a key chord on the root window, as a desktop's
# own shortcuts do: it grabs Ctrl+Alt+KEY (without lock keys), says "ready"
# or "taken", and holds the grab until its input ends.
KEY_HOLDER = r"""
import sys
sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-xlib
from Xlib import X, XK, display, error
d = display.Display()
code = d.keysym_to_keycode(XK.string_to_keysym(sys.argv[1]))
refused = error.CatchError(error.BadAccess)
d.screen().root.grab_key(code, X.ControlMask | X.Mod1Mask, False, X.GrabModeAsync,
                         X.GrabModeAsync, onerror=refused)
d.sync()
print("taken" if refused.get_error() else "ready", flush=True)
sys.stdin.read()
"""

# Whether a key chord ("ctrl+alt+1", "Escape") is free: another program tries
# to grab it, lets it go at once, and says "free" or "taken".
KEY_PROBE = r"""
import sys
sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-xlib
from Xlib import X, XK, display, error
masks = {"ctrl": X.ControlMask, "alt": X.Mod1Mask, "shift": X.ShiftMask, "super": X.Mod4Mask}
*modifiers, name = sys.argv[1].split("+")
mask = 0
for modifier in modifiers:
    mask |= masks[modifier]
d = display.Display()
root = d.screen().root
code = d.keysym_to_keycode(XK.string_to_keysym(name))
refused = error.CatchError(error.BadAccess)
root.grab_key(code, mask, False, X.GrabModeAsync, X.GrabModeAsync, onerror=refused)
d.sync()
if not refused.get_error():
    root.ungrab_key(code, mask)
    d.sync()
print("taken" if refused.get_error() else "free", flush=True)
"""

# A panel along the top of the screen, as a desktop's task bar: a dock window
# that reserves its height with _NET_WM_STRUT_PARTIAL. Says "ready" once the
# window manager has taken it out of the work area, and stays until its input
# ends.
TOP_PANEL = r"""
import sys
sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-xlib
from Xlib import X, Xatom, display
height = int(sys.argv[1])
d = display.Display()
root = d.screen().root
width = d.screen().width_in_pixels
panel = root.create_window(0, 0, width, height, 0, X.CopyFromParent, X.InputOutput,
                           X.CopyFromParent, background_pixel=d.screen().black_pixel)
atom = d.intern_atom
panel.change_property(atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                      [atom("_NET_WM_WINDOW_TYPE_DOCK")])
panel.change_property(atom("_NET_WM_STRUT"), Xatom.CARDINAL, 32, [0, 0, height, 0])
panel.change_property(atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                      [0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0])
panel.set_wm_name("top panel")
panel.map()
d.flush()
root.change_attributes(event_mask=X.PropertyChangeMask)
def work_area_top():
    area = root.get_full_property(atom("_NET_WORKAREA"), Xatom.CARDINAL)
    return area.value[1] if area else 0
while work_area_top() < height:
    d.next_event()
print("ready", flush=True)
sys.stdin.read()
"""


class ShortcutsTest(DesktopTestCase):
    start_program = False

    def start_with_clips(self, shortcuts=None):
        """Stashpad with the clips a to e in 1 to 5 and `shortcuts` in the
        profile, and another program's window with the focus; returns that
        window's id as the X server's input focus names it."""
        if shortcuts is not None:
            with open(self.desktop.profile_path, "a") as profile:
                profile.write("[Shortcuts]\n" + "".join(f"{key}={value}\n"
                                                        for key, value in shortcuts.items()))
        self.app = self.start()
        for text in (b"e", b"d", b"c", b"b", b"a"):
            self.copy_and_wait(text, f"Stashpad: (1) {text.decode()}")
        other = self.other_window()
        self.app.activate(other)
        return wait_for(self.focus, what="the focus in the other program")

    def other_window(self):
        """A window of another program, to take the focus."""
        other = subprocess.Popen(["xmessage", "-geometry", "+700+600", "-title", "elsewhere",
                                  "another program"], env=self.desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        found = wait_for(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^elsewhere$"],
            check=False).stdout.split(), what="the other window")
        return found[-1].decode()

    def focus(self):
        return self.desktop.run(["xdotool", "getwindowfocus"], check=False).stdout.strip().decode()

    def hold_key(self, key):
        """Another program grabs Ctrl+Alt+`key`; True when it got it."""
        holder = start_group([sys.executable, "-c", KEY_HOLDER, key], env=self.desktop.env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(stop_group, holder)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.stdin.close)
        answer = read_line(holder.stdout)
        self.assertIn(answer, ("ready", "taken"))
        return answer == "ready"

    def key_free(self, chord):
        """Whether another program could grab `chord` now."""
        answer = self.desktop.run([sys.executable, "-c", KEY_PROBE, chord]).stdout.strip()
        self.assertIn(answer, (b"free", b"taken"))
        return answer == b"free"

    def window_named(self, name):
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", name],
                                 check=False).stdout.split()
        return found[-1].decode() if found else None

    def open_settings(self):
        """Options > Settings... in the main window; returns the dialog once
        it has the focus, its first key field focused."""
        self.app.activate()
        self.app.key("alt+o", "Return")
        dialog = self.app.find_window("^Stashpad Settings$")
        wait_for(lambda: self.focus() == dialog, what="the settings dialog's focus")
        return dialog

    def profile(self):
        with open(self.desktop.profile_path) as profile:
            return profile.read()

    def list_window(self):
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "^Stashpad list$"], check=False).stdout.split()
        return found[-1].decode() if found else None

    def position(self, window):
        out = self.desktop.run(["xdotool", "getwindowgeometry", window]).stdout.decode()
        x, y = re.search(r"Position: (-?\d+),(-?\d+)", out).groups()
        return int(x), int(y)

    def test_a_shortcut_publishes_a_clip_while_another_program_keeps_the_focus(self):
        other = self.start_with_clips()
        self.desktop.key("ctrl+alt+2")
        wait_for(lambda: self.desktop.paste() == b"b", what="clip 2 on the clipboard")
        self.app.wait_title("Stashpad: (2) b")
        self.desktop.key("ctrl+alt+p")  # as Ctrl+P in the window: clip 3
        wait_for(lambda: self.desktop.paste() == b"c", what="the previous clip on the clipboard")
        self.app.wait_title("Stashpad: (3) c")
        self.assertEqual(self.focus(), other)

    def test_the_clip_list_opens_at_the_pointer_and_gives_the_focus_back(self):
        other = self.start_with_clips()
        self.desktop.run(["xdotool", "mousemove", "400", "300"])
        self.desktop.key("ctrl+alt+v")
        listed = wait_for(self.list_window, what="the clip list")
        x, y = self.position(listed)
        self.assertLess(abs(x - 400) + abs(y - 300), 80, f"the list at {x},{y}")
        wait_for(lambda: self.focus() == listed, what="the focus in the list")
        self.desktop.key("Down", "Return")
        wait_for(lambda: self.desktop.paste() == b"b", what="the chosen clip on the clipboard")
        self.app.wait_title("Stashpad: (2) b")
        wait_for(lambda: self.focus() == other, what="the focus back in the other program")

    def test_the_clip_list_at_the_top_of_the_screen_stays_below_a_top_panel(self):
        panel = start_group([sys.executable, "-c", TOP_PANEL, "40"], env=self.desktop.env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(stop_group, panel)
        self.addCleanup(panel.stdout.close)
        self.addCleanup(panel.stdin.close)
        self.assertEqual(read_line(panel.stdout), "ready", "the panel in place")
        self.start_with_clips()
        self.desktop.run(["xdotool", "mousemove", "400", "5"])
        self.desktop.key("ctrl+alt+v")
        listed = wait_for(self.list_window, what="the clip list")
        wait_for(lambda: self.focus() == listed, what="the focus in the list")
        # Its frame, title bar and all, below the panel, and still at the pointer.
        wait_for(lambda: 40 <= (self.desktop.frame_origin(listed) or (0, -1))[1] < 80,
                 what=f"the list below the panel (its frame at {self.desktop.frame_origin(listed)})")

    def test_a_shortcut_another_program_holds_is_told_and_the_others_work(self):
        server = self.start_notification_service()
        self.assertTrue(self.hold_key("1"))
        self.start_with_clips()
        fields = read_line(server.stdout).split("\t")
        self.assertEqual(fields[4:5], ["The shortcut Ctrl+Alt+1 is in use by another program."])
        # Normal, and it goes by itself: no clip is at risk.
        self.assertEqual((fields[5], fields[7]), ("1", "10000"), "urgency and expire_timeout")
        self.desktop.key("ctrl+alt+2")
        wait_for(lambda: self.desktop.paste() == b"b", what="clip 2 on the clipboard")
        self.app.wait_title("Stashpad: (2) b")

    def test_an_empty_shortcut_is_off_and_a_custom_one_works(self):
        self.start_with_clips({"SelectClip1": "", "SelectClip3": "Ctrl+Shift+F7"})
        self.assertTrue(self.hold_key("1"), "Stashpad left Ctrl+Alt+1 free")
        self.assertFalse(self.hold_key("2"), "Stashpad holds Ctrl+Alt+2")
        self.desktop.key("ctrl+shift+F7")
        wait_for(lambda: self.desktop.paste() == b"c", what="clip 3 on the clipboard")
        self.app.wait_title("Stashpad: (3) c")
        self.assertTrue(self.hold_key("3"), "the custom key took the place of Ctrl+Alt+3")

    def test_a_key_field_takes_our_own_keys_so_that_two_can_be_swapped(self):
        self.start_with_clips()
        elsewhere = self.window_named("^elsewhere$")
        self.open_settings()
        # While a field records, our keys reach it instead of running.
        wait_for(lambda: self.key_free("ctrl+alt+1") and self.key_free("ctrl+alt+2"),
                 what="our keys let go while a key field records")
        self.desktop.key("ctrl+alt+2")  # into "Select clip 1"
        self.desktop.key("Tab")
        self.desktop.key("ctrl+alt+1")  # into "Select clip 2"
        self.desktop.key("Return")  # OK
        wait_for(lambda: self.window_named("^Stashpad Settings$") is None, what="OK to close")
        wait_for(lambda: "SelectClip1=Ctrl+Alt+2\n" in self.profile()
                 and "SelectClip2=Ctrl+Alt+1\n" in self.profile(),
                 what=f"the keys swapped in the profile:\n{self.profile()}")
        self.assertEqual(self.app.title(), "Stashpad: (1) a", "the keys typed ran nothing")
        wait_for(lambda: not self.key_free("ctrl+alt+1"), what="our keys held again")

        self.app.activate(elsewhere)
        self.desktop.key("ctrl+alt+1")
        wait_for(lambda: self.desktop.paste() == b"b", what="clip 2 by Ctrl+Alt+1")
        self.app.wait_title("Stashpad: (2) b")
        self.desktop.key("ctrl+alt+2")
        wait_for(lambda: self.desktop.paste() == b"a", what="clip 1 by Ctrl+Alt+2")
        self.app.wait_title("Stashpad: (1) a")

    def test_esc_closes_the_settings_and_a_key_without_ctrl_alt_or_super_stays_free(self):
        server = self.start_notification_service()
        # Esc, as the settings of an earlier version recorded it.
        self.start_with_clips({"SelectClip1": "Esc"})
        fields = read_line(server.stdout).split("\t")
        self.assertIn("The shortcut Esc of \"Select clip 1\" has no Ctrl, Alt or Super",
                      fields[4])
        self.assertTrue(self.key_free("Escape"))
        self.desktop.key("ctrl+alt+3")
        self.app.wait_title("Stashpad: (3) c")
        # Escape in another program, then Prev: from clip 3 to clip 4, where
        # a switch to clip 1 would have made it clip 2.
        self.desktop.key("Escape", "ctrl+alt+p")
        self.app.wait_title("Stashpad: (4) d")

        dialog = self.open_settings()
        self.desktop.key("Escape")
        wait_for(lambda: self.window_named("^Stashpad Settings$") is None,
                 what="Esc to close the settings")
        wait_for(lambda: self.focus() != dialog, what="the focus out of the dialog")
        self.assertIn("SelectClip1=Esc\n", self.profile(), "Cancel wrote nothing")


if __name__ == "__main__":
    unittest.main()
