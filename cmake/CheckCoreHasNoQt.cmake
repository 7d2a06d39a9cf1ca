# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file of the core includes a Qt or X11 header, or a
# header of the Linux tree.
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
if(NOT sources)
    message(FATAL_ERROR "no core sources under ${SOURCE_DIR}")
endif()
set(offenders "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" hits
         REGEX "^[ \t]*#[ \t]*include[ \t]*(<(Q[A-Za-z]|qt|xcb/|X11/)|\"(qt|x11|posix|linux|crash_box)/)")
    if(hits)
        list(APPEND offenders "${source}: ${hits}")
    endif()
endforeach()
if(offenders)
    list(JOIN offenders "\n" report)
    message(FATAL_ERROR "Qt, X11 or Linux-tree headers in the core:\n${report}")
endif()
message(STATUS "core sources include no Qt, X11 or Linux-tree header")
