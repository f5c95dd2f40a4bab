// user/settings.json: whatever the file holds, loading it neither crashes nor loses what a
// save writes back, and the folder and the file, left open to all as an older version left
// them, are the player's alone once the store has loaded.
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
#ifdef Q_OS_UNIX
    // 0644 and 0755, as an older version left them.
    const QFile::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QFile::setPermissions(kPath, readable);
    QFile::setPermissions(QStringLiteral("user"),
                          readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
#endif

    Settings settings(nullptr);
#ifdef Q_OS_UNIX
    if ((QFileInfo(kPath).permissions() | QFileInfo(QStringLiteral("user")).permissions()) & others)
        fuzz::fail("the loaded settings are open to others");
#endif
    const QJsonObject loaded = settings.m_json;
    settings.save();
    settings.m_json = QJsonObject();
    settings.load();
    if (settings.m_json != loaded)
        fuzz::fail("the saved settings do not load as they were");
#ifdef Q_OS_UNIX
    if (QFileInfo(kPath).permissions() & others)
        fuzz::fail("the saved settings are open to others");
#endif
    return 0;
}
