# One helper registers every test binary, so each runs with the same throwaway environment:
# no display, a private HOME and configuration folder, and the bin folder of the programs.
# GUI tests get a main that makes the QApplication.
function(veilmark_add_test name)
    cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
    if(T_GUI)
        add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/GuiTestMain.cpp)
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest Qt6::Widgets)
    else()
        add_executable(${name} ${T_SOURCES})
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    endif()
    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    file(MAKE_DIRECTORY ${home})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;VEILMARK_BIN=${CMAKE_BINARY_DIR}/bin;TMPDIR=${home}")
endfunction()
