# One helper registers every test program. Each program is one CTest test: all its cases run in
# one process, through tests/isolated-run.sh: a fresh private HOME, configuration and temporary
# folder, no display (offscreen Qt), the locale pinned, and the bin folder of the programs. The
# test mains check after every case that it left the process as it found it (TestMain.h).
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
    set(display_option)
    if(T_DISPLAY)
        set(display_option --display)
    endif()
    add_test(NAME ${name}
        COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/tests/isolated-run.sh ${display_option}
            ${CMAKE_BINARY_DIR}/bin $<TARGET_FILE:${name}>)
    # Sources are still added after this call (target_sources): the time limit is counted once
    # the folder is read.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _veilmark_test_timeout ${name})")
endfunction()

# The program's time limit: one case's limit for each TEST, TEST_F and TEST_P in its sources.
function(_veilmark_test_timeout name)
    get_target_property(sources ${name} SOURCES)
    get_target_property(folder ${name} SOURCE_DIR)
    set(cases 0)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
        file(STRINGS ${source} lines REGEX "^TEST(_F|_P)?\\(")
        list(LENGTH lines n)
        math(EXPR cases "${cases} + ${n}")
    endforeach()
    if(cases EQUAL 0)
        set(cases 1)
    endif()
    math(EXPR limit "${cases} * ${VEILMARK_TEST_TIMEOUT}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
endfunction()
