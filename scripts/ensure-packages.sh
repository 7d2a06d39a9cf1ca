# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages a build needs when any of them is missing.
# Source it and call: ensure_packages PACKAGE...
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" </dev/null
}

# What building Stashpad needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libxcb1-dev
    libxcb-xfixes0-dev libxcb-keysyms1-dev libxcb-xtest0-dev libqt6sql6-sqlite libsqlite3-dev
    fonts-dejavu-core libwayland-dev)

# What testing it needs besides: the unit test and benchmark libraries, a
# private X server with a window manager, a system tray and real clipboard
# clients, the X library of bench/e2e_figures.py, and the accessibility bus
# with its Python client, for what a screen reader reads; headless Wayland
# compositors with and without data control, and the Wayland clipboard clients.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev python3 xvfb openbox trayer xclip xsel
    xdotool x11-utils desktop-file-utils dbus-daemon python3-xlib at-spi2-core python3-pyatspi
    gir1.2-atspi-2.0 sway wl-clipboard weston)

# What the fuzz build needs: Clang with libFuzzer.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# What scripts/lint.sh needs: clang-tidy (with run-clang-tidy) and clang-format.
LINT_PACKAGES=(clang-tidy clang-format)
