#include "tests/support/testenvironment.h"

#include "app/config/launcherconfig.h"
#include "tests/support/testfiles.h"
#include "tests/support/workingfolder.h"
#include "tools/devservice/launcherini.h"

#include <QDir>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>

namespace {

// Punctuation that percent-encoding and the ini file must both carry through unchanged.
const char kUploadKey[] = "Test-Upload-Key+&=%/?#;\"' ~_.!*()[]{}<>|^`$@:0123456789abcdefghi";

// The launcher builds its addresses from the first configuration of the process and keeps
// them, so a later environment's service would never be reached.
bool s_environmentMade = false;

} // namespace

class TestEnvironment::Private {
public:
    explicit Private(const Options &o)
        : options(o)
        , service([&o] {
            devservice::DevService::Options s;
            s.tls = o.tls;
            return s;
        }()) {}

    bool setUp();
    bool fail(const QString &message) {
        error = message;
        return false;
    }

    Options options;
    devservice::DevService service;
    QTemporaryDir installDir;
    std::unique_ptr<testsupport::WorkingFolder> working; // entered last, when all else stands
    QString error;
    bool valid = false;
};

bool TestEnvironment::Private::setUp() {
    if (s_environmentMade)
        return fail(QStringLiteral("a second TestEnvironment in one process: the launcher keeps "
                                   "the first one's configuration and would talk to its service"));
    // Set before any step can fail, so even a failed first environment blocks a second one.
    s_environmentMade = true;

    QString startError;
    if (!service.start(&startError))
        return fail(startError);
    if (!installDir.isValid())
        return fail(QStringLiteral("cannot create a temporary installation folder"));
    // The same static key goes to the service and into the ini, so the launcher and the service
    // hold identical bytes.
    service.setUploadKey(uploadKey());

    const QString iniPath =
        QDir(installDir.path()).filePath(QLatin1String(LauncherConfig::kFileName));
    devservice::LauncherIni ini = devservice::LauncherIni::pointingAt(service);
    // The extra URLs go around the service's own: with Before = {a} and After = {b}, the list
    // reads a, then the service's URLs, then b.
    ini.releaseBaseUrls =
        options.releaseBaseUrlsBefore + ini.releaseBaseUrls + options.releaseBaseUrlsAfter;
    ini.credentialPasswordPrefix = credentialPasswordPrefix();
    ini.credentialSalt = credentialSalt();
    QString configError;
    if (!ini.write(iniPath, &configError))
        return fail(configError);

    // Reading the written file back checks that it parses before it becomes the process's
    // configuration.
    const auto config = LauncherConfig::fromFile(iniPath, &configError);
    if (!config)
        return fail(configError);
    LauncherConfig::install(*config);

    if (options.tls && options.trustAuthority) {
        const QList<QSslCertificate> authority = QSslCertificate::fromData(service.authorityPem());
        if (authority.isEmpty())
            return fail(QStringLiteral("the test authority's certificate cannot be read"));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(ssl.caCertificates() + authority);
        QSslConfiguration::setDefaultConfiguration(ssl);
    }

    // Entered last, so a failure in any earlier step leaves the process's working directory as it
    // was.
    working = std::make_unique<testsupport::WorkingFolder>(installDir.path());
    if (!working->isValid())
        return fail(
            QStringLiteral("%1: cannot be made the working directory").arg(installDir.path()));
    return true;
}

TestEnvironment::TestEnvironment()
    : TestEnvironment(Options()) {}

TestEnvironment::TestEnvironment(const Options &options)
    : d(std::make_unique<Private>(options)) {
    // Test mode goes on before setUp, so nothing setUp or the launcher does touches the player's
    // standard locations.
    QStandardPaths::setTestModeEnabled(true);
    d->valid = d->setUp();
}

TestEnvironment::~TestEnvironment() {
    // The installation folder is left first, before the service stops and the members holding the
    // folder go.
    d->working.reset();
    d->service.stop();
}

bool TestEnvironment::isValid() const {
    return d->valid;
}

QString TestEnvironment::error() const {
    return d->error;
}

devservice::DevService &TestEnvironment::service() {
    return d->service;
}

QString TestEnvironment::installDir() const {
    return QDir(d->installDir.path()).absolutePath();
}

QString TestEnvironment::launcherIniPath() const {
    return QDir(installDir()).filePath(QLatin1String(LauncherConfig::kFileName));
}

QByteArray TestEnvironment::uploadKey() {
    return QByteArray(kUploadKey);
}

QByteArray TestEnvironment::credentialPasswordPrefix() {
    // Fixed bytes from pattern(): 128 of them with seed 11, so byte 0 is 11 and byte 1 is 131 + 11
    // = 142; every call returns what the ini was written with.
    return testsupport::pattern(128, 11);
}

QByteArray TestEnvironment::credentialSalt() {
    return testsupport::pattern(32, 97);
}
