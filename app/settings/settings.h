#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValueRef>
#include <QObject>
#include <QString>

// The launcher's persistent settings: one JSON object kept in "user/settings.json" under the
// installation folder. Everybody reads and edits the object in memory; save() writes it whole.
class Settings : public QObject {
    Q_OBJECT

public:
    explicit Settings(QObject *parent);
    ~Settings() override;

    // Inserts a null value for a missing key, as QJsonObject::operator[] does.
    QJsonValueRef operator[](const QString &key);

    void load();
    void save();

private:
    QFile m_file;

public:
    QJsonObject m_json;

private:
    QJsonDocument m_doc;
};
