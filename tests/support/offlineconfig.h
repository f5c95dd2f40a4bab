#pragma once

#include "app/config/launcherconfig.h"
#include "tests/support/credentialblob.h"

#include <QStringList>
#include <QUrl>

namespace testsupport {

// Where the configuration of tests without the stand-in service points: addresses on the
// loopback interface that no test listens on.
inline const QString kOfflineServiceUrl = QStringLiteral("http://127.0.0.1:8123");
inline const QString kOfflineReleaseBaseUrl = QStringLiteral("http://127.0.0.1:8124/release/");

// A complete, valid configuration for tests that reach no service, with the key material under
// which the blobs of credentialblob.h open.
inline LauncherConfig offlineConfig() {
    LauncherConfig config;
    config.webServiceBaseUrl = QUrl(kOfflineServiceUrl);
    config.releaseBaseUrls = QStringList{kOfflineReleaseBaseUrl};
    config.driverHelpUrl = QUrl(kOfflineServiceUrl + QStringLiteral("/issues/ch001192.htm"));
    config.logUploadKey = QByteArray(64, 'k');
    config.credentialPasswordPrefix = credentialTestPrefix();
    config.credentialSalt = credentialTestSalt();
    return config;
}

// Installs offlineConfig() as the process's configuration, before anything built from it.
inline void installOfflineConfig() {
    LauncherConfig::install(offlineConfig());
}

} // namespace testsupport
