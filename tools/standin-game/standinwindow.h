#pragma once

#include <QWidget>

namespace Ui {
class StandinWindow;
}

// The stand-in game's only window: says that the game runs and on which server.
class StandinWindow : public QWidget {
    Q_OBJECT

public:
    explicit StandinWindow(const QString &gameserver, QWidget *parent = nullptr);
    ~StandinWindow() override;

private:
    Ui::StandinWindow *ui;
};
