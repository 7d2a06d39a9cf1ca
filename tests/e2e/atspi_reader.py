"""What a screen reader reads of a program, over AT-SPI: a helper process
for test_accessibility, run with Debian's own python3 (where python3-pyatspi
lives) in the desktop's private environment. It reads one JSON request a
line on standard input and writes one JSON answer a line:

  {"pid": P, "op": "pane", "name": N}    the showing text object named N
  {"pid": P, "op": "line", "name": N, "offset": K}   its line at offset K, timed
  {"pid": P, "op": "extents", "name": N, "offset": K}   a character's box
  {"pid": P, "op": "offset", "name": N, "x": X, "y": Y}   the offset at a point
  {"pid": P, "op": "walk"}               every showing object of the program
(boxes and points on the screen).
"""

import json
import sys
import time

import pyatspi
from gi.repository import Atspi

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


def descendants(root):
    """The showing objects under root, with the path of roles to each."""
    stack = [(root, ())]
    while stack:
        node, path = stack.pop()
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            if child is None:
                continue
            states = child.getState()
            if not states.contains(Atspi.StateType.SHOWING):
                continue
            here = path + (child.getRoleName(),)
            yield child, here
            stack.append((child, here))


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


def main():
    operations = {"pane": pane, "line": line, "extents": extents, "offset": offset,
                  "walk": walk}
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
