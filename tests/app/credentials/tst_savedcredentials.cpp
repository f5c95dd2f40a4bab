/*
 * Tests restoreCredentials, saveCredentials and forgetCredentials, which keep an encrypted user
 * name and password as a Base64 entry under kSavedCredentialsKey in the Settings store at
 * user/settings.json. Each test writes a store file that also holds an unrelated video section and
 * opens a Settings on it. It then compares the in-memory m_json and the file bytes, and uses the
 * captured debug lines to tell whether a save ran. FailingRandom makes the random source fail,
 * which reaches the error branch of the save.
 */
#include "app/config/launcherconfig.h"
#include "app/credentials/credentialstore.h"
#include "app/credentials/credentialstore_p.h"
#include "app/credentials/macaddress.h"
#include "app/credentials/savedcredentials.h"
#include "app/settings/settings.h"
#include "tests/support/credentialblob.h"
#include "tests/support/failingrandom.h"
#include "tests/support/messagecapture.h"
#include "tests/support/offlineconfig.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmain.h"
#include "tests/support/workingfolder.h"

#include <QDir>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

const QString kPath = QStringLiteral("user/settings.json");
// restoreCredentials prints this debug line when it drops an entry it cannot open.
const QString kRestoreFailed = QStringLiteral("failed to load secure data. deleting...");

QJsonObject credentials(const QString &username, const QString &password) {
    return QJsonObject{{QStringLiteral("username"), username},
                       {QStringLiteral("password"), password}};
}

QString blobText(const QJsonObject &saved, quint64 machineValue) {
    const std::unique_ptr<QByteArray> blob(encryptCredentials(saved, machineValue));
    // Returns the blob as Base64 in Latin-1 text, the form the store keeps under the credentials
    // key.
    return QString::fromLatin1(blob->toBase64());
}

// A store file with a section of its own beside the entry, which every operation must keep.
QJsonObject storeWith(const QJsonValue &entry) {
    // The video section must survive every operation, so comparing against storeWith checks that
    // nothing else in the file changed.
    QJsonObject store{{QStringLiteral("video"), QJsonObject{{QStringLiteral("fps-meter"), true}}}};
    // An undefined entry leaves the key out entirely instead of storing null.
    if (!entry.isUndefined())
        store.insert(kSavedCredentialsKey, entry);
    return store;
}

QJsonObject fileObject() {
    return QJsonDocument::fromJson(readFile(kPath)).object();
}

} // namespace

class TestSavedCredentials : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void restore_data();
    void restore();
    void save_data();
    void save();
    void forget_data();
    void forget();

private:
    // Writes the store's file and opens the store on it.
    std::unique_ptr<Settings> openStore(const QJsonObject &content);

    // Both are created in init and destroyed in cleanup, so each test function starts with an
    // empty folder and no captured lines.
    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<MessageCapture> m_messages;
};

void TestSavedCredentials::initTestCase() {
    installOfflineConfig();
}

void TestSavedCredentials::init() {
    m_folder = std::make_unique<WorkingFolder>();
    QVERIFY(m_folder->isValid());
    // Settings reads and writes below user, so the folder must exist before openStore writes the
    // file.
    QVERIFY(QDir().mkdir(QStringLiteral("user")));
    m_messages = std::make_unique<MessageCapture>();
}

void TestSavedCredentials::cleanup() {
    m_messages.reset();
    m_folder.reset();
}

std::unique_ptr<Settings> TestSavedCredentials::openStore(const QJsonObject &content) {
    // Returns null when the file cannot be written, which the callers turn into a failed QVERIFY.
    if (!writeFile(kPath, QJsonDocument(content).toJson()))
        return nullptr;
    auto settings = std::make_unique<Settings>(nullptr);
    // Clears whatever the constructor logged, so later checks see only the operation under test.
    m_messages->clear();
    return settings;
}

void TestSavedCredentials::restore_data() {
    QTest::addColumn<QJsonValue>("entry");
    // The user name and password restored, or nothing when nothing is.
    QTest::addColumn<QStringList>("restoredFields");

    // The value is read at run time, so the blobs made with it open on whatever machine runs the
    // test.
    const quint64 here = macAddressValue();
    const QJsonObject player = credentials("player", "hunter2");
    const QStringList none;
    QTest::newRow("nothing saved") << QJsonValue(QJsonValue::Undefined) << none;
    QTest::newRow("saved here") << QJsonValue(blobText(player, here))
                                << QStringList{"player", "hunter2"};
    // A blob without a password still restores, with an empty string as the password.
    QTest::newRow("members missing")
        << QJsonValue(blobText(QJsonObject{{"username", "player"}}, here))
        << QStringList{"player", ""};

    // Each of these is dropped from memory with its debug line.
    QTest::newRow("another machine")
        << QJsonValue(blobText(player, here ^ 0x0000020000000001ULL)) << none;
    QTest::newRow("empty") << QJsonValue(QString()) << none;
    QTest::newRow("not Base64 of a blob") << QJsonValue("!!! not a blob !!!") << none;
    // This blob has 19 bytes, one short of nonce and IV.
    QTest::newRow("too short") << QJsonValue(QString::fromLatin1(QByteArray(19, 'x').toBase64()))
                               << none;
    QTest::newRow("not a text") << QJsonValue(42) << none;
}

void TestSavedCredentials::restore() {
    QFETCH(QJsonValue, entry);
    QFETCH(QStringList, restoredFields);
    const std::unique_ptr<Settings> settings = openStore(storeWith(entry));
    QVERIFY(settings);
    const QByteArray fileBefore = readFile(kPath);

    const std::optional<SavedCredentials> result = restoreCredentials(*settings);

    const bool restored = !restoredFields.isEmpty();
    QCOMPARE(result.has_value(), restored);
    if (restored)
        QCOMPARE((QStringList{result->username, result->password}), restoredFields);
    // A debug line is expected only when an entry existed and did not restore.
    const bool dropped = !entry.isUndefined() && !restored;
    QCOMPARE(m_messages->debugLines().contains(kRestoreFailed), dropped);
    // On failure the entry leaves memory, but the video section stays.
    QCOMPARE(settings->m_json, restored ? storeWith(entry) : storeWith(QJsonValue::Undefined));
    // Restoring never writes: a dropped entry stays in the file until the store is next saved.
    QCOMPARE(readFile(kPath), fileBefore);
}

void TestSavedCredentials::save_data() {
    QTest::addColumn<QJsonValue>("earlier");
    QTest::addColumn<bool>("randomFails");

    // This earlier blob holds other credentials under this machine's value; a save must replace
    // it, or keep it when the save fails.
    const QJsonValue earlier(blobText(credentials("old", "old-password"), macAddressValue()));
    QTest::newRow("first save") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("replaces the earlier blob") << earlier << false;
    QTest::newRow("no random bytes keeps the earlier blob") << earlier << true;
}

void TestSavedCredentials::save() {
    QFETCH(QJsonValue, earlier);
    QFETCH(bool, randomFails);
    const std::unique_ptr<Settings> settings = openStore(storeWith(earlier));
    QVERIFY(settings);
    const QByteArray fileBefore = readFile(kPath);

    FailingRandom random;
    QVERIFY(random.isValid());
    if (randomFails)
        FailingRandom::failNext();

    const SavedCredentials saved{QStringLiteral("player"), QStringLiteral("hunter2")};
    saveCredentials(*settings, saved);

    if (randomFails) {
        QVERIFY(m_messages->debugLines().contains("Failed to save credentials: urandom failed"));
        QVERIFY(!m_messages->debugLines().contains("Saving settings..."));
        // A failed encryption leaves memory and file exactly as they were, with no save attempted.
        QCOMPARE(settings->m_json, storeWith(earlier));
        QCOMPARE(readFile(kPath), fileBefore);
        return;
    }
    QVERIFY(m_messages->debugLines().contains("Saving settings..."));
    const QJsonObject written = fileObject();
    QCOMPARE(written, settings->m_json);
    const QJsonValue entry = written.value(kSavedCredentialsKey);
    // The earlier blob held other credentials, so an unchanged entry would mean that the save kept
    // it.
    QVERIFY(entry != earlier);
    QCOMPARE(written, storeWith(entry));
    // Decrypting with this machine's value shows that the written entry opens where it was saved.
    QCOMPARE(decryptCredentials(QByteArray::fromBase64(entry.toString().toLatin1())),
             credentials("player", "hunter2"));
}

void TestSavedCredentials::forget_data() {
    QTest::addColumn<QJsonValue>("entry");

    QTest::newRow("saved") << QJsonValue(
        blobText(credentials("player", "hunter2"), macAddressValue()));
    // A malformed entry is removed all the same, since forgetting does not need to open it.
    QTest::newRow("one that does not open") << QJsonValue(QStringLiteral("!!! not a blob !!!"));
    QTest::newRow("nothing saved") << QJsonValue(QJsonValue::Undefined);
}

void TestSavedCredentials::forget() {
    QFETCH(QJsonValue, entry);
    const std::unique_ptr<Settings> settings = openStore(storeWith(entry));
    QVERIFY(settings);
    // A file the store would never write, so that any save shows.
    QVERIFY(writeFile(kPath, QJsonDocument(storeWith(entry)).toJson(QJsonDocument::Compact)));
    const QByteArray fileBefore = readFile(kPath);

    forgetCredentials(*settings);

    QCOMPARE(settings->m_json, storeWith(QJsonValue::Undefined));
    // With nothing to remove, no save runs; otherwise the removal is written at once.
    if (entry.isUndefined()) {
        QVERIFY(!m_messages->debugLines().contains("Saving settings..."));
        QCOMPARE(readFile(kPath), fileBefore);
    } else {
        QVERIFY(m_messages->debugLines().contains("Saving settings..."));
        QCOMPARE(fileObject(), storeWith(QJsonValue::Undefined));
    }
}

PEBBLECREST_TEST_MAIN(TestSavedCredentials)
#include "tst_savedcredentials.moc"
