# Run by the build for each suite that pebblecrest_add_test registers (cmake -P, with SUITE, the
# suite's SOURCES separated by "|" and the STAMP to write): refuses a suite whose main runs its
# tests without the thread-fault guard, which QtTest's own main would.
string(REPLACE "|" ";" sources "${SOURCES}")
set(guarded FALSE)
foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
        continue()
    endif()
    file(READ ${source} text)
    if(text MATCHES "QTEST_(APPLESS_|GUILESS_)?MAIN|QTest::qExec")
        message(FATAL_ERROR "${SUITE}: ${source} runs its tests through QtTest's own main, "
            "where a thread fault passes; use PEBBLECREST_TEST_MAIN or "
            "PEBBLECREST_TEST_GUILESS_MAIN from tests/support/testmain.h")
    endif()
    if(text MATCHES "PEBBLECREST_TEST_(GUILESS_)?MAIN\\(|testsupport::runTests\\(")
        set(guarded TRUE)
    endif()
endforeach()
if(NOT guarded)
    message(FATAL_ERROR "${SUITE}: no source runs the tests through PEBBLECREST_TEST_MAIN, "
        "PEBBLECREST_TEST_GUILESS_MAIN or testsupport::runTests (tests/support/testmain.h)")
endif()
file(TOUCH ${STAMP})
