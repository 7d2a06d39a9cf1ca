# SPDX-License-Identifier: GPL-3.0-or-later
"""The program as a screen reader reads it, over AT-SPI on a private
accessibility bus: the pane's text, caret, selection and mode after the
things a user does, a line of a huge clip at once, and a role and a name for
every control of every window."""

import json
import os
import subprocess
import unittest

from harness import DesktopTestCase, read_line, start_group, stop_group, wait_for

# pyatspi is Debian's, for Debian's own python3, whatever runs the tests.
READER = [os.environ.get("STASHPAD_ATSPI_PYTHON", "/usr/bin/python3"),
          os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_reader.py")]
PANE = "Clip text"
# Containers and content, which need no name of their own: a label's name is
# its text, a table cell's its content; scroll bars never take the focus.
NAMELESS = {"filler", "panel", "label", "scroll bar", "separator", "split pane", "table cell"}


def readable(data: bytes) -> str:
    """The pane's bytes as a screen reader gets them, for the texts here:
    valid UTF-8 with CR LF or LF breaks."""
    return data.decode().replace("\r\n", "\n")


def units(text: str) -> int:
    """A length as AT-SPI offsets count it in a Qt program: UTF-16 units."""
    return len(text.encode("utf-16-le")) // 2


class AccessibilityTest(DesktopTestCase):
    start_program = False

    def setUp(self):
        super().setUp()
        a11y_bus = self.start_accessibility_bus()
        self.desktop.env.update(QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.reader = start_group(READER, env=dict(self.desktop.env, AT_SPI_BUS_ADDRESS=a11y_bus),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(self.reader.stdout.close)
        self.addCleanup(self.reader.stdin.close)
        self.addCleanup(stop_group, self.reader)
        self.heard = []  # text events, as wait_event hears them

    def ask(self, **request):
        request.setdefault("pid", self.app.process.pid)
        self.reader.stdin.write((json.dumps(request) + "\n").encode())
        self.reader.stdin.flush()
        answer = read_line(self.reader.stdout, timeout=60)
        self.assertTrue(answer, "the AT-SPI reader did not answer")
        return json.loads(answer)

    def wait_pane(self, what, name=PANE, **expected):
        """Waits until the pane (or another text object named `name`) reads
        as `expected` (text, caret, selections, or a state by its name);
        returns what it read."""
        seen = {}

        def matches():
            seen.clear()
            seen.update(self.ask(op="pane", name=name))
            if not seen.get("found"):
                return False
            for key, value in expected.items():
                actual = seen["states"].get(key) if key in seen["states"] else seen.get(key)
                if actual != value:
                    return False
            return dict(seen)
        try:
            return wait_for(matches, timeout=30, interval=0.1, what=what)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the pane read {seen}") from None

    def wait_event(self, what, kind, detail1=None, data=None):
        """Waits until the program tells of a text event of `kind` (and
        `detail1`, `data` when given), as a screen reader hears it; the events
        heard count from the last forget_events()."""
        heard = self.heard

        def told():
            heard.extend(self.ask(op="text_events")["events"])
            return [event for event in heard if event["type"] == kind
                    and detail1 in (None, event["detail1"]) and data in (None, event["data"])]
        try:
            wait_for(told, timeout=30, interval=0.1, what=what)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; heard {heard}") from None

    def forget_events(self):
        self.ask(op="text_events")
        self.heard = []

    def type(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "20", text])

    def launch(self):
        self.app = self.start()

    def copy_and_wait_for(self, data: bytes, title_start):
        """Another program copies; Stashpad's title then starts with `title_start`."""
        self.desktop.copy(data)
        wait_for(lambda: (self.app.title() or "").startswith(title_start), timeout=120,
                 what=f"a title that starts with {title_start!r}")

    def test_the_pane_reads_after_a_switch_an_erase_an_undo_and_an_edit(self):
        self.launch()
        first = "caf\u00e9 \U0001F600 \u00e0 la carte\r\nsecond line".encode()
        self.copy_and_wait_for(first, "Stashpad: (1) caf")
        self.copy_and_wait(b"newer", "Stashpad: (1) newer")
        text = readable(first)

        self.forget_events()
        self.app.key("ctrl+2")
        self.wait_pane("the second clip in the pane", text=text, count=units(text),
                       caret=units(text), selections=[], read_only=True, editable=False,
                       multi_line=True)
        self.wait_event("the switch told", "object:text-changed:insert", 0, text)
        self.wait_event("the caret told", "object:text-caret-moved", units(text))

        self.forget_events()
        self.app.key("alt+s", "e")  # Services > Erase
        self.wait_pane("the erased pane", text="", count=0, caret=0)
        self.wait_event("the erase told", "object:text-changed:delete", 0, text)

        self.app.key("ctrl+u")  # Undo: the text is back, in a clip of its own
        self.app.wait_title("Stashpad: (6) Undone")
        self.wait_pane("the undone text in the pane", text=text, read_only=True)

        self.app.key("shift+F10", "Down", "Return")  # Edit
        self.wait_pane("edit mode", text=text, editable=True, read_only=False)
        self.app.key("ctrl+End")
        self.type(" more")
        edited = text + " more"
        self.wait_pane("the typed text", text=edited, caret=units(edited), editable=True)
        self.app.key("shift+F10", "Down", "Return")  # leave edit mode
        self.wait_pane("read-only mode again", text=edited, read_only=True, editable=False)

    def test_a_drag_with_the_mouse_is_the_selection(self):
        self.launch()
        self.copy_and_wait_for(b"0123456789 abcdef\nsecond line", "Stashpad: (1) 0123456789")
        self.wait_pane("the clip in the pane", text="0123456789 abcdef\nsecond line")
        start = self.ask(op="extents", name=PANE, offset=2)
        end = self.ask(op="extents", name=PANE, offset=13)
        self.assertTrue(start["found"] and end["found"], (start, end))
        # Near the left edge of each character: the boundary before it.
        x0, y0 = start["x"] + 1, start["y"] + start["height"] // 2
        x1, y1 = end["x"] + 1, end["y"] + end["height"] // 2
        self.assertEqual(self.ask(op="offset", name=PANE, x=x0, y=y0)["offset"], 2)
        self.forget_events()
        self.desktop.run(["xdotool", "mousemove", str(x0), str(y0), "mousedown", "1",
                          "mousemove", str((x0 + x1) // 2), str(y0),
                          "mousemove", str(x1), str(y1), "mouseup", "1"])
        read = self.wait_pane("the dragged selection", selections=[[2, 13]], caret=13)
        self.wait_event("the selection told", "object:text-selection-changed")
        self.assertEqual(read["text"][2:13], "23456789 ab")

    def test_a_line_of_a_50_mb_clip_reads_at_once(self):
        self.launch()
        # Lines of 63 characters and a break: line k starts at offset 64 k.
        count = 50 * (1 << 20) // 64
        data = b"".join(b"line %07d " % k + b"x" * 50 + b"\n" for k in range(count))
        self.copy_and_wait_for(data, "Stashpad: (1) line 0000000")
        # The pane shows all but the final line break.
        self.wait_pane("the huge clip in the pane", count=count * 64 - 1, read_only=True)
        for k in (count // 2, 17, count - 2):
            line = self.ask(op="line", name=PANE, offset=64 * k + 10)
            self.assertEqual((line["text"], line["start"], line["end"]),
                             ("line %07d " % k + "x" * 50 + "\n", 64 * k, 64 * k + 64))
            self.assertLess(line["seconds"], 0.05, f"reading line {k} took {line['seconds']} s")


    def check_controls(self, window, objects):
        """Every object has a role that AT-SPI knows, and every control a name."""
        for item in objects:
            where = f"{window}: {'/'.join(item['path'])} {item['name']!r}"
            self.assertNotIn(item["role"], ("unknown", "invalid"), f"{where} has no role")
            if item["role"] not in NAMELESS:
                self.assertTrue(item["name"].strip(), f"{where} has no name")

    def walk_window(self, window, role, name):
        """Waits until the program shows a window of `role` named `name`;
        checks the objects of every window it shows, and returns them."""
        tops = []

        def shown():
            walk = self.ask(op="walk")
            objects = walk.get("objects", [])
            tops[:] = [(item["role"], item["name"]) for item in objects if len(item["path"]) == 1]
            return objects if (role, name) in tops else None
        try:
            objects = wait_for(shown, timeout=30, interval=0.2, what=f"the {window} over AT-SPI")
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the windows are {tops}") from None
        self.check_controls(window, objects)
        return objects

    def close_window(self, name, keys=None, button=None):
        """Closes a window of ours with `keys`, or by pressing its `button`
        over AT-SPI."""
        if button:
            self.assertEqual(self.ask(op="press", name=button), {"found": True, "done": True})
        else:
            self.app.activate(self.app.find_window(f"^{name}$"))
            self.app.key(*keys)
        wait_for(lambda: not self.desktop.run(
            ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.process.pid),
             "--name", f"^{name}$"], check=False).stdout.strip(), what=f"{name} to close")
        self.app.activate()

    def test_every_control_of_every_window_has_a_role_and_a_name(self):
        self.desktop.start_tray()
        self.launch()
        self.copy_and_wait_for(b"hello", "Stashpad: (1) hello")
        main = self.walk_window("main window", "frame", "Stashpad: (1) hello")
        self.assertIn(("text", PANE), {(item["role"], item["name"]) for item in main})
        self.assertIn("menu item", {item["role"] for item in main})

        windows = (  # opened with keys; closed with keys or a button
            ("clip list", ["ctrl+l"], "dialog", "Stashpad list", ["Escape"], None),
            ("name dialog", ["alt+s", "Return"],  # Services > Set Name...
             "dialog", "Stashpad", ["Escape"], None),
            ("location dialog",  # Services > Save Clipboards > Set location...
             ["alt+s", "Up", "Right", "Down", "Down", "Down", "Return"],
             "dialog", "Stashpad", ["Escape"], None),
            ("settings dialog", ["alt+o", "Return"], "dialog", "Stashpad Settings", None,
             "Cancel"),
            ("history window", ["ctrl+h"], "frame", "Stashpad History", ["alt+F4"], None),
            ("help window", ["F1"], "frame", "Stashpad 3.3 Help", ["Escape"], None),
        )
        for window, keys, role, title, close_keys, close_button in windows:
            with self.subTest(window=window):
                self.app.key(*keys)
                objects = self.walk_window(window, role, title)
                self.assertTrue([item for item in objects if item["role"] in
                                 ("list", "text", "push button")], objects)
                if window == "history window":  # its viewer reads as the pane does
                    self.wait_pane("the entry's text", name="Entry text", text="hello",
                                   read_only=True, multi_line=True)
                self.close_window(title, close_keys, close_button)

        # The tray's menu is a popup, which Qt lists under no window: it is
        # read as a screen reader meets it, when one of its items takes the focus.
        icons = self.desktop.tray_icons(self.app.process.pid)
        self.assertEqual(len(icons), 1, "one icon in the tray")
        self.desktop.run(["xdotool", "mousemove", "--window", str(icons[0]), "6", "6",
                          "click", "3"])
        self.desktop.run(["xdotool", "mousemove", "640", "600"])
        self.desktop.key("Down")
        menu = self.ask(op="focused_menu")
        self.assertTrue(menu["found"], "no item of the tray's menu took the focus")
        self.assertGreater(len(menu["objects"]), 3, menu)
        self.check_controls("tray menu", menu["objects"])
        self.desktop.key("Escape")


if __name__ == "__main__":
    unittest.main()
