// The main window's share of the news: the news list's reply, the article cards and the chain
// of picture requests. Built into the app library with the rest of MainWindow.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/config/boundedreply.h"
#include "app/config/configvalue.h"
#include "app/config/launcherconstants.h"
#include "app/config/transferrequest.h"
#include "news/newsarticle.h"
#include "news/newsarticlewidget.h"
#include "news/newsworker.h"

#include <QDebug>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QThread>

namespace {

const ConfigValue<QUrl> kNewsUrl{
    [](const LauncherConfig &c) { return c.serviceUrl(QStringLiteral("/api/news")); }};

} // namespace

void MainWindow::requestNews() {
    QNetworkRequest newsRequest(kNewsUrl.get());
    newsRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    newsRequest.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    prepareTransfer(newsRequest);
    connect(m_newsManager, &QNetworkAccessManager::finished, this, &MainWindow::onGotNews);
    // Taken in as it arrives: a list without end costs no more than the bound.
    new BoundedReply(m_newsManager->get(newsRequest), NewsArticle::kMaxListBytes);
}

void MainWindow::onGotNews(QNetworkReply *reply) {
    BoundedReply *body = BoundedReply::of(reply);
    if (body->failed()) {
        QString why = reply->errorString();
        if (body->isOverBound()) {
            why = QStringLiteral("The news list is larger than %1 MiB and was not loaded.")
                      .arg(NewsArticle::kMaxListBytes / (1024 * 1024));
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            // Nothing else cancels the request: the silence limit ran out.
            why = QStringLiteral("The news service stopped answering.");
        }
        auto *label = new QLabel;
        // The error holds the server's reason phrase: as markup it would have the label load
        // whatever it names.
        label->setTextFormat(Qt::PlainText);
        label->setText(why);
        ui->scrollAreaWidgetContents->layout()->addWidget(label);
        label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
        label->setWordWrap(true);
        qDebug() << why;
    } else {
        m_news = NewsArticle::listFromJson(body->takeBody());
        // Laid out once, when every card stands: a card shown into a news area that is on
        // screen has the area lay out again at once, over every card before it, which made
        // the cost of a card grow with the length of the list.
        QLayout *list = ui->scrollAreaWidgetContents->layout();
        list->setEnabled(false);
        for (int i = 0; i < m_news.size(); ++i) {
            const NewsArticle article = NewsArticle::fromJson(m_news.at(i));
            auto *card =
                new NewsArticleWidget(ui->scrollAreaWidgetContents, i, article.title, article.text);
            list->addWidget(card);
            card->show();
            m_articleWidgets.append(card);
        }
        list->setEnabled(true);
    }

    reply->deleteLater();
    fetchNextNewsImage();
}

void MainWindow::fetchNextNewsImage() {
    if (m_newsImageIndex < m_news.size()) {
        // Connected for one picture at a time, so that each request follows the previous
        // picture and the pictures arrive in article order.
        connect(this, &MainWindow::newsWorkerStart, m_newsWorker, &NewsWorker::fetchImage);
        connect(m_newsWorker, &NewsWorker::gotImage, this, &MainWindow::setArticleImage);

        const NewsArticle article = NewsArticle::fromJson(m_news.at(m_newsImageIndex));
        qDebug() << "fetching news image for article:" << article.title;
        emit newsWorkerStart(article.image);
    } else if (m_newsThread->isRunning()) {
        m_newsThread->quit();
    }
}

void MainWindow::setArticleImage(QPixmap *image) {
    disconnect(this, &MainWindow::newsWorkerStart, m_newsWorker, &NewsWorker::fetchImage);
    disconnect(m_newsWorker, &NewsWorker::gotImage, this, &MainWindow::setArticleImage);

    NewsArticleWidget *card = m_articleWidgets.at(m_newsImageIndex);
    if (!image->isNull())
        card->setImage(image);
    delete image;

    ++m_newsImageIndex;
    fetchNextNewsImage();
}
