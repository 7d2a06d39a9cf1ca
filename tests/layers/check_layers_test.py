# SPDX-License-Identifier: GPL-3.0-or-later
"""The layer checker on small trees: one that keeps its layers, one with a
fault of each kind, one whose tables do not hold together and one without
them."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_layers.py")
FIXTURES = os.path.join(HERE, "fixtures")


def run(fixture):
    result = subprocess.run(
        [sys.executable, CHECKER, "--tree", os.path.join(FIXTURES, fixture)],
        capture_output=True,
        text=True,
        check=False,
    )
    lines = result.stdout.splitlines()
    return result.returncode, lines[:-1], lines[-1] if lines else ""


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_its_layers_passes(self):
        # Beside the file, a folder of its own layer where they include one
        # another, two layers down through the one between, and a generated
        # file outside the tree: all allowed.
        status, problems, summary = run("clean")
        self.assertEqual(problems, [])
        self.assertEqual(status, 0, summary)

    def test_each_include_against_the_layers_is_named_with_its_file_line_and_rule(self):
        status, problems, summary = run("broken")
        self.assertEqual(
            problems,
            [
                "src/: holds sources but the folder table of README.md does not name it",
                "src/stray/: holds sources but the folder table of README.md does not name it",
                "src/gone/: named in the folder table of README.md but not there",
                'src/beside/beside.h:2: "mid/mid.h" is in src/mid/, another folder of layer '
                "`mid`, whose folders do not include one another",
                'src/low/low.h:4: "mid/mid.h" is in src/mid/ (layer `mid`), but layer `low` '
                "may include no other layer",
                "src/mid/mid.h:2: <signal.h> is not a header of the C++ standard library, "
                "the only outside headers of layer `mid`",
                'src/mid/mid.h:4: "top/top.h" is in src/top/ (layer `top`), but layer `mid` '
                "may include `low`",
                'src/top/top.h:2: "common.h" names src/common.h and linux/common.h: which one '
                "is found depends on the order of the include roots",
                'src/top/top.h:2: "common.h" is src/common.h, in a folder the folder table '
                "does not name",
            ],
        )
        self.assertEqual(status, 1)
        self.assertIn("9 include(s) or folder(s)", summary)

    def test_tables_that_do_not_hold_together_are_refused_before_any_include(self):
        status, problems, _ = run("table")
        self.assertEqual(
            problems,
            [
                "README.md: layer table: `low` may include `top`, which is not a layer below it",
                "README.md: layer table: `top` has two rows",
                "README.md: folder table: the layer `upper` of '`src/top/`' is not in the "
                "layer table",
                "README.md: folder table: `src/twice/` has two rows",
                "README.md: folder table: the row 'no folder here' names no folder ending in '/'",
            ],
        )
        self.assertEqual(status, 1)

    def test_a_readme_without_the_section_is_an_error_not_a_pass(self):
        result = subprocess.run(
            [sys.executable, CHECKER, "--tree", os.path.join(FIXTURES, "untabled")],
            capture_output=True,
            text=True,
            check=False,
        )
        self.assertEqual(result.returncode, 2)
        self.assertIn('no section "## Where things live"', result.stderr)


if __name__ == "__main__":
    unittest.main()
