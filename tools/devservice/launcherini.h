#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace devservice {

class DevService;

// A launcher.ini that points the launcher at a stand-in service, written one way for the tests'
// installation folders and the demo's.
struct LauncherIni {
    QString webServiceBaseUrl;
    QStringList releaseBaseUrls;
    QString driverHelpUrl;
    QByteArray uploadKey;                // as the service accepts it
    QByteArray credentialPasswordPrefix; // the bytes; the file holds their Base64
    QByteArray credentialSalt;

    // The service's addresses and upload key; the key material is left to the caller.
    static LauncherIni pointingAt(const DevService &service);

    // Writes the file at path, replacing what is there. On failure returns false and sets *error
    // to one line naming the file.
    bool write(const QString &path, QString *error) const;
};

} // namespace devservice
