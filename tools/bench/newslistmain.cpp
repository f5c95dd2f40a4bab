// The news list's benchmark: how fast the main window turns the service's news list into
// article cards, how long its event loop is kept waiting meanwhile (the settings and close
// buttons answer only between two turns of it), and how much memory that takes. Each list runs in
// a process of its own, against the stand-in service over plain HTTP on 127.0.0.1, with the real
// MainWindow on the offscreen platform. See README.md.
//
//   bench_newslist [--limit SECONDS]   every list, one child process each; prints the table
//   bench_newslist --case NAME         one list; prints "key value" lines

#include "app/config/launcherconfig.h"
#include "app/mainwindow.h"
#include "news/newsarticle.h"
#include "news/newsarticlewidget.h"
#include "tools/bench/benchutil.h"
#include "tools/devservice/devservice.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// A body of this many bytes is the largest list the launcher reads whole.
constexpr int kListBytes = int(NewsArticle::kMaxListBytes);

struct ListCase {
    const char *name;
    const char *description;
    std::function<QByteArray(const QString &pictureUrl)> body;
};

// An article as the service writes them: a title, a paragraph and the address of its picture;
// some 450 bytes, so 200 of them make a list of about 100 KB and 2,000 fit in the bound.
QJsonObject serviceArticle(int i, const QString &pictureUrl) {
    QString text;
    while (text.size() < 300)
        text += QStringLiteral("The harbour festival returns this weekend with boats, music and "
                               "the lantern parade. ");
    return {{"title", QStringLiteral("Article %1: the harbour festival weekend").arg(i)},
            {"short_text", text},
            {"image", pictureUrl}};
}

QByteArray serviceList(int count, const QString &pictureUrl) {
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(serviceArticle(i, pictureUrl));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// `[{},{},...]` up to the bound: the most elements a list within the bound can hold as objects.
QByteArray emptyObjects() {
    QByteArray body("[{}");
    body.reserve(kListBytes);
    while (body.size() + 4 <= kListBytes)
        body += ",{}";
    return body + ']';
}

// Arrays nested 32 deep up to the bound: the most memory a list within the bound takes to parse.
QByteArray nestedArrays() {
    const QByteArray element = QByteArray(32, '[') + QByteArray(32, ']');
    QByteArray body = "[" + element;
    while (body.size() + element.size() + 2 <= kListBytes)
        body += "," + element;
    return body + ']';
}

// Titles as long as the bound allows: in one article, or spread over `count` articles.
QByteArray longTitles(int count) {
    const int each = (kListBytes - 2) / count - 16;
    QByteArray title;
    title.reserve(each);
    while (title.size() + 6 <= each)
        title += "words ";
    QByteArray body("[");
    for (int i = 0; i < count; ++i)
        body += (i ? ",{\"title\":\"" : "{\"title\":\"") + title + "\"}";
    return body + ']';
}

const QList<ListCase> &cases() {
    static const QList<ListCase> all{
        {"empty", "[] (the reference for memory)", [](const QString &) { return "[]"; }},
        {"articles-200", "200 articles as the service writes them",
         [](const QString &url) { return serviceList(200, url); }},
        {"articles-2000", "2,000 articles as the service writes them",
         [](const QString &url) { return serviceList(2000, url); }},
        {"empty-objects", "[{},{},...] filling the bound",
         [](const QString &) { return emptyObjects(); }},
        {"nested-arrays", "arrays nested 32 deep filling the bound",
         [](const QString &) { return nestedArrays(); }},
        {"one-long-title", "one article whose title fills the bound",
         [](const QString &) { return longTitles(1); }},
        {"long-titles-200", "200 articles whose titles fill the bound",
         [](const QString &) { return longTitles(200); }},
    };
    return all;
}

QByteArray picture() {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Keeps the cards as the news area receives them, and the times of the first and the last.
class CardCounter : public QObject {
public:
    explicit CardCounter(const QElapsedTimer &clock)
        : m_clock(clock) {}

    QVector<QWidget *> cards;
    qint64 firstMs = -1;
    qint64 lastMs = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::ChildAdded &&
            static_cast<QChildEvent *>(event)->child()->isWidgetType()) {
            cards.append(static_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()));
            lastMs = m_clock.elapsed();
            if (firstMs < 0)
                firstMs = lastMs;
        }
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

int errorLines = 0;

void countLines(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (message.startsWith(QLatin1String("error downloading article image from: ")))
        ++errorLines;
}

int runCase(const ListCase &listCase) {
    QTemporaryDir install;
    devservice::DevService::Options serviceOptions;
    serviceOptions.tls = false;
    devservice::DevService service(serviceOptions);
    QString error;
    if (!install.isValid() || !service.start(&error)) {
        std::fprintf(stderr, "bench_newslist: %s\n", qPrintable(error));
        return 1;
    }
    const QString pictureUrl = service.baseUrl() + QStringLiteral("/news-images/card.png");
    service.putNewsImage(QStringLiteral("/news-images/card.png"), picture());
    const QByteArray body = listCase.body(pictureUrl);
    service.setNewsBody(body);

    LauncherConfig config;
    config.webServiceBaseUrl = QUrl(service.baseUrl());
    config.releaseBaseUrls = QStringList{service.releaseBaseUrl()};
    config.driverHelpUrl = QUrl(service.baseUrl() + QStringLiteral("/issues/ch001192.htm"));
    config.logUploadKey = QByteArray(64, 'k');
    config.credentialPasswordPrefix = QByteArray(128, 'p');
    config.credentialSalt = QByteArray(32, 's');
    LauncherConfig::install(config);
    QDir::setCurrent(install.path());
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/ImpressBT.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/GROBOLD.ttf"));
    qInstallMessageHandler(countLines);

    QElapsedTimer clock;
    clock.start();
    const qint64 baseKiB = bench::procStatusKiB(QStringLiteral("self"), "VmRSS");
    auto *window = new MainWindow;
    window->show();
    const qint64 shownMs = clock.elapsed();

    QWidget *area = window->findChild<QWidget *>(QStringLiteral("scrollAreaWidgetContents"));
    CardCounter counter(clock);
    area->installEventFilter(&counter);
    qint64 arrivedMs = -1;
    const auto managers =
        window->findChildren<QNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : managers.value(0)->findChildren<QNetworkReply *>()) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, &counter,
                         [&] { arrivedMs = clock.elapsed(); });
    }

    // Every turn of the event loop ticks; the longest time between two ticks is the longest the
    // window could not answer a press.
    qint64 lastTickMs = clock.elapsed();
    qint64 longestPauseMs = 0;
    qint64 doneMs = -1;
    int withPicture = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestPauseMs = qMax(longestPauseMs, now - lastTickMs);
        lastTickMs = now;
        // Done once every card has its picture or its failure, and nothing came for a while.
        // The pictures arrive in card order: only the first card still without one is looked at.
        while (withPicture < counter.cards.size()) {
            auto *image =
                counter.cards.at(withPicture)->findChild<QLabel *>(QStringLiteral("image"));
            if (!image || image->pixmap(Qt::ReturnByValue).isNull())
                break;
            ++withPicture;
        }
        const bool settled = counter.lastMs >= 0 ? now - counter.lastMs > 500 : now > 5000;
        // A list that failed shows one label instead of the cards.
        const bool failed =
            !counter.cards.isEmpty() && !qobject_cast<NewsArticleWidget *>(counter.cards.first());
        if (doneMs < 0 && settled && (failed || withPicture + errorLines >= counter.cards.size()))
            doneMs = now;
        if (doneMs >= 0 && now - doneMs > 300)
            QCoreApplication::quit();
    });
    ticker.start(1);
    QApplication::exec();
    const qint64 peakKiB = bench::peakResidentKiB();
    delete window;

    const double listSeconds =
        counter.lastMs >= 0 && arrivedMs >= 0 ? (counter.lastMs - arrivedMs) / 1000.0 : 0.0;
    bench::printResult("list_bytes", qint64(body.size()));
    bench::printResult("cards", qint64(counter.cards.size()));
    bench::printResult("window_shown_ms", shownMs);
    bench::printResult("list_to_last_card_seconds", listSeconds);
    bench::printResult("cards_per_second",
                       listSeconds > 0 ? counter.cards.size() / listSeconds : 0.0);
    bench::printResult("longest_pause_ms", longestPauseMs);
    bench::printResult("chain_done_seconds", doneMs / 1000.0);
    bench::printResult("base_rss_kib", baseKiB);
    bench::printResult("peak_rss_kib", peakKiB);
    return 0;
}

QString field(const QByteArray &output, const char *key) {
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2 && parts.at(0) == key)
            return QString::fromLatin1(parts.at(1));
    }
    return QString();
}

int runAll(const QString &self, int limitSeconds) {
    std::printf("News list benchmark: the real main window, offscreen, the stand-in service over "
                "HTTP on 127.0.0.1; lists of at most %d bytes (MB = 10^6 bytes)\n",
                kListBytes);
    std::printf("%-16s %9s %7s %10s %10s %10s %12s  %s\n", "list", "bytes", "cards", "cards/s",
                "pause ms", "peak MB", "MB over []", "what");
    double referenceMb = -1;
    for (const ListCase &listCase : cases()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(self, {QStringLiteral("--case"), QString::fromLatin1(listCase.name)});
        if (!child.waitForStarted()) {
            std::fprintf(stderr, "bench_newslist: cannot start %s\n", qPrintable(self));
            return 1;
        }
        qint64 peakKiB = -1;
        QElapsedTimer waited;
        waited.start();
        bool finished = false;
        // The peak of a child that is still running, from outside: a child that never finishes
        // a list cannot report it.
        while (!(finished = child.waitForFinished(200)) && waited.elapsed() < limitSeconds * 1000)
            peakKiB =
                qMax(peakKiB, bench::procStatusKiB(QString::number(child.processId()), "VmHWM"));
        if (!finished) {
            child.kill();
            child.waitForFinished();
            std::printf("%-16s %9s %7s %10s %10s %10.1f %12s  %s: not done in %d s\n",
                        listCase.name, "-", "-", "-", "-", peakKiB * 1024 / 1e6, "-",
                        listCase.description, limitSeconds);
            std::fflush(stdout);
            continue;
        }
        const QByteArray out = child.readAllStandardOutput();
        if (child.exitCode() != 0) {
            std::printf("%-16s failed\n", listCase.name);
            continue;
        }
        const double peakMb = field(out, "peak_rss_kib").toDouble() * 1024 / 1e6;
        if (referenceMb < 0)
            referenceMb = peakMb;
        std::printf("%-16s %9s %7s %10.0f %10s %10.1f %12.1f  %s\n", listCase.name,
                    qPrintable(field(out, "list_bytes")), qPrintable(field(out, "cards")),
                    field(out, "cards_per_second").toDouble(),
                    qPrintable(field(out, "longest_pause_ms")), peakMb, peakMb - referenceMb,
                    listCase.description);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The picture cache and the settings stay out of the player's folders.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    if (args.size() == 2 && args.at(0) == QLatin1String("--case")) {
        for (const ListCase &listCase : cases()) {
            if (args.at(1) == QLatin1String(listCase.name))
                return runCase(listCase);
        }
    } else if (args.isEmpty() || (args.size() == 2 && args.at(0) == QLatin1String("--limit") &&
                                  args.at(1).toInt() > 0)) {
        return runAll(app.applicationFilePath(), args.isEmpty() ? 120 : args.at(1).toInt());
    }
    std::fputs("usage: bench_newslist [--limit SECONDS] | --case NAME\n", stderr);
    return 2;
}
