#include "tools/devservice/launcherini.h"

#include "tools/devservice/devservice.h"

#include <QSettings>

namespace devservice {

// Fills a LauncherIni from a running service's addresses and key, and writes it through QSettings
// in INI format. Clearing first makes the file hold exactly the six values set below, whatever it
// held before.
LauncherIni LauncherIni::pointingAt(const DevService &service) {
    LauncherIni ini;
    ini.webServiceBaseUrl = service.baseUrl();
    ini.releaseBaseUrls = QStringList{service.releaseBaseUrl()};
    ini.driverHelpUrl = service.baseUrl() + QStringLiteral("/issues/ch001192.htm");
    ini.uploadKey = service.uploadKey();
    return ini;
}

bool LauncherIni::write(const QString &path, QString *error) const {
    // QSettings writes each value in the form it reads back: the key's punctuation quoted and
    // escaped, the release addresses as one list.
    QSettings ini(path, QSettings::IniFormat);
    ini.clear();
    ini.setValue(QStringLiteral("WebService/BaseUrl"), webServiceBaseUrl);
    ini.setValue(QStringLiteral("Release/BaseUrls"), releaseBaseUrls);
    ini.setValue(QStringLiteral("Help/DriverHelpUrl"), driverHelpUrl);
    // The upload key goes in as Latin-1 text, byte for byte. The two pieces of key material go in
    // as Base64, so that any bytes survive the text file.
    ini.setValue(QStringLiteral("Secrets/LogUploadKey"), QString::fromLatin1(uploadKey));
    ini.setValue(QStringLiteral("Secrets/CredentialPasswordPrefix"),
                 QString::fromLatin1(credentialPasswordPrefix.toBase64()));
    ini.setValue(QStringLiteral("Secrets/CredentialSalt"),
                 QString::fromLatin1(credentialSalt.toBase64()));
    ini.sync();
    // sync runs first so that status reflects the actual write to disk.
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("%1: cannot be written").arg(path);
        return false;
    }
    return true;
}

} // namespace devservice
