#include "app/mainwindow.h"
#include "tests/logupload/logrun.h"
#include "tests/support/mainwindowparts.h"
#include "tests/support/messagecapture.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QtTest>

#include <functional>
#include <memory>

using namespace logtest;
using namespace testsupport;
using devservice::RecordedRequest;

namespace {

// Compared whole with each box's text, so any change in the window's wording has to be made here
// too.
const QString kWarningText =
    QStringLiteral("Pebblecrest could not start with your current graphics card drivers!\n\n"
                   "Your drivers do not support OpenGL contexts.\n\n"
                   "It's highly likely that you are missing your graphics card drivers.\n\n"
                   "Please install them from your manufacturer's website!\n"
                   "We've opened an online article with further help on your computer.");

// One warning box as the player saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    // True only when the box's parent is a MainWindow that is not yet visible, which places the
    // box inside the constructor, before show().
    bool parentIsHiddenMainWindow;
    int openedBefore; // help pages opened before this box appeared
};

// Picks out the service's recorded requests for the upload endpoint, in the order the service
// holds them. The list is empty when no upload was made.
QList<RecordedRequest> uploads(devservice::DevService &service) {
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : service.requests()) {
        if (request.path == "/api/uploadLogs")
            found << request;
    }
    return found;
}

} // namespace

class TestMainWindowLogs : public QObject {
    Q_OBJECT

public slots:
    // Stands in for the desktop's browser.
    void openUrl(const QUrl &url) {
        m_opened << url;
        // Every visible top-level message box is checked at the moment a page opens. The warning
        // test requires this to stay false, so each page must open only once its box is gone.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
                m_openedWhileBoxShown = true;
        }
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void warning_data();
    void warning();
    void closingDuringTheUpload();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageCapture> m_messages;
    QList<QUrl> m_opened;
    bool m_openedWhileBoxShown = false;
};

void TestMainWindowLogs::initTestCase() {
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_env->isValid(), qPrintable(m_env->error()));
    // The handler is registered on this object for both schemes, so QDesktopServices::openUrl
    // reaches openUrl and no browser starts. It stays in place for the whole test case.
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

void TestMainWindowLogs::init() {
    // The relative user folder is wiped so that logs written for one data row are never read in
    // the next.
    QDir(QStringLiteral("user")).removeRecursively();
    m_env->service().clearRequests();
    m_env->service().clearFaults();
    m_opened.clear();
    m_openedWhileBoxShown = false;
    // A fresh capture for each test keeps earlier tests' lines out of the checks on debug lines.
    m_messages = std::make_unique<MessageCapture>();
}

void TestMainWindowLogs::cleanup() {
    // Deletes every QTimer child of the test object, so that none left over from this test fires
    // during the next one.
    qDeleteAll(findChildren<QTimer *>());
    m_messages.reset();
}

// Columns: the contents written as pebblecrest-<i>-0.log; how many warning boxes must appear; and
// the logs the upload body must carry. An empty list means no upload is expected and the "No logs
// to upload." line must appear instead.
void TestMainWindowLogs::warning_data() {
    QTest::addColumn<QList<QByteArray>>("logs");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QList<QByteArray>>("sent");

    const QByteArray crash = gameLog(kTraceback);
    QTest::newRow("no marker") << QList<QByteArray>{crash} << 0 << QList<QByteArray>{crash};
    // One box, not two: boxes are counted per log, not per marker.
    QTest::newRow("both markers in one log")
        << QList<QByteArray>{gameLog(kSoftwareMarker + kHardwareMarker)} << 1
        << QList<QByteArray>{};
    QTest::newRow("two logs with markers")
        << QList<QByteArray>{gameLog(kHardwareMarker), gameLog(kSoftwareMarker + "x\n")} << 2
        << QList<QByteArray>{};
    // The log holding both a traceback and a marker gets a box and stays out of the upload. The
    // plain crash log is the only one sent.
    QTest::newRow("marker beside a crash")
        << QList<QByteArray>{gameLog(kTraceback + kHardwareMarker), crash + "longer\n"} << 1
        << QList<QByteArray>{crash + "longer\n"};
}

void TestMainWindowLogs::warning() {
    QFETCH(QList<QByteArray>, logs);
    QFETCH(int, boxes);
    QFETCH(QList<QByteArray>, sent);

    for (int i = 0; i < logs.size(); ++i)
        QVERIFY(writeFile(QStringLiteral("user/logs/pebblecrest-%1-0.log").arg(i), logs.at(i)));

    QList<SeenBox> seen;
    // Records the box, presses Ok, then arms itself again for the next box. It is a std::function
    // so that the lambda can name itself. It captures by reference, and seen and closeBox outlive
    // the constructor call that uses them.
    std::function<void(QMessageBox *)> closeBox = [&](QMessageBox *box) {
        auto *window = qobject_cast<MainWindow *>(box->parentWidget());
        seen << SeenBox{box->windowTitle(),
                        box->text(),
                        box->icon(),
                        box->standardButtons(),
                        window && !window->isVisible(),
                        m_opened.size()};
        box->button(QMessageBox::Ok)->click();
        whenOpened<QMessageBox>(this, closeBox);
    };
    whenOpened<QMessageBox>(this, closeBox);

    auto window = std::make_unique<MainWindow>();
    // Every box was shown and closed, and every page opened, inside the constructor.
    QCOMPARE(seen.size(), boxes);
    const QUrl help(m_env->service().baseUrl() + QStringLiteral("/issues/ch001192.htm"));
    // The help address repeated once per box: with two boxes, two copies; with none, an empty
    // list.
    QCOMPARE(m_opened, QList<QUrl>() << QVector<QUrl>(boxes, help).toList());
    QVERIFY(!m_openedWhileBoxShown);
    for (int i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen.at(i).title, QStringLiteral("GPU Error"));
        QCOMPARE(seen.at(i).text, kWarningText);
        QCOMPARE(seen.at(i).icon, QMessageBox::Warning);
        QCOMPARE(seen.at(i).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(seen.at(i).parentIsHiddenMainWindow);
        // openedBefore equal to i means each page opened after its own box closed and before the
        // next box appeared.
        QCOMPARE(seen.at(i).openedBefore, i);
    }
    window->show();
    QVERIFY(window->isVisible());

    if (sent.isEmpty()) {
        // Checked without waiting: the line has to be there by the time show() returns.
        QVERIFY(m_messages->debugLines().contains("No logs to upload."));
    } else {
        // The upload is asynchronous, so the check polls. The body must equal the expected logs
        // encoded with the test environment's key.
        QTRY_COMPARE(uploads(m_env->service()).size(), 1);
        QCOMPARE(uploads(m_env->service()).constFirst().body,
                 uploadBody(sent, TestEnvironment::uploadKey()));
        QTRY_VERIFY(m_messages->debugLines().contains("\"received 1 logs\\n\""));
    }
    window.reset();
    // After destruction no *-0.log file is left, and exactly one *-1.log exists for each log
    // written, whether it was uploaded or warned about.
    QCOMPARE(QDir("user/logs").entryList({"*-0.log"}, QDir::Files), QStringList());
    QCOMPARE(QDir("user/logs").entryList({"*-1.log"}, QDir::Files).size(), logs.size());
    QCOMPARE(m_opened.size(), boxes);
}

// The player closes the launcher while the service still holds the upload's reply back: the
// window goes without waiting for it and without a word about it.
void TestMainWindowLogs::closingDuringTheUpload() {
    // Holds back the reply to the upload endpoint, so the window is destroyed while the request is
    // still outstanding.
    m_env->service().setFault(QStringLiteral("/api/uploadLogs"),
                              devservice::Fault{devservice::Fault::Kind::Delay, 0, 0, 2000, {}});
    QVERIFY(writeFile(QStringLiteral("user/logs/pebblecrest-0.log"), gameLog(kTraceback)));
    auto window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE(uploads(m_env->service()).size(), 1);
    window.reset();
    // Gives any late reply handler time to run and log something before the lines are read.
    QTest::qWait(100);
    const QStringList lines = m_messages->lines();
    QCOMPARE(lines.filter(QRegularExpression("received|Failed to upload")), QStringList());
    // No complaint of Qt's about an object touched from a thread it does not belong to; the
    // offscreen platform's own remarks aside.
    QCOMPARE(lines.filter(QRegularExpression("^(?!This plugin does not support )")),
             m_messages->debugLines());
    // "destructing patcher" must be the very next captured line after "main window destruct".
    QCOMPARE(lines.indexOf("main window destruct") + 1, lines.indexOf("destructing patcher"));
}

PEBBLECREST_TEST_MAIN(TestMainWindowLogs)
#include "tst_mainwindowlogs.moc"
