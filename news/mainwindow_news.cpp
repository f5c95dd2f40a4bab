// The main window's share of the news: the news list's reply, the article cards and the chain
// of picture requests. Built into the app library with the rest of MainWindow.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "news/newsarticle.h"
#include "news/newsarticlewidget.h"
#include "news/newsworker.h"

#include <QDebug>
#include <QLabel>
#include <QLayout>
#include <QNetworkReply>
#include <QPixmap>
#include <QThread>

void MainWindow::onGotNews(QNetworkReply *reply) {
    if (reply->error() != QNetworkReply::NoError) {
        auto *label = new QLabel;
        label->setText(reply->errorString());
        ui->scrollAreaWidgetContents->layout()->addWidget(label);
        label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
        label->setWordWrap(true);
        qDebug() << reply->errorString();
    } else {
        m_news = NewsArticle::listFromJson(reply->readAll());
        for (int i = 0; i < m_news.size(); ++i) {
            const NewsArticle article = NewsArticle::fromJson(m_news.at(i));
            auto *card =
                new NewsArticleWidget(ui->scrollAreaWidgetContents, i, article.title, article.text);
            ui->scrollAreaWidgetContents->layout()->addWidget(card);
            card->show();
            m_articleWidgets.append(card);
        }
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
