#include "patcher/patcher.h"

#include "app/config/launcherconstants.h"
#include "app/config/transfertimeout.h"
#include "patcher/mirrors.h"
#include "patcher/patcherworker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const QString kManifestName = QStringLiteral("manifest.json");

// Paths from the manifest name things inside the installation folder only.
bool isInsideInstallation(const QString &path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return false;
    if (path.size() >= 2 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':'))
        return false;
    bool onlyDots = true;
    int start = 0;
    while (start <= path.size()) {
        int end = start;
        while (end < path.size() && path.at(end) != QLatin1Char('/') &&
               path.at(end) != QLatin1Char('\\'))
            ++end;
        const QStringRef part = path.midRef(start, end - start);
        if (part == QLatin1String(".."))
            return false;
        if (!part.isEmpty() && part != QLatin1String("."))
            onlyDots = false;
        start = end + 1;
    }
    return !onlyDots;
}

// Whether `canonical`, a path with every link resolved, lies in the folder `root` (resolved
// too) or is that folder.
bool liesIn(const QString &canonical, const QString &root) {
    if (canonical.isEmpty())
        return false;
    if (canonical == root)
        return true;
    return canonical.startsWith(root) &&
           (root.endsWith(QLatin1Char('/')) || canonical.at(root.size()) == QLatin1Char('/'));
}

// Whether the folder `folder` of a manifest path, or the deepest part of it that exists, leads
// into the installation once every link on the way is resolved. The answers are kept in `known`
// by folder, since the files of a release share few folders.
bool folderLeadsInside(const QString &folder, const QString &root, QHash<QString, bool> *known) {
    const auto it = known->constFind(folder);
    if (it != known->cend())
        return *it;
    bool inside;
    const QFileInfo info(folder);
    if (info.exists()) {
        inside = liesIn(info.canonicalFilePath(), root);
    } else if (info.isSymLink()) {
        inside = false; // a link to nowhere: whatever it would make lies out of sight
    } else {
        const QString parent = info.path();
        inside = parent == folder || folderLeadsInside(parent, root, known);
    }
    known->insert(folder, inside);
    return inside;
}

// Whether writing `path` stays in the installation: its folder leads inside, and a link in its
// place leads to something inside.
bool pathLeadsInside(const QString &path, const QString &root, QHash<QString, bool> *known) {
    const QFileInfo info(path);
    if (!folderLeadsInside(info.path(), root, known))
        return false;
    return !info.isSymLink() || liesIn(info.canonicalFilePath(), root);
}

// A size counts only as an integer within the signed 32-bit range.
qint64 readSize(const QJsonValue &value) {
    if (!value.isDouble())
        return 0;
    const double size = value.toDouble();
    if (size < double(INT_MIN) || size > double(INT_MAX) || std::floor(size) != size)
        return 0;
    return static_cast<qint64>(size);
}

} // namespace

Patcher::Patcher(QObject *parent)
    : QObject(parent)
    , m_index(0)
    , m_manager(new QNetworkAccessManager(this))
    , m_is32Bit(QSysInfo::currentCpuArchitecture() == QLatin1String("i386")) {}

Patcher::~Patcher() {
    disconnectWorker();
    if (m_thread.isRunning()) {
        // A worker in the middle of hashing a large file sees this between blocks.
        m_thread.requestInterruption();
        m_thread.quit();
        m_thread.wait();
    }
    delete m_worker;
    delete m_manager;
}

void Patcher::fetchManifest() {
    connect(m_manager, &QNetworkAccessManager::finished, this, &Patcher::gotManifest);
    const QUrl url(currentMirrorBaseUrl() + kManifestName, QUrl::TolerantMode);
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs());
    m_manager->get(request);
}

void Patcher::restart() {
    m_index = 0;
    disconnectWorker();
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
    // The worker's thread has finished: no loop of its own would ever carry out a deleteLater.
    delete m_worker;
    m_files.clear();
    m_manager->deleteLater();
    m_manager = new QNetworkAccessManager(this);
    fetchManifest();
}

void Patcher::gotManifest(QNetworkReply *reply) {
    disconnect(m_manager, &QNetworkAccessManager::finished, this, &Patcher::gotManifest);

    if (reply->error() != QNetworkReply::NoError) {
        reply->deleteLater();
        qDebug() << "Failed to fetch manifest!";
        if (advanceMirror())
            fetchManifest();
        else
            emit patcherAborted();
        return;
    }

    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    if (document.isNull()) {
        qDebug() << "Manifest is malformed";
        emit patcherAborted();
        return;
    }

    const QJsonObject manifest = document.object();
    if (isLauncherOutdated(manifest)) {
        stopOutdatedLauncher(manifest);
        return;
    }

    removeFiles(manifest.value(QLatin1String("removedFiles")).toArray());
    buildFileList(manifest.value(QLatin1String("files")).toObject());

    emit patcherStart();
    if (m_files.isEmpty()) {
        qDebug() << "All files up to date!";
        emit patcherDone();
        return;
    }
    patchNext();
}

bool Patcher::isLauncherOutdated(const QJsonObject &manifest) const {
    const QJsonObject versions = manifest.value(QLatin1String("launcherVersions")).toObject();
    if (versions.isEmpty())
        return false;
    return versions.value(QLatin1String(kPlatformName)).toString() !=
           QLatin1String(kLauncherVersion);
}

void Patcher::stopOutdatedLauncher(const QJsonObject &manifest) {
    const QJsonObject outdated = manifest.value(QLatin1String("outdatedMessage")).toObject();
    const QString message = outdated.value(QLatin1String("message")).toString();
    const QString link = outdated.value(QLatin1String("link")).toString();

    QMessageBox::warning(qobject_cast<QWidget *>(parent()), QStringLiteral("Outdated Launcher"),
                         message, QMessageBox::Ok);

    // The link comes from the network: hand the desktop nothing but a web address.
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        QDesktopServices::openUrl(url);

    QCoreApplication::exit(0);
}

void Patcher::removeFiles(const QJsonArray &removedFiles) {
    const QString root = QDir::current().canonicalPath();
    QHash<QString, bool> known;
    for (const QJsonValue &value : removedFiles) {
        const QString path = value.toString();
        if (!isInsideInstallation(path))
            continue;
        const QFileInfo info(path);
        // A link in the way would lead the removal out of the installation.
        if (!folderLeadsInside(info.path(), root, &known))
            continue;
        // A link named for removal is removed itself, never what it leads to.
        if (info.isSymLink()) {
            // A link to a folder is a folder to some systems' file removal.
            if (!QFile::remove(path) && !QDir().rmdir(path))
                qDebug() << "Failed to remove file: " << path;
            continue;
        }
        if (!info.exists() || !info.isWritable())
            continue;
        if (info.isDir()) {
            if (!QDir(path).removeRecursively())
                qDebug() << "Failed to remove folder: " << path;
        } else if (!QFile::remove(path)) {
            qDebug() << "Failed to remove file: " << path;
        }
    }
}

void Patcher::buildFileList(const QJsonObject &files) {
    const QJsonValue platform{QLatin1String(kPlatformName)};
    const QLatin1String distributionsKey("distributions");
    const QLatin1String x86Key("x86");

    // Ordered by UTF-16 code units, whatever order the JSON object keeps.
    QStringList paths = files.keys();
    std::sort(paths.begin(), paths.end());

    const QString root = QDir::current().canonicalPath();
    QHash<QString, bool> known;
    m_files.reserve(paths.size());
    for (const QString &path : qAsConst(paths)) {
        if (!isInsideInstallation(path) || !pathLeadsInside(path, root, &known))
            continue;
        QJsonObject entry = files.value(path).toObject();
        if (entry.contains(distributionsKey) &&
            !entry.value(distributionsKey).toArray().contains(platform))
            continue;
        const bool x86 = m_is32Bit && entry.contains(x86Key);
        if (x86)
            entry = entry.value(x86Key).toObject();

        ManifestEntry file;
        file.path = path;
        file.size = readSize(entry.value(QLatin1String("size")));
        file.sha384 = entry.value(QLatin1String("sha384")).toString();
        file.x86 = x86;
        m_files.append(file);
    }
}

void Patcher::patchNext() {
    const ManifestEntry entry = m_files.at(m_index);
    emit patcherPatching(static_cast<size_t>(m_index), static_cast<size_t>(m_files.size()),
                         QFileInfo(entry.path).fileName());

    m_worker = new PatcherWorker(entry);
    m_worker->moveToThread(&m_thread);

    m_workerConnections[0] =
        connect(m_worker, &PatcherWorker::fileUpdated, &m_thread, &QThread::quit);
    m_workerConnections[1] =
        connect(m_worker, &PatcherWorker::errorOccured, this, &Patcher::workerAborted);
    m_workerConnections[2] = connect(&m_thread, &QThread::started, m_worker, &PatcherWorker::run);
    m_workerConnections[3] = connect(&m_thread, &QThread::finished, this, &Patcher::workerDone);
    // By signature, so that this library does not depend on the main window's type.
    if (parent())
        m_workerConnections[4] =
            connect(m_worker, SIGNAL(fileProgress(int)), parent(), SLOT(patcherProgress(int)));

    m_thread.start();
}

void Patcher::disconnectWorker() {
    for (QMetaObject::Connection &connection : m_workerConnections)
        disconnect(connection);
}

void Patcher::workerDone() {
    disconnectWorker();
    // finished() arrives while the thread is still winding down (it tears down its event
    // dispatcher after emitting it); the worker may be destroyed only once that is over.
    m_thread.wait();
    delete m_worker;

    if (m_index == m_files.size() - 1) {
        qDebug() << "All files up to date!";
        emit patcherDone();
        return;
    }
    ++m_index;
    patchNext();
}

void Patcher::workerAborted(int error) {
    // A worker that goes on after its first error may have queued a second one before it was
    // disconnected; the check has ended with the first.
    if (!m_worker)
        return;
    qDebug() << "Ran into error while patching:" << error;
    disconnectWorker();
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
    emit patcherAborted();
}
