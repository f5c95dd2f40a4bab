/*
 * Builds the window from its generated form and shows the given game server, or a placeholder when
 * it is empty.
 */
#include "tools/standin-game/standinwindow.h"

#include "ui_standinwindow.h"

StandinWindow::StandinWindow(const QString &gameserver, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::StandinWindow) {
    ui->setupUi(this);
    ui->statusLabel->setText(tr("The game is running.\nGame server: %1")
                                 .arg(gameserver.isEmpty() ? tr("(none given)") : gameserver));
}

StandinWindow::~StandinWindow() {
    delete ui;
}
