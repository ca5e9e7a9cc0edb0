# One helper registers every test program. Each test case runs as a test of its own, in its own
# process, through tests/isolated-run.sh: a fresh private HOME, configuration and temporary
# folder, no display (offscreen Qt), the locale pinned, and the bin folder of the programs.
# GUI tests get a main that makes the QApplication and resets the dialog answer hooks.
# DISPLAY tests (clipboard, tray, window placement) get an X display of their own (Xvfb).
include(GoogleTest)

if(VEILMARK_SANITIZE)
    set(_veilmark_timeout 240)
else()
    set(_veilmark_timeout 60)
endif()
set(VEILMARK_TEST_TIMEOUT ${_veilmark_timeout} CACHE STRING "Time limit of one test case (seconds)")

function(veilmark_add_test name)
    cmake_parse_arguments(T "GUI;DISPLAY" "" "SOURCES;LIBS" ${ARGN})
    if(T_GUI)
        add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/GuiTestMain.cpp)
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest Qt6::Widgets)
    else()
        add_executable(${name} ${T_SOURCES})
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    endif()
    # The listing runs through the same wrapper, at test time, so it sees what the cases see.
    set(display_option)
    if(T_DISPLAY)
        set(display_option --display)
    endif()
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
        /bin/sh ${CMAKE_SOURCE_DIR}/tests/isolated-run.sh ${display_option} ${CMAKE_BINARY_DIR}/bin)
    gtest_discover_tests(${name}
        TEST_PREFIX ${name}.
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${VEILMARK_TEST_TIMEOUT})
endfunction()
