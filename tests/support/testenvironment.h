#pragma once

#include "tools/devservice/devservice.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Everything an in-process test of the launcher needs: the stand-in service on a free port
// (HTTPS by default), a temporary installation folder that is the process's working directory
// and holds a launcher.ini pointing at the service, and trust in the service's test authority
// through Qt's default TLS configuration, so that requests take the real TLS path. The standard
// locations are in Qt's test mode, so that no cache or data of the player's is read or written.
//
// The launcher's configuration is built once per process, so a test executable makes one
// TestEnvironment (typically in initTestCase) and keeps it; any later one is not valid.
class TestEnvironment {
public:
    struct Options {
        bool tls = true;
        bool trustAuthority = true;
        // Extra release base URLs tried before or after the service's own.
        QStringList releaseBaseUrlsBefore;
        QStringList releaseBaseUrlsAfter;
    };

    TestEnvironment();
    explicit TestEnvironment(const Options &options);
    ~TestEnvironment(); // stops the service, restores the working directory

    bool isValid() const; // false when anything failed; error() says what
    QString error() const;

    // Where the content server serves the release manifest.
    static inline const QString kManifestPath = QStringLiteral("/release/manifest.json");

    devservice::DevService &service();
    QString installDir() const; // absolute path, the working directory while this lives
    QString launcherIniPath() const;

    // The values written to launcher.ini (and installed as the process's configuration).
    static QByteArray uploadKey();
    static QByteArray credentialPasswordPrefix();
    static QByteArray credentialSalt();

private:
    class Private;
    std::unique_ptr<Private> d;
};
