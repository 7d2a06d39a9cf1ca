#!/usr/bin/env python3
"""End-to-end figures for the real program on a private Xvfb: how long a copy
takes to show up in Stashpad, a switch to reach the clipboard, and how many
copies of a burst arrive. Prints one line per figure.

    STASHPAD_BIN=build/release/stashpad bench/e2e_figures.py
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))

from harness import Desktop, Stashpad, wait_for  # noqa: E402


def timed(action, done, timeout=120):
    start = time.monotonic()
    action()
    wait_for(done, timeout=timeout, interval=0.005)
    return time.monotonic() - start


def main():
    desktop = Desktop()
    desktop.choose_save_directory()
    app = Stashpad(desktop)
    try:
        app.key("ctrl+f")  # Fixed: each copy into clip 1, clip 2 stays empty
        for size in (1 << 10, 1 << 20, 50 << 20):
            text = (b"size %d " % size).ljust(size, b"x")
            label = f"Stashpad: (1) size {size}"
            seconds = timed(lambda: desktop.copy(text),
                            lambda: (app.title() or "").startswith(label))
            print(f"capture of {size} bytes: {seconds * 1000:.0f} ms")
            app.key("ctrl+2")
            app.wait_title("Stashpad: (2) (empty)", timeout=120)
            time.sleep(0.2)
            seconds = timed(lambda: app.key("ctrl+1"),
                            lambda: desktop.paste(timeout=120) == text)
            print(f"switch and paste of {size} bytes: {seconds * 1000:.0f} ms")

        app.key("ctrl+a")  # Append keeps every copy, so none can hide
        app.key("ctrl+3")
        count = 50
        start = time.monotonic()
        for i in range(count):
            desktop.copy(b"burst %02d" % i)
        time.sleep(3)
        pasted = desktop.paste() or b""
        arrived = sum(1 for i in range(count) if b"burst %02d" % i in pasted)
        print(f"burst of {count} copies in {time.monotonic() - start - 3:.1f} s: "
              f"{arrived} arrived")
    finally:
        app.kill()
        desktop.close()


if __name__ == "__main__":
    main()
