/*
 * Tests Settings, the JSON store kept in user/settings.json below the current folder. The
 * constructor loads the file and, on first start, writes empty game and video sections. load
 * replaces memory with the file when it parses, and save writes memory through a temporary copy
 * that is renamed over the file. The cases pin the behaviour for unparsable, missing, unreadable
 * and unwritable files, the owner-only modes of folder and file, saving as an unprivileged account
 * whose rights force an in-place write, and the removal of stale temporary copies. The program
 * doubles as that account's store: given kSaveAndExit and a folder, main runs saveAndExit instead
 * of the tests.
 */
#include "app/settings/settings.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/messagecapture.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"
#include "tests/support/workingfolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace testsupport;

namespace {

const QString kPath = QStringLiteral("user/settings.json");
// What reading a file that cannot be read gives, so that a lost file never passes for an empty
// one.
const QByteArray kUnreadable("<unreadable>");

// With this argument and an installation folder, the test program loads the store there, saves
// it with a value, writes each debug line to its standard output and ends: the store as
// another account runs it.
const char kSaveAndExit[] = "--save-and-exit";
// saveAndExit stores this value, and the test looks for it again in the file the other account
// wrote.
const QString kSavedValue = QStringLiteral("c2VjcmV0");

#ifdef Q_OS_UNIX
constexpr uid_t kPlayer = 65534; // an account without privileges, "nobody" on most systems

struct stat fileStatus(const QString &path) {
    struct stat info {};
    // lstat does not follow a link. A failed call gives mode 1000, which no expected mode has, so
    // a missing path fails the comparison instead of reading as 0.
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_mode = 01000;
    return info;
}

QString modeOf(const QString &path) {
    // Keeps the permission bits only, as octal text: a regular file with mode 0100600 gives "600".
    return QString::number(fileStatus(path).st_mode & 07777, 8);
}

bool changeOwner(const QString &path, uid_t owner) {
    // Uses the account's id for the group as well, matching the --regid that the store runs with.
    return ::chown(QFile::encodeName(path).constData(), owner, owner) == 0;
}
#endif

int saveAndExit(const char *folder) {
    // Writes each message to standard output on its own line, so the parent can compare the other
    // account's debug lines.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        std::fprintf(stdout, "%s\n", qPrintable(message));
    });
    // Exit code 2 tells the parent that the folder could not be entered; otherwise the store
    // loads, takes the value and saves once.
    if (!QDir::setCurrent(QFile::decodeName(folder)))
        return 2;
    Settings settings(nullptr);
    settings[QStringLiteral("launcher-secure")] = kSavedValue;
    settings.save();
    return 0;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartWritesEmptySections();
    void loadsFileContent_data();
    void loadsFileContent();
    void unparsableFileKeepsMemory();
    void loadDiscardsUnsavedChanges();
    void loadAfterFileDeletedRewritesIt();
    void missingKeyThroughIndexIsSavedAsNull();
    void userFolderCannotBeCreated();
    void unreadableFileKeepsMemory();
    void failedWriteKeepsOldFile();
    void ownerOnly_data();
    void ownerOnly();
    void savedByThePlayer_data();
    void savedByThePlayer();
    void staleTemporaryFilesAreRemoved();

private:
    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<MessageCapture> m_messages;
};

void TestSettings::init() {
    m_folder = std::make_unique<WorkingFolder>();
    QVERIFY(m_folder->isValid());
    m_messages = std::make_unique<MessageCapture>();
}

void TestSettings::cleanup() {
    m_messages.reset();
    m_folder.reset();
}

void TestSettings::firstStartWritesEmptySections() {
    Settings settings(nullptr);

    // The constructor alone, with no user folder yet, creates both folder and file in the indented
    // layout.
    QCOMPARE(readFile(kPath, kUnreadable), QByteArray("{\n"
                                                      "    \"game\": {\n"
                                                      "    },\n"
                                                      "    \"video\": {\n"
                                                      "    }\n"
                                                      "}\n"));
    QCOMPARE(settings.m_json, QJsonObject({{"game", QJsonObject()}, {"video", QJsonObject()}}));
    // Exactly one save runs on first start.
    QCOMPARE(m_messages->debugLines(), QStringList{"Saving settings..."});
    // Nothing but the temporary file's rename may have touched the folder.
    QCOMPARE(QDir(QStringLiteral("user")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"settings.json"});
}

void TestSettings::loadsFileContent_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("object") << QByteArray("{\"video\": {\"fps-meter\": true}, \"x\": 1}")
                            << QJsonObject(
                                   {{"video", QJsonObject({{"fps-meter", true}})}, {"x", 1}});
    // An empty file, an array or text that does not parse all give an empty object; only a JSON
    // object is taken.
    QTest::newRow("empty file") << QByteArray() << QJsonObject();
    QTest::newRow("array") << QByteArray("[1, 2, 3]") << QJsonObject();
    // Parsing stops at the first NUL, so text after it is ignored; a NUL before the object closes
    // leaves the file unparsable.
    QTest::newRow("NUL byte ends the text")
        << QByteArrayLiteral("{\"game\": {}}\0{\"broken") << QJsonObject({{"game", QJsonObject()}});
    QTest::newRow("NUL byte inside the object")
        << QByteArrayLiteral("{\"game\": {}\0, \"video\": {}}") << QJsonObject();
    QTest::newRow("not JSON") << QByteArray("game=1") << QJsonObject();
    QTest::newRow("UTF-8") << QByteArray("{\"name\": \"J\xc3\xa9r\xc3\xb4me\"}")
                           << QJsonObject({{"name", QStringLiteral("J\u00e9r\u00f4me")}});
}

void TestSettings::loadsFileContent() {
    QFETCH(QByteArray, content);
    QFETCH(QJsonObject, expected);
    QVERIFY(QDir().mkdir(QStringLiteral("user")));
    QVERIFY(writeFile(kPath, content));

    Settings settings(nullptr);

    QCOMPARE(settings.m_json, expected);
    // Loading never rewrites the file, not even one that did not parse.
    QCOMPARE(readFile(kPath, kUnreadable), content);
    // Loading an existing file logs nothing, whatever it contains.
    QVERIFY(m_messages->debugLines().isEmpty());
}

void TestSettings::unparsableFileKeepsMemory() {
    // The constructor creates the folder and the file, so the truncated text below overwrites a
    // real settings file.
    Settings settings(nullptr);
    settings[QStringLiteral("launcher-secure")] = QStringLiteral("AAAA");
    QVERIFY(writeFile(kPath, QByteArray("{ truncated")));

    // The failed parse leaves memory as it was, including the unsaved value and the default
    // sections.
    settings.load();

    QCOMPARE(settings.m_json.value("launcher-secure").toString(), QStringLiteral("AAAA"));
    QVERIFY(settings.m_json.contains("game"));

    // The next save replaces the broken file with the contents of memory.
    settings.save();
    QCOMPARE(QJsonDocument::fromJson(readFile(kPath, kUnreadable)).object(), settings.m_json);
}

void TestSettings::loadDiscardsUnsavedChanges() {
    QVERIFY(QDir().mkdir(QStringLiteral("user")));
    QVERIFY(writeFile(
        kPath, QByteArray("{\"game\": {}, \"launcher-secure\": \"c2VjcmV0\", \"video\": {}}")));
    Settings settings(nullptr);
    QVERIFY(settings.m_json.contains("launcher-secure"));

    settings.m_json.remove(QStringLiteral("launcher-secure"));
    settings[QStringLiteral("game")] = QJsonObject({{"language", "de"}});
    // load throws away both the removal and the change, takes the file's content instead and logs
    // nothing.
    settings.load();

    QCOMPARE(settings.m_json.value("launcher-secure").toString(), QStringLiteral("c2VjcmV0"));
    QCOMPARE(settings.m_json.value("game").toObject(), QJsonObject());
    QVERIFY(m_messages->debugLines().isEmpty());
}

void TestSettings::loadAfterFileDeletedRewritesIt() {
    QVERIFY(QDir().mkdir(QStringLiteral("user")));
    QVERIFY(writeFile(kPath,
                      QByteArray("{\"game\": {\"language\": \"fr\"}, \"launcher-secure\": \"AAAA\","
                                 " \"other\": [1], \"video\": {\"display-mode\": 1}}")));
    Settings settings(nullptr);
    // The file disappears behind the back of the loaded store.
    QVERIFY(QFile::remove(kPath));

    settings.load();

    // A missing file resets the game and video sections to empty objects, keeps every other key
    // and is written back at once with one save.
    const QJsonObject expected{{"game", QJsonObject()},
                               {"launcher-secure", "AAAA"},
                               {"other", QJsonArray{1}},
                               {"video", QJsonObject()}};
    QCOMPARE(settings.m_json, expected);
    QCOMPARE(QJsonDocument::fromJson(readFile(kPath, kUnreadable)).object(), expected);
    QCOMPARE(m_messages->debugLines(), QStringList{"Saving settings..."});
}

void TestSettings::missingKeyThroughIndexIsSavedAsNull() {
    Settings settings(nullptr);

    // operator[] inserts a missing key as null, and save writes that null instead of leaving the
    // key out.
    QVERIFY(settings[QStringLiteral("launcher-secure")].isNull());
    QVERIFY(settings.m_json.contains("launcher-secure"));
    settings.save();

    const QJsonObject saved = QJsonDocument::fromJson(readFile(kPath, kUnreadable)).object();
    QVERIFY(saved.contains("launcher-secure"));
    QVERIFY(saved.value("launcher-secure").isNull());
}

void TestSettings::userFolderCannotBeCreated() {
    // A plain file where the folder belongs: neither mkdir nor any write below it can succeed,
    // whatever the test's privileges.
    QVERIFY(writeFile(QStringLiteral("user"), QByteArray("not a folder")));

    Settings settings(nullptr);

    // The failed mkdir is reported, and the first-start save still runs and then fails; memory
    // still gets the default sections.
    QCOMPARE(m_messages->debugLines(),
             QStringList({"Failed to create user folder", "Saving settings...",
                          "Failed to save settings to file"}));
    QCOMPARE(settings.m_json, QJsonObject({{"game", QJsonObject()}, {"video", QJsonObject()}}));
    QCOMPARE(readFile(QStringLiteral("user"), kUnreadable), QByteArray("not a folder"));
}

void TestSettings::unreadableFileKeepsMemory() {
    Settings settings(nullptr);
    settings[QStringLiteral("other")] = 5;
    QVERIFY(QFile::remove(kPath));
    // A folder in the file's place exists but cannot be opened as a file, also for root.
    QVERIFY(QDir().mkdir(kPath));
    // Clears the first-start save line, so only the load's line is compared.
    m_messages->clear();

    settings.load();

    // A file that exists but cannot be opened keeps memory and saves nothing, unlike a missing
    // file, which resets sections and saves.
    QCOMPARE(m_messages->debugLines(), QStringList{"Failed to open settings for reading"});
    QCOMPARE(settings.m_json.value("other").toInt(), 5);
}

void TestSettings::failedWriteKeepsOldFile() {
#ifdef Q_OS_UNIX
    Settings settings(nullptr);
    const QByteArray before = readFile(kPath, kUnreadable);
    // The 4096 characters push the file well past the 1024-byte limit below.
    settings[QStringLiteral("launcher-secure")] = QString(4096, QLatin1Char('A'));
    m_messages->clear();

    {
        // The write fails part-way, as on a full disk.
        const FileSizeLimit limit(1024);
        QVERIFY(limit.isValid());
        settings.save();
    }

    QCOMPARE(m_messages->debugLines(),
             QStringList({"Saving settings...", "Failed to save settings to file"}));
    // The earlier file stays byte for byte, no temporary copy is left behind, and memory keeps the
    // value for a later save.
    QCOMPARE(readFile(kPath, kUnreadable), before);
    QCOMPARE(QDir(QStringLiteral("user")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"settings.json"});
    QCOMPARE(settings.m_json.value("launcher-secure").toString().size(), 4096);
#else
    QSKIP("needs a file-size limit");
#endif
}

// The file holds the saved credentials, and the key material that opens them is readable by
// every local account: the group and others lose every right to the folder and the file, at the
// latest when the store loads, and no right is ever added.
void TestSettings::ownerOnly_data() {
    QTest::addColumn<int>("folderBefore"); // -1: none yet
    QTest::addColumn<int>("fileBefore");   // -1: none yet
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("folderAfter");
    QTest::addColumn<int>("fileAfter");

    QTest::newRow("first start") << -1 << -1 << false << 0700 << 0600;
    // Existing modes lose their group and other bits but keep the owner's: 0755 becomes 0700, and
    // a read-only 0555 folder becomes 0500 without gaining write access.
    QTest::newRow("an older version's, loaded") << 0755 << 0644 << false << 0700 << 0600;
    QTest::newRow("an older version's, saved") << 0755 << 0644 << true << 0700 << 0600;
    QTest::newRow("the group's") << 0770 << 0660 << false << 0700 << 0600;
    QTest::newRow("others may only enter") << 0711 << 0600 << false << 0700 << 0600;
    QTest::newRow("read-only, loaded") << 0555 << 0444 << false << 0500 << 0400;
    // Saving with a read-only folder still leaves the file at 0600, although it was 0644 before.
    QTest::newRow("read-only folder, saved") << 0555 << 0644 << true << 0500 << 0600;
}

void TestSettings::ownerOnly() {
#ifdef Q_OS_UNIX
    QFETCH(int, folderBefore);
    QFETCH(int, fileBefore);
    QFETCH(bool, save);
    QFETCH(int, folderAfter);
    QFETCH(int, fileAfter);

    // A umask of 022 alone would give new files 0644 and folders 0755, so the expected 0600 and
    // 0700 must come from the store itself.
    const mode_t previousMask = umask(022);
    if (fileBefore >= 0) {
        QVERIFY(QDir().mkdir(QStringLiteral("user")));
        QVERIFY(writeFile(kPath, QByteArray("{\"game\": {}, \"video\": {}}")));
        QVERIFY(::chmod(QFile::encodeName(kPath).constData(), mode_t(fileBefore)) == 0);
        QVERIFY(::chmod("user", mode_t(folderBefore)) == 0);
    }

    {
        // The store is destroyed before the umask is restored and the modes are read.
        Settings settings(nullptr);
        if (save) {
            settings[QStringLiteral("launcher-secure")] = kSavedValue;
            settings.save();
        }
    }
    umask(previousMask);

    // Modes, not failed accesses: the test may run as root, whom modes do not stop.
    QCOMPARE(modeOf(QStringLiteral("user")), QString::number(folderAfter, 8));
    QCOMPARE(modeOf(kPath), QString::number(fileAfter, 8));
    if (save)
        QVERIFY(readFile(kPath, kUnreadable).contains(kSavedValue.toLatin1()));
    ::chmod("user", 0700);
#else
    QSKIP("owner-only modes are a POSIX notion");
#endif
}

// The player may write the file but not create one beside it when the folder is another
// account's: the file is then written in place. Where the folder is the player's, the save still
// goes through a copy that replaces the file. Run as an account without privileges, since root
// may create files anywhere.
void TestSettings::savedByThePlayer_data() {
    QTest::addColumn<bool>("playersFolder");
    QTest::addColumn<bool>("playersFile"); // else another account's, writable by all
    QTest::addColumn<int>("fileAfter");

    // When the folder belongs to another account, the player cannot create a copy beside the file,
    // so the file keeps its inode; a file owned by that other account also keeps its 0666 mode,
    // which the player may not change.
    QTest::newRow("another's folder, the player's file") << false << true << 0600;
    QTest::newRow("another's folder and file") << false << false << 0666;
    QTest::newRow("the player's folder") << true << true << 0600;
}

void TestSettings::savedByThePlayer() {
#ifdef Q_OS_UNIX
    QFETCH(bool, playersFolder);
    QFETCH(bool, playersFile);
    QFETCH(int, fileAfter);

    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Switching accounts needs root to switch from and setpriv to do it; otherwise the case is
    // skipped.
    if (geteuid() != 0 || setpriv.isEmpty())
        QSKIP("running the store as another account needs root and setpriv");

    // The account must reach the installation and the program.
    QVERIFY(::chmod(QFile::encodeName(m_folder->path()).constData(), 0755) == 0);
    const QString program = QDir(m_folder->path()).filePath(QStringLiteral("store"));
    // A copy of this test program inside the folder is what the account runs with kSaveAndExit.
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);

    QVERIFY(QDir().mkdir(QStringLiteral("user")));
    QVERIFY(writeFile(kPath, QByteArray("{\"game\": {\"language\": \"de\"}, \"video\": {}}")));
    // Folder and file start with group and other rights, which the store removes wherever its
    // account may.
    QVERIFY(::chmod("user", 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(kPath).constData(), playersFile ? 0644 : 0666) == 0);
    if (playersFolder)
        QVERIFY(changeOwner(QStringLiteral("user"), kPlayer));
    if (playersFile)
        QVERIFY(changeOwner(kPath, kPlayer));
    // The inode separates an in-place write, which keeps it, from a renamed copy, which brings a
    // new one.
    const ino_t inodeBefore = fileStatus(kPath).st_ino;

    QProcess store;
    store.setProcessChannelMode(QProcess::SeparateChannels);
    // setpriv sets the real and effective user and group to the account and clears the
    // supplementary groups before it runs the copy.
    store.start(setpriv,
                {QStringLiteral("--reuid=%1").arg(kPlayer),
                 QStringLiteral("--regid=%1").arg(kPlayer), QStringLiteral("--clear-groups"),
                 program, QLatin1String(kSaveAndExit), m_folder->path()});
    // Waits up to 60 seconds; on a failed exit, standard error becomes the failure message.
    QVERIFY(store.waitForFinished(60000));
    QVERIFY2(store.exitStatus() == QProcess::NormalExit && store.exitCode() == 0,
             store.readAllStandardError().constData());

    QCOMPARE(QString::fromUtf8(store.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             QStringList{"Saving settings..."});
    const QJsonObject saved = QJsonDocument::fromJson(readFile(kPath, kUnreadable)).object();
    QCOMPARE(saved.value("launcher-secure").toString(), kSavedValue);
    QCOMPARE(saved.value("game").toObject().value("language").toString(), QStringLiteral("de"));
    // The inode is kept exactly when the folder is not the player's.
    QCOMPARE(fileStatus(kPath).st_ino == inodeBefore, !playersFolder);
    QCOMPARE(modeOf(kPath), QString::number(fileAfter, 8));
    // The file belongs to the player when the player owned it or created its replacement;
    // otherwise it stays root's.
    QCOMPARE(fileStatus(kPath).st_uid, playersFile || playersFolder ? kPlayer : uid_t(0));
    // Only the player's folder can be tightened to 700; root's folder stays at 755.
    QCOMPARE(modeOf(QStringLiteral("user")),
             playersFolder ? QStringLiteral("700") : QStringLiteral("755"));
    QCOMPARE(QDir(QStringLiteral("user")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"settings.json"});
#else
    QSKIP("accounts and modes are POSIX notions here");
#endif
}

// A save killed between writing its temporary copy and renaming it leaves the copy, with the
// saved credentials in it, beside the file.
void TestSettings::staleTemporaryFilesAreRemoved() {
    QVERIFY(QDir().mkdir(QStringLiteral("user")));
    const QByteArray content("{\"game\": {}, \"launcher-secure\": \"c2VjcmV0\", \"video\": {}}");
    QVERIFY(writeFile(kPath, content));
    // These names, settings.json followed by a dot and six letters or digits, count as leftover
    // copies and must go.
    for (const char *stale : {"settings.json.Xa9Qw2", "settings.json.aaaaaa"})
        QVERIFY(writeFile(QStringLiteral("user/") + QLatin1String(stale), content));
    // Each of these differs in one way: a different suffix, seven characters, a character that is
    // not a letter or digit, or a prefix before the name, so none may be removed.
    const QStringList others{"notes.txt", "settings.json.bak", "settings.json.Xa9Qw2x",
                             "settings.json.Xa9-w2", "xsettings.json.Xa9Qw2"};
    for (const QString &other : others)
        QVERIFY(writeFile(QStringLiteral("user/") + other, QByteArray("keep")));

    // Construction alone clears the leftover copies, and the real file is loaded without being
    // rewritten.
    Settings settings(nullptr);

    QStringList expected = others;
    expected << QStringLiteral("settings.json");
    expected.sort();
    QCOMPARE(QDir(QStringLiteral("user")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             expected);
    QCOMPARE(readFile(kPath, kUnreadable), content);
    QCOMPARE(settings.m_json.value("launcher-secure").toString(), QStringLiteral("c2VjcmV0"));
}

int main(int argc, char **argv) {
    // Exactly two arguments with kSaveAndExit first run the store as the other account would, with
    // no test framework and no application object.
    if (argc == 3 && qstrcmp(argv[1], kSaveAndExit) == 0)
        return saveAndExit(argv[2]);
    QCoreApplication app(argc, argv);
    TestSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return testsupport::runTests(&test, argc, argv);
}
#include "tst_settings.moc"
