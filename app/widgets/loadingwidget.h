#pragma once

#include <QFont>
#include <QProgressBar>
#include <QString>

#include <cstddef>

class QImage;
class QPaintEvent;

// The progress display of the update check: a picture of the empty state that fills from the
// bottom with the picture of the full state, the percentage across the middle and a status
// line below it, each white over the filled part and black over the empty part.
class LoadingWidget : public QProgressBar {
    Q_OBJECT

public:
    explicit LoadingWidget(QWidget *parent);
    ~LoadingWidget() override;

private:
    QImage *m_emptyImage = nullptr;
    QImage *m_fullImage = nullptr;
    QFont m_font;

public:
    // Shown at the next paint; writers call update() when it must show at once.
    QString m_statusText;

public slots:
    // minFiles is the 0-based index of the file, maxFiles the number of files.
    void updateText(size_t minFiles, size_t maxFiles, QString filename);

protected:
    void paintEvent(QPaintEvent *event) override;
};
