# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader reads of a program, over AT-SPI: a helper process
for test_accessibility, run with Debian's own python3 (where python3-pyatspi
lives) in the desktop's private environment. It reads one JSON request a
line on standard input and writes one JSON answer a line:

  {"pid": P, "op": "pane", "name": N}    the showing text object named N
  {"pid": P, "op": "line", "name": N, "offset": K}   its line at offset K, timed
  {"pid": P, "op": "extents", "name": N, "offset": K}   a character's box
  {"pid": P, "op": "offset", "name": N, "x": X, "y": Y}   the offset at a point
  {"pid": P, "op": "walk"}               every showing object of the program
  {"pid": P, "op": "focused_menu"}       the menu whose item takes the focus next
  {"pid": P, "op": "press", "name": N}   presses the showing button named N
  {"pid": P, "op": "text_events"}        the text events told since the last time
(boxes and points on the screen).
"""

import json
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

STATES = {"read_only": Atspi.StateType.READ_ONLY, "editable": Atspi.StateType.EDITABLE,
          "multi_line": Atspi.StateType.MULTI_LINE, "focused": Atspi.StateType.FOCUSED,
          "showing": Atspi.StateType.SHOWING, "focusable": Atspi.StateType.FOCUSABLE}
# Above this many characters the answer carries the text's length, not the text.
WHOLE_TEXT = 1 << 16


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clear_cache()
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            app.clear_cache()  # states and children as they are now
            return app
    return None


MENUS = ("menu bar", "menu", "menu item")


def descendants(root):
    """The showing objects under root, with the path of roles to each; in a
    menu, its closed menus too."""
    for index in range(root.childCount):
        child = root.getChildAtIndex(index)
        if child is None:
            continue
        if (not child.getState().contains(Atspi.StateType.SHOWING)
                and root.getRoleName() not in MENUS):
            continue
        yield child, (child.getRoleName(),)
        for node, path in descendants(child):
            yield node, (child.getRoleName(),) + path


def find_text(app, name):
    for node, _ in descendants(app):
        if node.name == name and node.getRoleName() == "text":
            return node
    return None


def pane(request):
    app = application(request["pid"])
    node = find_text(app, request["name"]) if app else None
    if node is None:
        return {"found": False}
    text = node.queryText()
    count = text.characterCount
    selections = [list(text.getSelection(i)) for i in range(text.getNSelections())]
    states = node.getState()
    return {"found": True, "count": count, "caret": text.caretOffset,
            "text": text.getText(0, -1) if count <= WHOLE_TEXT else None,
            "selections": selections,
            "states": {key: states.contains(value) for key, value in STATES.items()}}


def line(request):
    app = application(request["pid"])
    node = find_text(app, request["name"]) if app else None
    if node is None:
        return {"found": False}
    text = node.queryText()
    started = time.monotonic()
    content, start, end = text.getTextAtOffset(request["offset"],
                                               pyatspi.TEXT_BOUNDARY_LINE_START)
    seconds = time.monotonic() - started
    return {"found": True, "text": content, "start": start, "end": end, "seconds": seconds}


def extents(request):
    app = application(request["pid"])
    node = find_text(app, request["name"]) if app else None
    if node is None:
        return {"found": False}
    x, y, width, height = node.queryText().getCharacterExtents(request["offset"],
                                                                pyatspi.DESKTOP_COORDS)
    return {"found": True, "x": x, "y": y, "width": width, "height": height}


def offset(request):
    app = application(request["pid"])
    node = find_text(app, request["name"]) if app else None
    if node is None:
        return {"found": False}
    return {"found": True, "offset": node.queryText().getOffsetAtPoint(
        request["x"], request["y"], pyatspi.DESKTOP_COORDS)}


def walk(request):
    app = application(request["pid"])
    if app is None:
        return {"found": False}
    return {"found": True, "objects": [
        {"role": node.getRoleName(), "name": node.name, "path": list(path)}
        for node, path in descendants(app)]}


def press(request):
    """Presses the showing button named `name`, as a screen reader's user does."""
    app = application(request["pid"])
    for node, _ in descendants(app) if app else ():
        if node.name == request["name"] and node.getRoleName() == "push button":
            action = node.queryAction()
            for index in range(action.nActions):
                if action.getName(index) == "Press":
                    return {"found": True, "done": bool(action.doAction(index))}
    return {"found": False}


# The objects that took the focus, as the program told it.
FOCUSED = []


def on_focus(event):
    if event.detail1:
        FOCUSED.append(event.source)


def focused_menu(request):
    """Waits for a menu item of the program to take the focus, as when a menu
    opens and a key moves in it; returns the items of its menu."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + request.get("timeout", 20)
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        while FOCUSED:
            source = FOCUSED.pop(0)
            try:
                if source.get_process_id() != request["pid"] or "menu item" not in \
                        source.getRoleName():
                    continue
                menu = source.parent
                items = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
                return {"found": True, "menu": {"role": menu.getRoleName(), "name": menu.name},
                        "objects": [{"role": item.getRoleName(), "name": item.name,
                                     "path": [menu.getRoleName(), item.getRoleName()]}
                                    for item in items if item is not None]}
            except Exception:  # gone already
                continue
        time.sleep(0.02)
    return {"found": False}


# What the program told of its text objects: carets, selections, changes.
TEXT_EVENTS = []


def on_text_event(event):
    data = event.any_data if isinstance(event.any_data, str) else None
    TEXT_EVENTS.append({"pid": event.host_application.get_process_id()
                        if event.host_application else None,
                        "type": event.type, "detail1": event.detail1,
                        "detail2": event.detail2, "data": data})


def text_events(request):
    """The text events since the last request, of the program's objects."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)
    events = [event for event in TEXT_EVENTS if event["pid"] in (None, request["pid"])]
    TEXT_EVENTS.clear()
    return {"found": True, "events": events}


def main():
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(on_text_event, "object:text-caret-moved",
                                           "object:text-selection-changed",
                                           "object:text-changed")
    operations = {"pane": pane, "line": line, "extents": extents, "offset": offset,
                  "walk": walk, "focused_menu": focused_menu, "press": press,
                  "text_events": text_events}
    for request_line in sys.stdin:
        request = json.loads(request_line)
        try:
            answer = operations[request["op"]](request)
        except Exception as failure:  # the program may be changing under us
            answer = {"found": False, "error": repr(failure)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
