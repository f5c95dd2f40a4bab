// The main window's share of the news: the news list's reply, the article cards and the chain
// of picture requests. Built into the app library with the rest of MainWindow.
#include "app/mainwindow.h"

void MainWindow::onGotNews(QNetworkReply *) {}

void MainWindow::setArticleImage(QPixmap *) {}

void MainWindow::fetchNextNewsImage() {}
