// user/settings.json: whatever the file holds, loading it neither crashes nor loses what a
// save writes back, and a save leaves the file readable by the player alone.
#include "app/settings/settings.h"
#include "tests/fuzz/fuzztarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kPath = QStringLiteral("user/settings.json");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::silenceDebugOutput();
    if (!QDir::setCurrent(fuzz::makeScratchFolder()) || !QDir().mkdir(QStringLiteral("user")))
        fuzz::fail("no installation folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::writeFile(kPath, fuzz::bytes(data, size));

    Settings settings(nullptr);
    const QJsonObject loaded = settings.m_json;
    settings.save();
    settings.m_json = QJsonObject();
    settings.load();
    if (settings.m_json != loaded)
        fuzz::fail("the saved settings do not load as they were");
#ifdef Q_OS_UNIX
    if (QFileInfo(kPath).permissions() & (QFile::ReadGroup | QFile::ReadOther))
        fuzz::fail("the saved settings are readable by others");
#endif
    return 0;
}
