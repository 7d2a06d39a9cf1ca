# The X11 clipboard layer: QClipboard for writing, its own xcb connections and
# reader thread for reading.
find_package(Qt6 REQUIRED COMPONENTS Gui)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(STASHPAD_XCB REQUIRED IMPORTED_TARGET xcb xcb-xfixes)

target_sources(stashpad_platform_qt PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/x11_clipboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_selection_reader.cpp
)
target_link_libraries(stashpad_platform_qt
    PUBLIC Qt6::Gui
    PRIVATE PkgConfig::STASHPAD_XCB Threads::Threads)
