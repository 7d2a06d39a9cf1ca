#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A clipboard manager as the freedesktop convention has it, for the tests:
owns CLIPBOARD_MANAGER and, when a program that ends asks it to SAVE_TARGETS,
takes that program's CLIPBOARD text (UTF8_STRING) and writes it to a file.

    clipboard_manager.py OUTPUT

Prints "ready" once it owns CLIPBOARD_MANAGER."""

import sys

sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-xlib
from Xlib import X, Xatom, display  # noqa: E402
from Xlib.protocol import event  # noqa: E402


def main():
    output = sys.argv[1]
    d = display.Display()
    window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                           event_mask=X.PropertyChangeMask)
    manager = d.intern_atom("CLIPBOARD_MANAGER")
    clipboard = d.intern_atom("CLIPBOARD")
    save_targets = d.intern_atom("SAVE_TARGETS")
    utf8 = d.intern_atom("UTF8_STRING")
    saved = d.intern_atom("STASHPAD_TEST_SAVED")
    window.set_selection_owner(manager, X.CurrentTime)
    d.sync()
    print("ready", flush=True)
    while True:
        request = d.next_event()
        if request.type != X.SelectionRequest or request.selection != manager:
            continue
        if request.target == save_targets:
            # Take the text now, while the program that leaves still serves it.
            window.convert_selection(clipboard, utf8, saved, X.CurrentTime)
            d.flush()
            while True:
                notify = d.next_event()
                if notify.type == X.SelectionNotify:
                    break
            text = b""
            if notify.property != X.NONE:
                reply = window.get_full_property(saved, X.AnyPropertyType)
                text = bytes(reply.value) if reply is not None else b""
            with open(output, "wb") as out:
                out.write(text)
        answer = event.SelectionNotify(time=request.time, requestor=request.requestor,
                                       selection=request.selection, target=request.target,
                                       property=request.property
                                       if request.target == save_targets else X.NONE)
        request.requestor.send_event(answer)
        d.flush()


if __name__ == "__main__":
    main()
