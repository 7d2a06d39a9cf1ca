#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the sources: clang-format over every C and C++ file of the
# repository (it changes nothing; a file that is not formatted is named), the
# licence line each of them starts with, and
# clang-tidy with the root's .clang-tidy over every source of src/ and linux/
# in the compile database of a build (default build/release, which must be
# built: the Qt code includes the files moc generates). Exits 1 on any finding.
# LINT_JOBS sets how many run at once (default: every core).
#
# usage: scripts/lint.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=${LINT_JOBS:-$(nproc)}
status=0

# The sources of the checkout, new ones too; outside git, those under the root
# but for the build trees.
sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard '*.c' '*.cpp' '*.h'
    else
        find . -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) \
            -print0
    fi
}

echo "clang-format: checking the C and C++ sources"
if ! sources | xargs -0 -r -n 20 -P "$jobs" clang-format --dry-run --Werror; then
    echo "clang-format: the files above are not formatted; run clang-format -i on them" >&2
    status=1
fi

# Every C and C++ source of ours says its licence (the fixtures of the layer
# checker are trees of its tests, not sources).
echo "licence: checking the SPDX line of the C and C++ sources"
unlicensed=$(sources | grep -z -v '^tests/layers/fixtures/' |
    xargs -0 -r grep -L -m 1 'SPDX-License-Identifier: GPL-3.0-or-later' || true)
if [ -n "$unlicensed" ]; then
    echo "$unlicensed" >&2
    echo "licence: the files above lack the line // SPDX-License-Identifier: GPL-3.0-or-later" >&2
    status=1
fi

if [ ! -f "$build/compile_commands.json" ]; then
    echo "clang-tidy: $build/compile_commands.json is missing; build first" >&2
    exit 1
fi
echo "clang-tidy: checking src/ and linux/ in $build ($jobs jobs)"
log="$build/clang-tidy.log"
files="^$PWD/(src|linux)/"
if command -v run-clang-tidy >/dev/null; then
    tidy=(run-clang-tidy -quiet -p "$build" -j "$jobs" "$files")
else
    # Without Debian's runner: one clang-tidy per source of the database.
    tidy=(sh -c 'python3 -c "import json, sys
for entry in json.load(open(sys.argv[1])):
    print(entry[\"file\"])" "$1/compile_commands.json" | grep -E "$2" |
        xargs -r -n 1 -P "$3" clang-tidy --quiet -p "$1"' lint "$build" "$files" "$jobs")
fi
if ! "${tidy[@]}" >"$log" 2>&1; then
    # The findings with their context lines, without the runner's progress.
    sed 's/\x1b\[[0-9;]*m//g' "$log" |
        grep -v -E '^(clang-tidy|Running|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed|Use -header-filter|Enabling|Error while processing)' \
        >&2 || true
    echo "clang-tidy: findings above (the whole output is in $log)" >&2
    status=1
fi
exit "$status"
