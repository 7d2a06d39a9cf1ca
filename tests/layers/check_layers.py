#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the source tree against the layers the README describes.

The README's section "Where things live" holds two tables:

- the folder table, `| Folder | Layer | What it holds |`: each folder named in
  the first cell (in backquotes, ending in '/') is in the layer the second cell
  names; a row whose layer is "-" or empty holds no layered code;
- the layer table, `| Layer | May include | ... |`, from the bottom up: a layer
  may include the layers its row names in backquotes (each below it) and,
  through them, whatever those may include; "one another" lets the layer's
  folders include each other; where its "Other headers" cell says "the C++
  standard library", every `#include <...>` of the layer is one of the
  standard library's headers or a header the cell names, as `<name.h>`.

A file always includes its own folder's files. Every `#include "..."` of the
scanned trees is resolved as the compiler does (beside the file, then each
include root in turn); an include of a folder its layer may not reach, a
folder that holds sources but is not in the folder table, a folder the table
names that does not exist, and a table that does not hold together are each
reported, one line apiece. Exit status 0 when there is nothing to report.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QUOTED = re.compile(r"`([^`]+)`")
PEERS = re.compile(r"\bone another\b", re.IGNORECASE)
ANGLED = re.compile(r"^\s*#\s*include\s*<([^>]+)>")
NO_LAYER = {"", "-", "—", "–"}
STANDARD_ONLY = "the c++ standard library"
STANDARD_HEADERS = set(
    """algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
    charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts
    condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib
    cstring ctime cuchar cwchar cwctype deque exception execution expected filesystem
    format forward_list fstream functional future initializer_list iomanip ios iosfwd
    iostream istream iterator latch limits list locale map memory memory_resource mutex
    new numbers numeric optional ostream print queue random ranges ratio regex
    scoped_allocator semaphore set shared_mutex source_location span spanstream sstream
    stack stacktrace stdexcept stop_token streambuf string string_view syncstream
    system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
    utility valarray variant vector version""".split()
)


class TableError(Exception):
    pass


def section(text, title):
    """The lines of the level-2 section `title`, without its heading."""
    lines = text.splitlines()
    for start, line in enumerate(lines):
        if line.strip() == "## " + title:
            end = start + 1
            while end < len(lines) and not lines[end].startswith("## "):
                end += 1
            return lines[start + 1 : end]
    raise TableError(f'the README has no section "## {title}"')


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def tables(lines):
    """Each markdown table of `lines` as (header cells, [(line number, cells)])."""
    found = []
    index = 0
    while index < len(lines):
        if lines[index].lstrip().startswith("|") and index + 1 < len(lines) and re.match(
            r"^\s*\|[\s:|-]+\|\s*$", lines[index + 1]
        ):
            header = [cell.lower() for cell in cells(lines[index])]
            rows = []
            index += 2
            while index < len(lines) and lines[index].lstrip().startswith("|"):
                rows.append((index, cells(lines[index])))
                index += 1
            found.append((header, rows))
        else:
            index += 1
    return found


def find_table(found, first, wanted):
    for header, rows in found:
        if header and header[0] == first and wanted in header:
            return header, rows
    raise TableError(f'the README has no table with the columns "{first}" and "{wanted}"')


class Layers:
    def __init__(self, readme_text):
        found = tables(section(readme_text, "Where things live"))
        self.order = []  # bottom up
        self.direct = {}  # layer -> layers its row names
        self.peers = set()  # layers whose folders include one another
        self.standard_only = set()  # layers that include no outside header
        self.extra_headers = {}  # layer -> outside headers its row names, `<name>`
        self.folders = {}  # "src/clips" -> layer
        self.errors = []

        header, rows = find_table(found, "layer", "may include")
        column = header.index("may include")
        others = header.index("other headers") if "other headers" in header else None
        for _, row in rows:
            names = QUOTED.findall(row[0])
            if len(names) != 1:
                self.errors.append(f"layer table: the row '{row[0]}' names no single layer")
                continue
            layer = names[0]
            if layer in self.direct:
                self.errors.append(f"layer table: `{layer}` has two rows")
                continue
            allowed = QUOTED.findall(row[column]) if column < len(row) else []
            for name in allowed:
                if name not in self.direct:
                    self.errors.append(
                        f"layer table: `{layer}` may include `{name}`, which is not a layer below it"
                    )
            self.order.append(layer)
            self.direct[layer] = [name for name in allowed if name in self.direct]
            if column < len(row) and PEERS.search(row[column]):
                self.peers.add(layer)
            cell = row[others] if others is not None and others < len(row) else ""
            if cell.lower().startswith(STANDARD_ONLY):
                self.standard_only.add(layer)
                self.extra_headers[layer] = {
                    name[1:-1] for name in QUOTED.findall(cell) if name.startswith("<")
                }

        header, rows = find_table(found, "folder", "layer")
        column = header.index("layer")
        for _, row in rows:
            layer_cell = row[column] if column < len(row) else ""
            folders = [name for name in QUOTED.findall(row[0]) if name.endswith("/")]
            if layer_cell in NO_LAYER:
                continue
            layer = QUOTED.findall(layer_cell)
            layer = layer[0] if layer else layer_cell
            if layer not in self.direct:
                self.errors.append(f"folder table: the layer `{layer}` of '{row[0]}' is not in the layer table")
                continue
            if not folders:
                self.errors.append(f"folder table: the row '{row[0]}' names no folder ending in '/'")
            for folder in folders:
                key = folder.rstrip("/")
                if key in self.folders:
                    self.errors.append(f"folder table: `{folder}` has two rows")
                self.folders[key] = layer

        self.reach = {}
        for layer in self.order:
            reach = set()
            for name in self.direct[layer]:
                reach.add(name)
                reach |= self.reach[name]
            self.reach[layer] = reach

    def may_include(self, source_folder, target_folder):
        if source_folder == target_folder:
            return True
        source = self.folders[source_folder]
        target = self.folders[target_folder]
        if source == target:
            return source in self.peers
        return target in self.reach[source]

    def rule(self, layer):
        names = [f"`{name}`" for name in self.order if name in self.reach[layer]]
        if layer in self.peers:
            names.append("its own layer")
        reach = ", ".join(names) if names else "no other layer"
        return f"layer `{layer}` may include {reach}"


def source_folders(tree, roots):
    """Each folder (relative, with '/') under the roots that holds a source file."""
    folders = set()
    for root in roots:
        for directory, subdirectories, files in os.walk(os.path.join(tree, root)):
            subdirectories[:] = sorted(d for d in subdirectories if not d.startswith("."))
            if any(name.endswith(SOURCE_SUFFIXES) for name in files):
                folders.add(os.path.relpath(directory, tree).replace(os.sep, "/"))
    return folders


def resolve(tree, roots, including, name):
    """The file an include names, relative to tree; None when outside the tree."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(os.path.join(tree, beside)):
        return beside.replace(os.sep, "/"), []
    hits = [
        os.path.normpath(os.path.join(root, name)).replace(os.sep, "/")
        for root in roots
        if os.path.isfile(os.path.join(tree, root, name))
    ]
    if not hits:
        return None, []
    return hits[0], hits[1:]


def check(tree, readme, roots, edges=None):
    """The problems, one line each; `edges`, when given, counts the includes
    from folder to folder."""
    with open(os.path.join(tree, readme), encoding="utf-8") as file:
        layers = Layers(file.read())
    problems = [f"{readme}: {error}" for error in layers.errors]
    if layers.errors:
        return problems

    present = source_folders(tree, roots)
    for folder in sorted(present - set(layers.folders)):
        problems.append(f"{folder}/: holds sources but the folder table of {readme} does not name it")
    for folder in sorted(layers.folders):
        if not os.path.isdir(os.path.join(tree, folder)):
            problems.append(f"{folder}/: named in the folder table of {readme} but not there")

    for folder in sorted(present & set(layers.folders)):
        for name in sorted(os.listdir(os.path.join(tree, folder))):
            path = f"{folder}/{name}"
            if not name.endswith(SOURCE_SUFFIXES) or not os.path.isfile(os.path.join(tree, path)):
                continue
            with open(os.path.join(tree, path), encoding="utf-8", errors="replace") as file:
                for number, line in enumerate(file, 1):
                    angled = ANGLED.match(line)
                    if angled and layers.folders[folder] in layers.standard_only:
                        layer = layers.folders[folder]
                        if (
                            angled.group(1) not in STANDARD_HEADERS
                            and angled.group(1) not in layers.extra_headers[layer]
                        ):
                            problems.append(
                                f"{path}:{number}: <{angled.group(1)}> is not a header of the C++ "
                                f"standard library, the only outside headers of layer "
                                f"`{layers.folders[folder]}`"
                            )
                        continue
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target, others = resolve(tree, roots, path, match.group(1))
                    if target is None:
                        continue  # generated (a .moc file) or outside the tree
                    where = f"{path}:{number}: \"{match.group(1)}\""
                    if others:
                        problems.append(
                            f"{where} names {target} and {', '.join(others)}: which one is found "
                            "depends on the order of the include roots"
                        )
                    target_folder = os.path.dirname(target)
                    if edges is not None and target_folder != folder:
                        edges[(folder, target_folder)] = edges.get((folder, target_folder), 0) + 1
                    if target_folder not in layers.folders:
                        problems.append(f"{where} is {target}, in a folder the folder table does not name")
                        continue
                    if layers.may_include(folder, target_folder):
                        continue
                    source_layer = layers.folders[folder]
                    if layers.folders[target_folder] == source_layer:
                        problems.append(
                            f"{where} is in {target_folder}/, another folder of layer "
                            f"`{source_layer}`, whose folders do not include one another"
                        )
                    else:
                        problems.append(
                            f"{where} is in {target_folder}/ (layer `{layers.folders[target_folder]}`), "
                            f"but {layers.rule(source_layer)}"
                        )
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", required=True, help="the project's root")
    parser.add_argument("--readme", default="README.md", help="relative to the tree")
    parser.add_argument(
        "--root",
        action="append",
        dest="roots",
        help="an include root relative to the tree, in the compiler's order; also scanned",
    )
    parser.add_argument(
        "--graph", action="store_true", help="also print the includes between folders, with their counts"
    )
    arguments = parser.parse_args()
    roots = arguments.roots or ["src", "resources", "linux"]
    edges = {}
    try:
        problems = check(arguments.tree, arguments.readme, roots, edges)
    except (OSError, TableError) as error:
        print(f"{arguments.readme}: {error}", file=sys.stderr)
        return 2
    if arguments.graph:
        for (source, target), count in sorted(edges.items()):
            print(f"{source}/ -> {target}/ ({count})")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) or folder(s) against the layers of {arguments.readme}")
        return 1
    print(f"every include of {', '.join(roots)} follows the layers of {arguments.readme}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
