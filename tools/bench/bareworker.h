#pragma once

#include <QObject>

class QNetworkAccessManager;

// The least a per-file worker of the patcher does when the file needs no work: create its
// network manager on the worker thread and report that it is done.
class BareWorker : public QObject {
    Q_OBJECT
public:
    explicit BareWorker(QObject *parent = nullptr);
    ~BareWorker() override;

signals:
    void done();

public slots:
    void run();

private:
    void releaseManager();

    QNetworkAccessManager *m_manager = nullptr;
};
