#include "app/settings/settings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The file holds the saved credentials, and what opens them is readable by every local account:
// the group and others lose every right to the folder and the file. No right is ever added: a
// folder or file the player has made read-only stays so.
constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;

void keepToOwner(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0 && (info.st_mode & kGroupAndOthers))
        ::chmod(name.constData(), info.st_mode & ~kGroupAndOthers & 07777);
}

void keepToOwner(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & kGroupAndOthers))
        ::fchmod(fd, info.st_mode & ~kGroupAndOthers & 07777);
}
#else
void keepToOwner(const QString &) {}
#endif

// A save that was killed before it renamed its temporary copy leaves that copy, named by
// QSaveFile after the file with six letters or digits appended, beside the file.
void removeStaleSaves(const QFileInfo &file) {
    const QRegularExpression staleName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(file.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    const QDir folder = file.dir();
    const QStringList candidates = folder.entryList({file.fileName() + QStringLiteral(".??????")},
                                                    QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : candidates) {
        if (staleName.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent)
    , m_file(QStringLiteral("user/settings.json")) {
    load();
}

Settings::~Settings() = default;

QJsonValueRef Settings::operator[](const QString &key) {
    return m_json[key];
}

void Settings::load() {
    const QDir installDir{QString()};
    const QString userFolder = QFileInfo(m_file.fileName()).path();
    if (!QFileInfo(installDir, userFolder).isDir() && !installDir.mkdir(userFolder))
        qDebug() << "Failed to create user folder";
    // An older version left the folder and the file open to all; a save alone would tighten
    // them only when something changes.
    if (QFileInfo(installDir, userFolder).isDir())
        keepToOwner(userFolder);
    if (m_file.exists())
        keepToOwner(m_file.fileName());
    removeStaleSaves(QFileInfo(m_file.fileName()));

    if (!m_file.exists()) {
        m_json.insert(QStringLiteral("game"), QJsonObject());
        m_json.insert(QStringLiteral("video"), QJsonObject());
        save();
        return;
    }

    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Failed to open settings for reading";
        return;
    }
    const QByteArray content = m_file.readAll();
    m_file.close();

    // The text ends at the first NUL byte, whatever follows it.
    const QString text = QString::fromUtf8(content.constData());
    m_doc = QJsonDocument::fromJson(text.toUtf8());
    if (!m_doc.isNull())
        m_json = m_doc.object();
}

void Settings::save() {
    qDebug() << "Saving settings...";

    const QString userFolder = QFileInfo(m_file.fileName()).path();
    if (QFileInfo(userFolder).isDir())
        keepToOwner(userFolder);
    // Written beside the old file and renamed over it, so that a failed write keeps the
    // player's settings and saved credentials. Where the player may write the file but not
    // create one beside it (a folder of another account), the file is written in place, as
    // it always was before.
    QSaveFile file(m_file.fileName());
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qDebug() << "Failed to save settings to file";
        return;
    }
#ifdef Q_OS_UNIX
    // Before the first byte, so that the temporary copy is never open to others either.
    keepToOwner(file.handle());
#endif
    const QByteArray content = QJsonDocument(m_json).toJson(QJsonDocument::Indented);
    // commit() does not notice a short write in its own final flush, so flush first.
    if (file.write(content) != content.size() || !file.flush())
        file.cancelWriting();
    if (!file.commit())
        qDebug() << "Failed to save settings to file";
}
