/*
 * Tests InstallationPaths in two ways: textNamesInside judges a relative name from its text alone,
 * while folderResolvesInside and resolvesInside judge it against a real tree of folders and
 * symbolic links. initTestCase builds that tree once under a temporary folder. Each data row then
 * pairs a path with the expected answers.
 */
#include "patcher/installationpaths.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestInstallationPaths : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void textNamesInside_data();
    void textNamesInside();
    void resolvesInside_data();
    void resolvesInside();

private:
    // Holds the tree for the whole test case; it is removed when the test object is destroyed.
    QTemporaryDir m_dir;
    // The root/install folder that every path in resolvesInside is judged against.
    QString m_installation;
};

void TestInstallationPaths::textNamesInside_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");

    QTest::newRow("file") << "game.exe" << true;
    QTest::newRow("in a folder") << "data/maps/a.bin" << true;
    QTest::newRow("backslashes") << "data\\maps\\a.bin" << true;
    QTest::newRow("dot on the way") << "./data/./a.bin" << true;
    QTest::newRow("dots in a name") << "data/..a/b..c" << true;
    QTest::newRow("trailing slash") << "data/" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("leading backslash") << "\\server\\share" << false;
    QTest::newRow("drive") << "C:/Windows/x.dll" << false;
    QTest::newRow("drive, relative") << "c:x.dll" << false;
    QTest::newRow("climbs out") << "../outside.dll" << false;
    QTest::newRow("climbs out on the way") << "a/../../x" << false;
    // Although this ends inside, the row expects any climb with ".." to be refused.
    QTest::newRow("climbs back in") << "a/../b" << false;
    QTest::newRow("climbs with backslashes") << "a\\..\\..\\x" << false;
    // Names that come down to the folder itself do not count as inside it.
    QTest::newRow("the folder itself") << "." << false;
    QTest::newRow("the folder, in dots") << "./." << false;
    QTest::newRow("the folder, with slashes") << ".//" << false;
    // A name is opened only up to its first NUL: the name checked would not be the one opened.
    const QString nul(1, QChar(0));
    // The "data" prefix is fine, yet the row expects the whole name refused.
    QTest::newRow("NUL after the name") << "data/keeplink.txt" + nul << false;
    QTest::newRow("NUL in a folder's name") << "data" + nul + "/a.bin" << false;
    QTest::newRow("line feed") << "data/a\n.bin" << false;
    QTest::newRow("tab") << "data/\ta.bin" << false;
    QTest::newRow("delete") << "data/a\x7f.bin" << false;
    QTest::newRow("C1 control") << "data/a" + QString(1, QChar(0x85)) + ".bin" << false;
    // Only control characters are refused; other letters outside ASCII pass.
    QTest::newRow("letters beyond ASCII") << "data/Straße/ü.bin" << true;
}

void TestInstallationPaths::textNamesInside() {
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QCOMPARE(InstallationPaths::textNamesInside(path), inside);
}

void TestInstallationPaths::initTestCase() {
    QVERIFY(m_dir.isValid());
    // install/ with a folder, links to a folder and a file inside, links to a folder and a file
    // outside, and a link to nowhere; outside/ beside it.
    const QString root = m_dir.path();
    m_installation = root + QStringLiteral("/install");
    // mkpath makes install and install/data in one call.
    QVERIFY(QDir().mkpath(m_installation + QStringLiteral("/data")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/outside")));
    QFile outsideFile(root + QStringLiteral("/outside/secret"));
    // Opening for writing creates an empty file, so the links to it point at something that
    // exists.
    QVERIFY(outsideFile.open(QIODevice::WriteOnly));
    QFile insideFile(m_installation + QStringLiteral("/data/a.bin"));
    QVERIFY(insideFile.open(QIODevice::WriteOnly));
    const QList<QPair<QString, QString>> links{
        {QStringLiteral("/install/back"), QStringLiteral("/install/data")},
        {QStringLiteral("/install/file-in"), QStringLiteral("/install/data/a.bin")},
        {QStringLiteral("/install/out"), QStringLiteral("/outside")},
        {QStringLiteral("/install/file-out"), QStringLiteral("/outside/secret")},
        {QStringLiteral("/install/nowhere"), QStringLiteral("/missing")},
    };
    // QFile::link takes the target first, so each link is made at root + link and points at the
    // absolute path root + target.
    for (const auto &[link, target] : links)
        QVERIFY(QFile::link(root + target, root + link));
}

void TestInstallationPaths::resolvesInside_data() {
    QTest::addColumn<QString>("path");
    // Judges only the folders leading to the path, so a link standing at the path's own place is
    // not followed.
    QTest::addColumn<bool>("folderInside"); // folderResolvesInside: the folders on the way
    QTest::addColumn<bool>("inside");       // resolvesInside: and a link in the path's place

    QTest::newRow("file") << "a.dat" << true << true;
    QTest::newRow("in a folder") << "data/a.bin" << true << true;
    QTest::newRow("folders still to make") << "new/deeper/a.dat" << true << true;
    QTest::newRow("through a link inside") << "back/a.bin" << true << true;
    QTest::newRow("link to a file inside") << "file-in" << true << true;
    // The folder "out" on the way leads outside, so both answers are false.
    QTest::newRow("through a link outside") << "out/secret" << false << false;
    QTest::newRow("through a link outside, folders to make") << "out/new/a.dat" << false << false;
    QTest::newRow("through a link to nowhere") << "nowhere/a.dat" << false << false;
    // Here the only folder on the way is the installation, so folderInside holds, but the link at
    // the path's place points outside.
    QTest::newRow("link to a folder outside") << "out" << true << false;
    QTest::newRow("link to a file outside") << "file-out" << true << false;
    QTest::newRow("link to nowhere") << "nowhere" << true << false;
}

void TestInstallationPaths::resolvesInside() {
    QFETCH(QString, path);
    QFETCH(bool, folderInside);
    QFETCH(bool, inside);

    // A new object for each row, so what it keeps from one row never answers another.
    InstallationPaths paths{QDir(m_installation)};
    QCOMPARE(paths.folderResolvesInside(path), folderInside);
    QCOMPARE(paths.resolvesInside(path), inside);
    // Asked again, from what it kept of the folders.
    QCOMPARE(paths.resolvesInside(path), inside);
}

PEBBLECREST_TEST_GUILESS_MAIN(TestInstallationPaths)
#include "tst_installationpaths.moc"
