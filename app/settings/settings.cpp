#include "app/settings/settings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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
    if (!QFileInfo(installDir, QStringLiteral("user")).isDir() &&
        !installDir.mkdir(QStringLiteral("user")))
        qDebug() << "Failed to create user folder";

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

    // Written beside the old file and renamed over it, so that a failed write keeps the
    // player's settings and saved credentials.
    QSaveFile file(m_file.fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qDebug() << "Failed to save settings to file";
        return;
    }
    const QByteArray content = QJsonDocument(m_json).toJson(QJsonDocument::Indented);
    // commit() does not notice a short write in its own final flush, so flush first.
    if (file.write(content) != content.size() || !file.flush())
        file.cancelWriting();
    if (!file.commit())
        qDebug() << "Failed to save settings to file";
}
