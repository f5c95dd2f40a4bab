#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The values that differ from one installation to the next, read once at start-up from
// "launcher.ini" in the installation folder. Nothing here is compiled in: the addresses of
// the service and the content server and the secrets belong to the installation.
struct LauncherConfig {
    QUrl webServiceBaseUrl;      // scheme and host (and port); endpoint paths are appended
    QStringList releaseBaseUrls; // in order of preference, each ending in "/"
    QUrl driverHelpUrl;
    QByteArray logUploadKey;             // 64 printable ASCII characters, as configured
    QByteArray credentialPasswordPrefix; // 128 bytes
    QByteArray credentialSalt;           // 32 bytes

    static constexpr const char *kFileName = "launcher.ini";

    // Reads and checks the file. On any fault returns nothing and sets *error to one line that
    // names the file and the key.
    static std::optional<LauncherConfig> fromFile(const QString &path, QString *error);

    // The web service's address with the given absolute path.
    QUrl serviceUrl(const QString &path) const;

    // The configuration of this process. install() is called once, before the first constant
    // that depends on it is built; instance() aborts when nothing was installed.
    static void install(const LauncherConfig &config);
    static const LauncherConfig &instance();
};
