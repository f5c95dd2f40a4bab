#include "app/settings/settings.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/messagecapture.h"
#include "tests/support/testfiles.h"
#include "tests/support/workingfolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace testsupport;

namespace {

const QString kPath = QStringLiteral("user/settings.json");
// What reading a file that cannot be read gives, so that a lost file never passes for an empty
// one.
const QByteArray kUnreadable("<unreadable>");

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

    QCOMPARE(readFile(kPath, kUnreadable), QByteArray("{\n"
                                                      "    \"game\": {\n"
                                                      "    },\n"
                                                      "    \"video\": {\n"
                                                      "    }\n"
                                                      "}\n"));
    QCOMPARE(settings.m_json, QJsonObject({{"game", QJsonObject()}, {"video", QJsonObject()}}));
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
    QTest::newRow("empty file") << QByteArray() << QJsonObject();
    QTest::newRow("array") << QByteArray("[1, 2, 3]") << QJsonObject();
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
    QVERIFY(m_messages->debugLines().isEmpty());
}

void TestSettings::unparsableFileKeepsMemory() {
    Settings settings(nullptr);
    settings[QStringLiteral("launcher-secure")] = QStringLiteral("AAAA");
    QVERIFY(writeFile(kPath, QByteArray("{ truncated")));

    settings.load();

    QCOMPARE(settings.m_json.value("launcher-secure").toString(), QStringLiteral("AAAA"));
    QVERIFY(settings.m_json.contains("game"));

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
    QVERIFY(QFile::remove(kPath));

    settings.load();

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
    m_messages->clear();

    settings.load();

    QCOMPARE(m_messages->debugLines(), QStringList{"Failed to open settings for reading"});
    QCOMPARE(settings.m_json.value("other").toInt(), 5);
}

void TestSettings::failedWriteKeepsOldFile() {
#ifdef Q_OS_UNIX
    Settings settings(nullptr);
    const QByteArray before = readFile(kPath, kUnreadable);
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
    QCOMPARE(readFile(kPath, kUnreadable), before);
    QCOMPARE(QDir(QStringLiteral("user")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"settings.json"});
    QCOMPARE(settings.m_json.value("launcher-secure").toString().size(), 4096);
#else
    QSKIP("needs a file-size limit");
#endif
}

// The file holds the saved credentials, and the key material that opens them is readable by
// every local account: only the player may read the file or list the folder.
void TestSettings::ownerOnly_data() {
    QTest::addColumn<bool>("existing"); // a folder and file made open to all by an earlier run

    QTest::newRow("first start") << false;
    QTest::newRow("existing, tightened by the save") << true;
}

void TestSettings::ownerOnly() {
#ifdef Q_OS_UNIX
    QFETCH(bool, existing);
    const mode_t previousMask = umask(022);
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                   QFile::ExeOther;
    if (existing) {
        QVERIFY(QDir().mkdir(QStringLiteral("user")));
        QVERIFY(QFile::setPermissions(QStringLiteral("user"), all));
        QVERIFY(writeFile(kPath, QByteArray("{\"game\": {}, \"video\": {}}")));
        QVERIFY(QFile::setPermissions(
            kPath, all & ~QFile::Permissions(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
    }

    Settings settings(nullptr);
    settings[QStringLiteral("launcher-secure")] = QStringLiteral("c2VjcmV0");
    settings.save();
    umask(previousMask);

    const auto mode = [](const QString &path) {
        struct stat info {};
        return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 01000;
    };
    QCOMPARE(QString::number(mode(QStringLiteral("user")), 8), QStringLiteral("700"));
    QCOMPARE(QString::number(mode(kPath), 8), QStringLiteral("600"));
#else
    QSKIP("owner-only modes are a POSIX notion");
#endif
}

// A save killed between writing its temporary copy and renaming it leaves the copy, with the
// saved credentials in it, beside the file.
void TestSettings::staleTemporaryFilesAreRemoved() {
    QVERIFY(QDir().mkdir(QStringLiteral("user")));
    const QByteArray content("{\"game\": {}, \"launcher-secure\": \"c2VjcmV0\", \"video\": {}}");
    QVERIFY(writeFile(kPath, content));
    for (const char *stale : {"settings.json.Xa9Qw2", "settings.json.aaaaaa"})
        QVERIFY(writeFile(QStringLiteral("user/") + QLatin1String(stale), content));
    const QStringList others{"notes.txt", "settings.json.bak", "settings.json.Xa9Qw2x",
                             "settings.json.Xa9-w2", "xsettings.json.Xa9Qw2"};
    for (const QString &other : others)
        QVERIFY(writeFile(QStringLiteral("user/") + other, QByteArray("keep")));

    Settings settings(nullptr);

    QStringList expected = others;
    expected << QStringLiteral("settings.json");
    expected.sort();
    QCOMPARE(QDir(QStringLiteral("user")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             expected);
    QCOMPARE(readFile(kPath, kUnreadable), content);
    QCOMPARE(settings.m_json.value("launcher-secure").toString(), QStringLiteral("c2VjcmV0"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
