#pragma once

#include <QTextDocument>

// The document of an article's page. Articles are HTML from the service, and their pictures and
// style sheets may name any file, device or network share: reading one could hang the launcher
// (a device without end) or reach out of it (a share on another host). This document loads
// nothing from outside the page; pictures written into the page itself still show.
class ArticleDocument : public QTextDocument {
    Q_OBJECT

public:
    explicit ArticleDocument(QObject *parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
