#pragma once

#include "tests/support/testenvironment.h"
#include "tests/support/testfiles.h"
#include "tools/devservice/devservice.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>

namespace patchertest {

inline QString sha384Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha384).toHex());
}

using testsupport::pattern;
using testsupport::readFile;
using testsupport::writeFile;

inline const QString &kManifestPath = TestEnvironment::kManifestPath;

// The paths of the requests the service received, without the query.
inline QStringList requestPaths(const devservice::DevService &service) {
    QStringList paths;
    for (const devservice::RecordedRequest &request : service.requests())
        paths << QString::fromUtf8(request.path.split('?').constFirst());
    return paths;
}

} // namespace patchertest

namespace patchertest {

// A first base URL that refuses every connection, before the stand-in service's own, for the
// tests of moving on to the next base URL. Each such test runs in a process of its own, since
// the index of the base URL in use only grows.
inline const char kRefusingBaseUrl[] = "https://127.0.0.1:1/release/";

} // namespace patchertest
