// The service's news list: whatever it holds, every article it lists becomes one card that
// shows the article's title, whose article window opens on a press, lays out the page and goes
// again on the next press.
#include "news/newsarticle.h"
#include "news/newsarticlewidget.h"
#include "news/newsdialog.h"
#include "tests/fuzz/fuzztarget.h"
#include "tests/support/mouse.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Enough to reach every kind of element a list may hold; the cost of a card is its window.
constexpr int kMostCardsPerInput = 4;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::silenceDebugOutput();
    fuzz::useOffscreenPlatform();
    new QApplication(*argc, *argv); // lives as long as the process
    // Pages may name files beside the launcher; let them find nothing of anyone's.
    if (!QDir::setCurrent(fuzz::makeScratchFolder()))
        fuzz::fail("no working folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    const QJsonArray list = NewsArticle::listFromJson(body);
    if (!list.isEmpty() && !QJsonDocument::fromJson(body).isArray())
        fuzz::fail("articles read from a body that is not a list");

    QWidget area;
    auto *layout = new QVBoxLayout(&area);
    for (int i = 0; i < list.size() && i < kMostCardsPerInput; ++i) {
        const NewsArticle article = NewsArticle::fromJson(list.at(i));
        auto *card = new NewsArticleWidget(&area, i, article.title, article.text);
        layout->addWidget(card);
        card->show();
        // A long title is cut at the bound, or one short of it where the cut would split a
        // surrogate pair.
        const QString label = card->findChild<QLabel *>(QStringLiteral("label"))->text();
        if (!article.title.startsWith(label) ||
            label.size() > NewsArticleWidget::kMostTitleCharacters ||
            label.size() <
                qMin(article.title.size(), NewsArticleWidget::kMostTitleCharacters - 1) ||
            (article.title.size() <= NewsArticleWidget::kMostTitleCharacters &&
             label != article.title))
            fuzz::fail("a card that does not show its article's title");

        testsupport::sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
        auto *window = card->findChild<NewsDialog *>();
        if (!window)
            fuzz::fail("a press that opened no article window");
        auto *browser = window->findChild<QTextBrowser *>();
        browser->document()->documentLayout()->documentSize();
        testsupport::sendMouse(card, QEvent::MouseButtonPress, Qt::LeftButton);
        if (card->findChild<NewsDialog *>())
            fuzz::fail("an article window that stayed after the second press");
    }
    return 0;
}
