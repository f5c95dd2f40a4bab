# A guard against a hung suite, not a measure of speed: a sanitizer build on a loaded two-core
# machine takes some suites past four minutes.
set(PEBBLECREST_TEST_TIMEOUT 1200)
set(PEBBLECREST_TESTING_DIR ${CMAKE_CURRENT_LIST_DIR})

# pebblecrest_add_test(<name> SOURCES <files...> [LIBS <targets...>] [RUN_SERIAL])
#
# One QtTest executable per test file, registered with ctest and run headless. Its main must be
# PEBBLECREST_TEST_MAIN or PEBBLECREST_TEST_GUILESS_MAIN (tests/support/testmain.h), or call
# testsupport::runTests, so that a thread fault fails it; the build refuses a suite without.
function(pebblecrest_add_test name)
    cmake_parse_arguments(ARG "RUN_SERIAL" "" "SOURCES;LIBS" ${ARGN})
    set(sources)
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND sources ${source})
    endforeach()
    string(REPLACE ";" "|" source_list "${sources}")
    set(guarded ${CMAKE_CURRENT_BINARY_DIR}/${name}.guarded)
    add_custom_command(OUTPUT ${guarded}
        COMMAND ${CMAKE_COMMAND} -DSUITE=${name} -DSOURCES=${source_list} -DSTAMP=${guarded}
            -P ${PEBBLECREST_TESTING_DIR}/CheckTestMain.cmake
        DEPENDS ${sources} ${PEBBLECREST_TESTING_DIR}/CheckTestMain.cmake
        COMMENT "Checking that ${name} runs under the thread-fault guard"
        VERBATIM)

    add_executable(${name} ${ARG_SOURCES} ${guarded})
    target_link_libraries(${name} PRIVATE pebblecrest_options Qt5::Test
        pebblecrest_threadfaultguard ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE QT_FORCE_ASSERTS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.network.ssl.warning=false"
        TIMEOUT ${PEBBLECREST_TEST_TIMEOUT})
    if(ARG_RUN_SERIAL)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()
