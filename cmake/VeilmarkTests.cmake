include(GoogleTest)

# One helper registers every test program. Each program is one CTest test: all its cases run in
# one process, through tests/isolated-run.sh: a fresh private HOME, configuration and temporary
# folder, no display (offscreen Qt), the locale pinned, and the bin folder of the programs. The
# test mains check after every case that it left the process as it found it (TestMain.h).
# DISPLAY programs run each case on its own.
# GUI tests get a main that makes the QApplication and resets the dialog answer hooks.
# DISPLAY tests (clipboard, tray, window placement) get an X display of their own (Xvfb).
# One case: GTEST_FILTER='Suite.Case' ctest --test-dir build -R program (see README).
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
        target_link_libraries(${name} PRIVATE ${T_LIBS} veilmark_test_support Qt6::Widgets)
    else()
        add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/TestMain.cpp)
        target_link_libraries(${name} PRIVATE ${T_LIBS} veilmark_test_support)
    endif()
    if(T_DISPLAY)
        # Cases that start real agents and tray icons on one X display each get a process and
        # a display of their own: what one leaves on the display must not reach the next.
        set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
            /bin/sh ${CMAKE_SOURCE_DIR}/tests/isolated-run.sh --display ${CMAKE_BINARY_DIR}/bin)
        gtest_discover_tests(${name}
            TEST_PREFIX ${name}.
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT ${VEILMARK_TEST_TIMEOUT})
        return()
    endif()
    add_test(NAME ${name}
        COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/isolated-run.sh
            ${CMAKE_BINARY_DIR}/bin $<TARGET_FILE:${name}>)
    # A whole program takes a few of one case's limits at most; a hang ends there.
    math(EXPR limit "5 * ${VEILMARK_TEST_TIMEOUT}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
endfunction()
