#include "patcher/patcher.h"

#include "app/config/boundedreply.h"
#include "app/config/transferrequest.h"
#include "app/config/webaddress.h"
#include "app/widgets/servicemessagebox.h"
#include "patcher/installationpaths.h"
#include "patcher/mirrors.h"
#include "patcher/patcherworker.h"
#include "patcher/releasemanifest.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>

namespace {
const QString kManifestName = QStringLiteral("manifest.json");

// A release of 100,000 files is a manifest of about 15 MB; a body beyond this is no manifest
// the check could act on, and reading it would only cost memory.
constexpr qint64 kMaxManifestBytes = 32 * 1024 * 1024;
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
    prepareTransfer(request);
    new BoundedReply(m_manager->get(request), kMaxManifestBytes);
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

    // A body over the bound fails like any other fetch, however late its last bytes showed it.
    BoundedReply *body = BoundedReply::of(reply);
    if (body->failed()) {
        reply->deleteLater();
        qDebug() << "Failed to fetch manifest!";
        if (advanceMirror())
            fetchManifest();
        else
            emit patcherAborted();
        return;
    }

    const ReleaseManifest manifest = ReleaseManifest::fromJson(body->takeBody(), m_is32Bit);
    reply->deleteLater();
    if (!manifest.readable) {
        qDebug() << "Manifest is malformed";
        emit patcherAborted();
        return;
    }

    if (manifest.launcherOutdated) {
        stopOutdatedLauncher(manifest.outdatedMessage, manifest.outdatedLink);
        return;
    }

    removeFiles(manifest.removedFiles);
    keepFilesInside(manifest.files);

    emit patcherStart();
    if (m_files.isEmpty()) {
        qDebug() << "All files up to date!";
        emit patcherDone();
        return;
    }
    patchNext();
}

void Patcher::stopOutdatedLauncher(const QString &message, const QString &link) {
    ServiceMessageBox::warning(qobject_cast<QWidget *>(parent()),
                               QStringLiteral("Outdated Launcher"), message, QMessageBox::Ok);

    // The link comes from the network: hand the desktop nothing but a web address.
    const QUrl url(link, QUrl::TolerantMode);
    if (url.isValid() && hasWebScheme(url))
        QDesktopServices::openUrl(url);

    QCoreApplication::exit(0);
}

void Patcher::removeFiles(const QStringList &removedFiles) {
    InstallationPaths paths(QDir::current());
    for (const QString &path : removedFiles) {
        // A link in the way would lead the removal out of the installation.
        if (!InstallationPaths::textNamesInside(path) || !paths.folderResolvesInside(path))
            continue;
        const QFileInfo info(path);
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

void Patcher::keepFilesInside(const QList<ManifestEntry> &files) {
    // Looked at after the removals, which may have changed what lies on the way.
    InstallationPaths paths(QDir::current());
    m_files.reserve(files.size());
    for (const ManifestEntry &file : files) {
        if (InstallationPaths::textNamesInside(file.path) && paths.resolvesInside(file.path))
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
    // Passed on as the driver's own signal, queued like the others from the worker's thread.
    m_workerConnections[4] =
        connect(m_worker, &PatcherWorker::fileProgress, this, &Patcher::patcherProgress);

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
