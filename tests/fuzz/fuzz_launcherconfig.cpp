// launcher.ini: whatever the file holds, the reader either refuses it with one line naming the
// file, or returns values that every later use may take as checked.
#include "app/config/launcherconfig.h"
#include "tests/fuzz/fuzztarget.h"

#include <QDir>
#include <QUrl>

namespace {

// The one file every input is written to; it is set once in LLVMFuzzerInitialize before any input
// runs, and each input overwrites it.
QString s_path;

bool isAcceptableBase(const QUrl &url) {
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::silenceDebugOutput();
    // The file sits in a scratch folder of the process's own, so no input can overwrite a real
    // launcher.ini.
    s_path =
        QDir(fuzz::makeScratchFolder()).filePath(QString::fromLatin1(LauncherConfig::kFileName));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::writeFile(s_path, fuzz::bytes(data, size));

    QString error;
    const std::optional<LauncherConfig> config = LauncherConfig::fromFile(s_path, &error);
    if (!config) {
        // A refusal must begin with the path followed by a colon and must hold no line break.
        if (!error.startsWith(s_path + QLatin1Char(':')) || error.contains(QLatin1Char('\n')))
            fuzz::fail("a refusal is not one line naming the file");
        return 0;
    }
    if (!isAcceptableBase(config->webServiceBaseUrl))
        fuzz::fail("accepted web service address");
    if (config->releaseBaseUrls.isEmpty())
        fuzz::fail("no release base address accepted");
    for (const QString &base : config->releaseBaseUrls) {
        // A base must end in a slash and must still pass the check when parsed in StrictMode.
        if (!base.endsWith(QLatin1Char('/')) || !isAcceptableBase(QUrl(base, QUrl::StrictMode)))
            fuzz::fail("accepted release base address");
    }
    const QString help = config->driverHelpUrl.scheme();
    if (help != QLatin1String("https") && help != QLatin1String("http"))
        fuzz::fail("accepted help page address");
    if (config->logUploadKey.size() != 64 || config->credentialPasswordPrefix.size() != 128 ||
        config->credentialSalt.size() != 32)
        fuzz::fail("accepted secret of the wrong length");
    // char may be signed, so a byte above 0x7f compares as negative and fails on c < 0x20.
    for (char c : config->logUploadKey) {
        if (c < 0x20 || c > 0x7e)
            fuzz::fail("accepted upload key with a character that is not printable ASCII");
    }
    return 0;
}
