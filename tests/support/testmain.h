#pragma once

#include "tests/support/threadfaultguard.h"

#include <QObject>
#include <QtTest>

// Every suite's main, in place of QTEST_MAIN and QTEST_GUILESS_MAIN: the same application object
// and run, with the thread-fault guard over QtTest's message handler. QtTest installs that
// handler as the run starts and does not pass the messages it logs on, so a handler installed
// before it would never see them. pebblecrest_add_test refuses a suite without one of these.

namespace testsupport {

// QTest::qExec with the guard installed once QtTest's handler is in place, and again after the
// run, when QtTest has put back the handler it replaced, for what the test object's and the
// application's destruction write.
inline int runTests(QObject *testObject, int argc, char **argv) {
    QTest::qInit(testObject, argc, argv);
    ThreadFaultGuard::install();
    const int failures = QTest::qRun();
    QTest::qCleanup();
    ThreadFaultGuard::install();
    return failures;
}

} // namespace testsupport

#if defined(QT_WIDGETS_LIB)
#define PEBBLECREST_TEST_APPLICATION QApplication
#define PEBBLECREST_TEST_APPLICATION_SETUP QTEST_DISABLE_KEYPAD_NAVIGATION
#elif defined(QT_GUI_LIB)
#define PEBBLECREST_TEST_APPLICATION QGuiApplication
#define PEBBLECREST_TEST_APPLICATION_SETUP
#else
#define PEBBLECREST_TEST_APPLICATION QCoreApplication
#define PEBBLECREST_TEST_APPLICATION_SETUP
#endif

#define PEBBLECREST_TEST_MAIN(TestObject)                                                          \
    int main(int argc, char *argv[]) {                                                             \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        PEBBLECREST_TEST_APPLICATION app(argc, argv);                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        PEBBLECREST_TEST_APPLICATION_SETUP                                                         \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return testsupport::runTests(&tc, argc, argv);                                             \
    }

#define PEBBLECREST_TEST_GUILESS_MAIN(TestObject)                                                  \
    int main(int argc, char *argv[]) {                                                             \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        QCoreApplication app(argc, argv);                                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return testsupport::runTests(&tc, argc, argv);                                             \
    }
