/*
 * Keeps the saved credentials as a JSON object with username and password keys, which
 * encryptCredentials and decryptCredentials turn into or out of a blob held in the store as Base64
 * text. Only saving and forgetting call Settings::save; restoring changes the store in memory
 * alone.
 */
#include "app/credentials/savedcredentials.h"

#include "app/credentials/credentialstore.h"
#include "app/settings/settings.h"

#include <QDebug>
#include <QJsonObject>

#include <memory>
#include <stdexcept>

std::optional<SavedCredentials> restoreCredentials(Settings &settings) {
    if (!settings.m_json.contains(kSavedCredentialsKey))
        return std::nullopt;
    const QByteArray blob =
        QByteArray::fromBase64(settings[kSavedCredentialsKey].toString().toUtf8());
    try {
        const QJsonObject saved = decryptCredentials(blob);
        // A missing key reads as an empty string, so an object lacking a field still restores.
        return SavedCredentials{saved.value(QLatin1String("username")).toString(),
                                saved.value(QLatin1String("password")).toString()};
    } catch (const std::runtime_error &) {
        qDebug() << "failed to load secure data. deleting...";
        settings.m_json.remove(kSavedCredentialsKey);
        return std::nullopt;
    }
}

void saveCredentials(Settings &settings, const SavedCredentials &credentials) {
    const QJsonObject saved{{QStringLiteral("username"), credentials.username},
                            {QStringLiteral("password"), credentials.password}};
    try {
        const std::unique_ptr<QByteArray> blob(encryptCredentials(saved));
        // Assigned only after encryption succeeded, so a throw leaves the earlier entry untouched.
        settings[kSavedCredentialsKey] = QString::fromLatin1(blob->toBase64());
        settings.save();
    } catch (const std::runtime_error &failure) {
        qDebug() << "Failed to save credentials:" << failure.what();
    }
}

void forgetCredentials(Settings &settings) {
    if (!settings.m_json.contains(kSavedCredentialsKey))
        return;
    settings.m_json.remove(kSavedCredentialsKey);
    settings.save();
}
