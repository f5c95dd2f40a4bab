#include "app/mainwindow.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/offlineconfig.h"
#include "tests/support/pipewatch.h"
#include "tests/support/rawhttpresponder.h"
#include "tests/support/readabletext.h"
#include "tests/support/resourcemarkup.h"
#include "tests/support/testmain.h"
#include "tests/support/workingfolder.h"

#include <QLabel>
#include <QtTest>

#include <memory>

using namespace testsupport;

// The error that a failed news list shows in place of the cards, with the reason phrase of the
// server's status line in it. The configuration points the web service at a responder that
// sends any status line; it is made once per process, hence a suite of its own.
class TestNewsError : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void reasonPhraseLoadsNothing_data();
    void reasonPhraseLoadsNothing();

private:
    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<RawHttpResponder> m_responder;
};

void TestNewsError::initTestCase() {
    m_folder = std::make_unique<WorkingFolder>();
    QVERIFY(m_folder->isValid());
    m_responder = std::make_unique<RawHttpResponder>();
    QString error;
    QVERIFY2(m_responder->start(&error), qPrintable(error));
    LauncherConfig config = offlineConfig();
    config.webServiceBaseUrl = QUrl(m_responder->baseUrl());
    LauncherConfig::install(config);
}

void TestNewsError::cleanupTestCase() {
    m_responder.reset();
    m_folder.reset();
}

void TestNewsError::reasonPhraseLoadsNothing_data() {
    addResourceMarkupRows();
}

// The reason phrase shows as the server wrote it, markup and all, and nothing it names is read.
void TestNewsError::reasonPhraseLoadsNothing() {
    QFETCH(QString, markup);
    QFETCH(bool, endless);
    PipeWatch pipes;
    const QString pipe = pipes.add(endless ? PipeWatch::Kind::Endless : PipeWatch::Kind::Ends);
    QVERIFY(!pipe.isEmpty());
    const QString reason = resourceMarkup(markup, pipe);
    m_responder->setAnswer("HTTP/1.1 503 " + reason.toLatin1() +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

    MainWindow window;
    window.show();
    QList<QLabel *> labels;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(labels = newsArea(&window)->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
             .isEmpty(),
        20000);
    QCOMPARE(labels.size(), 1);
    QLabel *label = labels.first();
    // Drawn as the screen would draw it: a label lays out its text, pictures included, then.
    label->grab();

    QCOMPARE(pipes.opened(), QStringList());
    const QString shown = readableText(label);
    QVERIFY2(shown.contains(QStringLiteral("server replied: ") + reason), qPrintable(shown));
}

PEBBLECREST_TEST_MAIN(TestNewsError)
#include "tst_newserror.moc"
