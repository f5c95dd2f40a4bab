#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The "Remember Me" store: the user name and password as a JSON object, compressed and
// encrypted under a key that only this installation's key material and this machine's network
// hardware address reproduce. Every failure is a std::runtime_error with a fixed text.

// Returns a new blob (nonce, IV, ciphertext) that the caller deletes.
// Throws "urandom failed" or "encryption failed".
QByteArray *encryptCredentials(const QJsonObject &credentials);

// Throws "decryption failed" (wrong machine or key material, damaged or short blob) or
// "parsing post decryption failed".
QJsonObject decryptCredentials(const QByteArray &blob);

// The settings key whose value is the Base64 text of the blob.
inline const QString kSavedCredentialsKey = QStringLiteral("launcher-secure");
