# The fatal exception report: the handler (plain C++ and POSIX, no Qt) and
# the small Qt program that shows its box.
add_library(stashpad_crash STATIC ${CMAKE_CURRENT_LIST_DIR}/fatal_exception.cpp)
target_include_directories(stashpad_crash PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(stashpad_crash PUBLIC stashpad_options ${CMAKE_DL_LIBS})
target_compile_definitions(stashpad_crash PRIVATE
    STASHPAD_VERSION_TEXT="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")

find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(stashpad-crash-box ${CMAKE_CURRENT_LIST_DIR}/../platform/qt/crash_box.cpp)
target_link_libraries(stashpad-crash-box PRIVATE stashpad_options Qt6::Widgets)
target_compile_definitions(stashpad-crash-box PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
set_target_properties(stashpad-crash-box PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The program installs the handler and finds the box beside itself.
if(TARGET stashpad)
    target_link_libraries(stashpad PRIVATE stashpad_crash)
    add_dependencies(stashpad stashpad-crash-box)
    install(TARGETS stashpad-crash-box RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
