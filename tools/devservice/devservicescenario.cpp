/*
 * Reads a scenario JSON file into local lists and maps, checking each member's type, and hands
 * them to the service's setters only when the whole file has passed. ScenarioReader keeps just the
 * first fault, prefixed with the file and a dotted place such as accounts[2].password, so later
 * checks can keep running without overwriting that message. Relative paths, for news pictures and
 * the release folder, resolve against the scenario file's own folder. The release folder is
 * applied first, and only when no other fault was found; everything else is applied after it, so a
 * file with any fault applies none of its accounts, news, key or faults.
 */
#include "tools/devservice/devservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace devservice {
namespace {

// Collects the first fault of a scenario file with the place where it stands.
struct ScenarioReader {
    // The scenario path, placed at the head of every message.
    QString file;
    // Empty until the first fail; loadScenario tests its emptiness to decide whether to apply
    // anything at all.
    QString error;

    // Returns false so that a check can end with "return fail(...)". Later calls keep the first
    // message, so an unknown top member found first is the one reported, even if a bad account
    // follows.
    bool fail(const QString &where, const QString &problem) {
        if (error.isEmpty())
            error = QStringLiteral("%1: %2: %3").arg(file, where, problem);
        return false;
    }

    // An absent optional key leaves *out untouched, which is how defaults set beforehand survive.
    // An absent required key is undefined rather than a string, so it fails with "must be text". A
    // wrong type also leaves *out as it was.
    bool text(const QJsonObject &o, const char *key, const QString &where, QString *out,
              bool required = false) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() && !required)
            return true;
        if (!v.isString())
            return fail(where + QLatin1Char('.') + QLatin1String(key),
                        QStringLiteral("must be text"));
        *out = v.toString();
        return true;
    }

    // Appends to *out rather than replacing it, and an absent value adds nothing. It stops at the
    // first item that is not text, keeping the items appended before it.
    bool textList(const QJsonValue &v, const QString &where, QStringList *out) {
        if (v.isUndefined())
            return true;
        if (!v.isArray())
            return fail(where, QStringLiteral("must be an array of text"));
        for (const QJsonValue &item : v.toArray()) {
            if (!item.isString())
                return fail(where, QStringLiteral("must be an array of text"));
            out->append(item.toString());
        }
        return true;
    }
};

// Maps the scenario's fault names to Fault kinds. An unknown or empty name returns false and
// leaves *kind unchanged. Kind::None has no name here, so a scenario cannot ask for it.
bool faultKind(const QString &name, Fault::Kind *kind) {
    static const QMap<QString, Fault::Kind> kinds{
        {QStringLiteral("status"), Fault::Kind::Status},
        {QStringLiteral("resetAfterBytes"), Fault::Kind::ResetAfterBytes},
        {QStringLiteral("noContentLength"), Fault::Kind::NoContentLength},
        {QStringLiteral("trickle"), Fault::Kind::Trickle},
        {QStringLiteral("wrongBytes"), Fault::Kind::WrongBytes},
        {QStringLiteral("delay"), Fault::Kind::Delay},
        {QStringLiteral("redirect"), Fault::Kind::Redirect},
        {QStringLiteral("endless"), Fault::Kind::Endless},
        {QStringLiteral("gzip"), Fault::Kind::Gzip},
        {QStringLiteral("deflate"), Fault::Kind::Deflate},
    };
    const auto it = kinds.constFind(name);
    if (it == kinds.cend())
        return false;
    *kind = *it;
    return true;
}

} // namespace

bool DevService::loadScenario(const QString &path, QString *error) {
    ScenarioReader r{path, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: the scenario cannot be read").arg(path);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Ends here both on a parse error and on well-formed JSON that is not an object, such as an
    // array. Only the first case has an offset to report.
    if (!doc.isObject()) {
        *error = parseError.error != QJsonParseError::NoError
                     ? QStringLiteral("%1: not JSON: %2 at offset %3")
                           .arg(path, parseError.errorString())
                           .arg(parseError.offset)
                     : QStringLiteral("%1: the scenario must be a JSON object").arg(path);
        return false;
    }
    const QJsonObject top = doc.object();
    const QDir base = QFileInfo(path).absoluteDir();

    // Unknown top-level members are reported, but reading goes on, so type faults further down are
    // still checked.
    static const QStringList known{"accounts", "news", "uploadKey", "release", "faults"};
    for (const QString &key : top.keys()) {
        if (!known.contains(key))
            r.fail(key, QStringLiteral("unknown member"));
    }

    QList<Account> accounts;
    const QJsonValue accountList = top.value(QLatin1String("accounts"));
    // For any other type, toArray yields an empty array, so the loop below does nothing and only
    // this fault stands.
    if (!accountList.isUndefined() && !accountList.isArray())
        r.fail(QStringLiteral("accounts"), QStringLiteral("must be an array"));
    const QJsonArray accountArray = accountList.toArray();
    for (int i = 0; i < accountArray.size(); ++i) {
        const QString where = QStringLiteral("accounts[%1]").arg(i);
        const QJsonObject o = accountArray.at(i).toObject();
        Account a;
        // Stops at the first element that is not an object. The accounts gathered so far are never
        // applied, because the error is now set.
        if (!accountArray.at(i).isObject()) {
            r.fail(where, QStringLiteral("must be an object"));
            break;
        }
        r.text(o, "username", where, &a.username, true);
        r.text(o, "password", where, &a.password, true);
        // Defaults are set before the optional reads so that a given token or gameserver replaces
        // them. The username is read first so the default token can use it: "ann" gives
        // "token-ann".
        a.token = QStringLiteral("token-%1").arg(a.username);
        a.gameserver = QStringLiteral("127.0.0.1:7777");
        r.text(o, "token", where, &a.token);
        r.text(o, "gameserver", where, &a.gameserver);
        r.text(o, "keepwatchCode", where, &a.keepwatchCode);
        r.text(o, "twostepCode", where, &a.twoStepCode);
        r.text(o, "message", where, &a.message);
        // An absent errorCode gives 0, meaning no forced failure. QJsonValue::toInt also gives 0
        // for a number that is not whole, such as 8.5.
        const QJsonValue code = o.value(QLatin1String("errorCode"));
        if (!code.isUndefined() && !code.isDouble())
            r.fail(where + QStringLiteral(".errorCode"), QStringLiteral("must be a number"));
        a.errorCode = code.toInt();
        accounts.append(a);
    }

    QJsonArray news;
    QMap<QString, QByteArray> images;
    const QJsonValue newsList = top.value(QLatin1String("news"));
    if (!newsList.isUndefined() && !newsList.isArray())
        r.fail(QStringLiteral("news"), QStringLiteral("must be an array"));
    // A "news" that is not an array iterates nothing. An item that is not an object becomes an
    // empty article.
    for (const QJsonValue &item : newsList.toArray()) {
        QJsonObject article = item.toObject();
        const QString image = article.value(QLatin1String("image")).toString();
        // A picture given as a file of the scenario is served by the service itself.
        if (!image.isEmpty() && !image.contains(QLatin1String("://"))) {
            QFile picture(base.filePath(image));
            if (!picture.open(QIODevice::ReadOnly)) {
                r.fail(QStringLiteral("news"),
                       QStringLiteral("cannot read %1").arg(picture.fileName()));
                break;
            }
            // Only the file name is kept, so "pics/a.png" is served at "/news-images/a.png" and
            // the article's image becomes "${BASE_URL}/news-images/a.png". Two pictures with the
            // same name share one path, and the later one's bytes replace the earlier in the map.
            const QString servedAt = QStringLiteral("/news-images/") + QFileInfo(image).fileName();
            images.insert(servedAt, picture.readAll());
            article.insert(QStringLiteral("image"), QStringLiteral("${BASE_URL}") + servedAt);
        }
        news.append(article);
    }

    QString uploadKey;
    // An absent key leaves this empty, and the empty key is still passed to setUploadKey below.
    r.text(top, "uploadKey", QStringLiteral("scenario"), &uploadKey);

    QString releaseFolder;
    // Used when the release names no launcherVersion.
    QString launcherVersion = QStringLiteral("2.0.1");
    ReleaseExtras extras;
    const QJsonValue releaseValue = top.value(QLatin1String("release"));
    if (!releaseValue.isUndefined()) {
        // A non-object gives an empty object, so the required folder check also fails; fail keeps
        // "must be an object" as the message.
        const QJsonObject release = releaseValue.toObject();
        const QString where = QStringLiteral("release");
        if (!releaseValue.isObject())
            r.fail(where, QStringLiteral("must be an object"));
        r.text(release, "folder", where, &releaseFolder, true);
        r.text(release, "launcherVersion", where, &launcherVersion);
        r.textList(release.value(QLatin1String("removedFiles")),
                   where + QStringLiteral(".removedFiles"), &extras.removedFiles);
        r.textList(release.value(QLatin1String("x86")), where + QStringLiteral(".x86"),
                   &extras.x86);
        const QJsonValue distributions = release.value(QLatin1String("distributions"));
        if (!distributions.isUndefined() && !distributions.isObject())
            r.fail(where + QStringLiteral(".distributions"), QStringLiteral("must be an object"));
        const QJsonObject d = distributions.toObject();
        // Each path's platforms are read separately. An entry with a bad list is still inserted
        // with the names gathered before the bad item.
        for (auto it = d.begin(); it != d.end(); ++it) {
            QStringList platforms;
            r.textList(it.value(), where + QStringLiteral(".distributions.") + it.key(),
                       &platforms);
            extras.distributions.insert(it.key(), platforms);
        }
        // A missing or non-object outdatedMessage gives an empty object, so both of its texts stay
        // empty.
        const QJsonObject outdated = release.value(QLatin1String("outdatedMessage")).toObject();
        r.text(outdated, "message", where + QStringLiteral(".outdatedMessage"),
               &extras.outdatedMessage);
        r.text(outdated, "link", where + QStringLiteral(".outdatedMessage"), &extras.outdatedLink);
        // QDir::filePath leaves an absolute folder as it is and joins a relative one to the
        // scenario's folder.
        releaseFolder = base.filePath(releaseFolder);
    }

    QMap<QString, Fault> faults;
    // A missing or non-object "faults" gives an empty object, and no fault is set.
    const QJsonObject faultObject = top.value(QLatin1String("faults")).toObject();
    for (auto it = faultObject.begin(); it != faultObject.end(); ++it) {
        const QString where = QStringLiteral("faults.") + it.key();
        const QJsonObject o = it.value().toObject();
        Fault f;
        // A missing or non-text kind reads as an empty string and is reported as an unknown kind.
        // Reading stops at the first such fault.
        if (!faultKind(o.value(QLatin1String("kind")).toString(), &f.kind)) {
            r.fail(where + QStringLiteral(".kind"), QStringLiteral("unknown fault kind"));
            break;
        }
        // Absent members keep the defaults: status 500, bytes 0, delayMs 0. bytes is read as a
        // double, so sizes beyond the int range still reach the qint64.
        f.status = o.value(QLatin1String("status")).toInt(f.status);
        f.bytes = qint64(o.value(QLatin1String("bytes")).toDouble(0));
        f.delayMs = o.value(QLatin1String("delayMs")).toInt(0);
        f.location = o.value(QLatin1String("location")).toString().toUtf8();
        faults.insert(it.key(), f);
    }

    // The release is built only when everything else passed. Its failure message gets the scenario
    // path and "release" in front.
    if (r.error.isEmpty() && !releaseFolder.isEmpty()) {
        QString releaseError;
        if (!setReleaseFolder(releaseFolder, launcherVersion, extras, &releaseError))
            r.error = QStringLiteral("%1: release: %2").arg(path, releaseError);
    }
    if (!r.error.isEmpty()) {
        *error = r.error;
        return false;
    }

    // Reached only with no fault. Images and faults go in one path at a time through the same
    // calls that tests use.
    setAccounts(accounts);
    setNews(news);
    for (auto it = images.cbegin(); it != images.cend(); ++it)
        putNewsImage(it.key(), it.value());
    setUploadKey(uploadKey.toUtf8());
    for (auto it = faults.cbegin(); it != faults.cend(); ++it)
        setFault(it.key(), it.value());
    return true;
}

} // namespace devservice
