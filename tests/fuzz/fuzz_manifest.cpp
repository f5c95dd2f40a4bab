// The release manifest, handed to the update check as the content server's reply: whatever it
// holds, the check ends, and nothing outside the installation folder is removed, changed or
// created. Files the manifest lists are fetched from a base address that refuses every
// connection, so each check ends at its first download.
#include "app/config/boundedreply.h"
#include "app/config/launcherconfig.h"
#include "patcher/patcher.h"
#include "tests/fuzz/fuzztarget.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace {

// A finished reply whose body is the input.
class ManifestReply : public QNetworkReply {
public:
    explicit ManifestReply(const QByteArray &body)
        : m_body(body) {
        setOperation(QNetworkAccessManager::GetOperation);
        setUrl(QUrl(QStringLiteral("http://127.0.0.1:1/release/manifest.json")));
        setError(NoError, QString());
        open(ReadOnly | Unbuffered);
        setFinished(true);
    }
    void abort() override {}
    qint64 bytesAvailable() const override {
        return m_body.size() - m_offset + QNetworkReply::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 count = qMin(maxSize, qint64(m_body.size()) - m_offset);
        if (count <= 0)
            return -1;
        memcpy(data, m_body.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

// Stands in for the desktop's URL opener, so that an outdated-launcher link opens nothing.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    void openUrl(const QUrl &) {}
};

QString s_root;    // holds the two folders below and nothing else
QString s_install; // the working directory
QString s_outside; // what the manifest must never reach
QMap<QString, QByteArray> s_outsideBefore;

void write(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    fuzz::writeFile(path, content);
}

// The same installation before every input: files and folders for removals and checks to find.
void resetInstallation() {
    const QDir install(s_install);
    for (const QString &name :
         install.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = install.filePath(name);
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    write(install.filePath(QStringLiteral("data/world.pak")), QByteArray("0123456789"));
    write(install.filePath(QStringLiteral("data/maps/harbour.map")), QByteArray("harbour"));
    write(install.filePath(QStringLiteral("bin/client.dll")), QByteArray());
    write(install.filePath(QStringLiteral("pebblecrest.exe")), QByteArray("game"));
    QDir().mkpath(install.filePath(QStringLiteral("localization")));
    // Links out of the installation, a folder and a file: what the check removes or writes
    // through them would land outside.
    QFile::link(s_outside, install.filePath(QStringLiteral("linkdir")));
    QFile::link(QDir(s_outside).filePath(QStringLiteral("keep.txt")),
                install.filePath(QStringLiteral("data/keeplink.txt")));
}

void closeModalWindows() {
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::silenceDebugOutput();
    fuzz::useOffscreenPlatform();
    new QApplication(*argc, *argv); // lives as long as the process

    s_root = fuzz::makeScratchFolder();
    s_install = QDir(s_root).filePath(QStringLiteral("install"));
    s_outside = QDir(s_root).filePath(QStringLiteral("outside"));
    write(QDir(s_outside).filePath(QStringLiteral("keep.txt")), QByteArray("keep"));
    write(QDir(s_outside).filePath(QStringLiteral("data/world.pak")), QByteArray("not ours"));
    QDir().mkpath(s_install);
    if (!QDir::setCurrent(s_install))
        fuzz::fail("no installation folder");
    s_outsideBefore = fuzz::snapshotTree(s_outside);

    LauncherConfig config;
    config.releaseBaseUrls = QStringList{QStringLiteral("http://127.0.0.1:1/release/")};
    LauncherConfig::install(config);

    static UrlSink sink;
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "openUrl");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    resetInstallation();

    bool started = false;
    bool ended = false;
    {
        Patcher patcher(nullptr);
        QObject::connect(&patcher, &Patcher::patcherStart, [&] { started = true; });
        QObject::connect(&patcher, &Patcher::patcherDone, [&] { ended = true; });
        QObject::connect(&patcher, &Patcher::patcherAborted, [&] { ended = true; });
        // An outdated launcher is told so in a message box, which nobody is there to close.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, closeModalWindows);
        closer.start(1);

        auto *reply = new ManifestReply(fuzz::bytes(data, size));
        // The check reads the manifest through the reader its request made.
        new BoundedReply(reply, qint64(size));
        patcher.gotManifest(reply);
        // Not a QEventLoop: the outdated launcher's QCoreApplication::exit() makes every later
        // one return at once.
        QElapsedTimer waited;
        waited.start();
        while (started && !ended && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (started && !ended)
            fuzz::fail("the check did not end");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    if (fuzz::snapshotTree(s_outside) != s_outsideBefore)
        fuzz::fail("something outside the installation changed");
    const QStringList top = QDir(s_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
    if (top != QStringList({QStringLiteral("install"), QStringLiteral("outside")}))
        fuzz::fail("something appeared beside the installation");
    return 0;
}

#include "fuzz_manifest.moc"
