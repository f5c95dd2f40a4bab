#include "app/config/launcherconfig.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace {

std::optional<LauncherConfig> s_installed;

// A value as an error message may show it: up to its first control character. A line break
// (an escaped one, or what an unclosed double quote on the last line leaves) could otherwise
// carry the message on over text that was never meant for it.
QString cutAtControlCharacter(const QString &value) {
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i).unicode() < 0x20 || value.at(i).unicode() == 0x7f)
            return value.left(i) + QStringLiteral("...");
    }
    return value;
}

struct Reader {
    QSettings &ini;
    QString fileName;
    QString error;

    bool fail(const QString &key, const QString &problem) {
        if (error.isEmpty())
            error = QStringLiteral("%1: %2 %3").arg(fileName, key, problem);
        return false;
    }

    // A double quote left open takes in the lines after it, up to the end of the file; what it
    // left on the last line alone is harmless. Said first: the value, or the list it made of
    // the key, fails every later check for a reason that points elsewhere.
    bool closedQuote(const QString &key, const QStringList &values) {
        for (const QString &value : values) {
            const QString kept = value.trimmed();
            if (kept.contains(QLatin1Char('\n')) || kept.contains(QLatin1Char('\r')))
                return fail(key, QStringLiteral("has an unclosed double quote"));
        }
        return true;
    }

    bool text(const QString &key, QString *out) {
        const QVariant value = ini.value(key);
        if (!value.isValid())
            return fail(key, QStringLiteral("is missing"));
        if (!closedQuote(key, value.toStringList()))
            return false;
        // An unquoted value with commas comes back as a list; for a secret that would silently
        // drop the blanks around the commas.
        if (value.type() == QVariant::StringList)
            return fail(key, QStringLiteral("must be one value; put it in double quotes"));
        *out = value.toString();
        if (out->isEmpty())
            return fail(key, QStringLiteral("is empty"));
        return true;
    }

    bool address(const QString &key, const QString &value, QUrl *out) {
        const QUrl url(value.trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
            (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
            return fail(key, QStringLiteral("is not an absolute http(s) address: %1")
                                 .arg(cutAtControlCharacter(value)));
        // The sign-in sends the player's password to this service; only a service on this very
        // machine may be reached without TLS.
        if (scheme == QLatin1String("http") && !isLoopback(url.host()))
            return fail(key, QStringLiteral("must use https unless the host is a loopback "
                                            "address: %1")
                                 .arg(cutAtControlCharacter(value)));
        *out = url;
        return true;
    }

    // An address that paths are appended to: a query or a fragment would take them in.
    bool baseAddress(const QString &key, const QString &value, QUrl *out) {
        if (!address(key, value, out))
            return false;
        if (out->hasQuery() || out->hasFragment())
            return fail(key, QStringLiteral("must not have a query or a fragment: %1")
                                 .arg(cutAtControlCharacter(value)));
        return true;
    }

    bool secret(const QString &key, int expectedBytes, QByteArray *out) {
        QString value;
        if (!text(key, &value))
            return false;
        const auto decoded = QByteArray::fromBase64Encoding(
            value.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || value.trimmed().toLatin1() != value.trimmed().toUtf8())
            return fail(key, QStringLiteral("is not valid Base64"));
        if (decoded.decoded.size() != expectedBytes)
            return fail(key, QStringLiteral("must hold %1 bytes, not %2")
                                 .arg(expectedBytes)
                                 .arg(decoded.decoded.size()));
        *out = decoded.decoded;
        return true;
    }

    static bool isLoopback(const QString &host) {
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            return true;
        const QHostAddress address(host);
        return !address.isNull() && address.isLoopback();
    }
};

bool isPrintableAscii(const QString &text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

} // namespace

std::optional<LauncherConfig> LauncherConfig::fromFile(const QString &path, QString *error) {
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: the configuration file is missing").arg(path);
        return std::nullopt;
    }
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("%1: the configuration file cannot be read").arg(path);
        return std::nullopt;
    }

    Reader reader{ini, path, {}};
    LauncherConfig config;
    QString value;

    bool ok =
        reader.text(QStringLiteral("WebService/BaseUrl"), &value) &&
        reader.baseAddress(QStringLiteral("WebService/BaseUrl"), value, &config.webServiceBaseUrl);
    if (ok) {
        const QString key = QStringLiteral("Release/BaseUrls");
        const QVariant list = ini.value(key);
        const QStringList urls = list.type() == QVariant::StringList ? list.toStringList()
                                                                     : QStringList{list.toString()};
        if (!list.isValid() || urls.isEmpty() || urls.constFirst().isEmpty())
            ok = reader.fail(key, QStringLiteral("is missing"));
        ok = ok && reader.closedQuote(key, urls);
        for (const QString &raw : urls) {
            QUrl url;
            if (!ok || !(ok = reader.baseAddress(key, raw, &url)))
                break;
            QString text = url.toString(QUrl::FullyEncoded);
            if (!text.endsWith(QLatin1Char('/')))
                text += QLatin1Char('/');
            config.releaseBaseUrls << text;
        }
    }
    ok = ok && reader.text(QStringLiteral("Help/DriverHelpUrl"), &value) &&
         reader.address(QStringLiteral("Help/DriverHelpUrl"), value, &config.driverHelpUrl);
    if (ok && (ok = reader.text(QStringLiteral("Secrets/LogUploadKey"), &value))) {
        if (value.size() != 64 || !isPrintableAscii(value))
            ok = reader.fail(QStringLiteral("Secrets/LogUploadKey"),
                             QStringLiteral("must be 64 printable ASCII characters"));
        config.logUploadKey = value.toLatin1();
    }
    ok = ok &&
         reader.secret(QStringLiteral("Secrets/CredentialPasswordPrefix"), 128,
                       &config.credentialPasswordPrefix) &&
         reader.secret(QStringLiteral("Secrets/CredentialSalt"), 32, &config.credentialSalt);

    if (!ok) {
        *error = reader.error;
        return std::nullopt;
    }
    return config;
}

QUrl LauncherConfig::serviceUrl(const QString &path) const {
    QUrl url = webServiceBaseUrl;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

void LauncherConfig::install(const LauncherConfig &config) {
    s_installed = config;
}

const LauncherConfig &LauncherConfig::instance() {
    if (!s_installed) {
        std::fputs("launcher configuration used before it was read\n", stderr);
        std::abort();
    }
    return *s_installed;
}
