#include "tools/bench/bareworker.h"

#include <QNetworkAccessManager>
#include <QThread>

BareWorker::BareWorker(QObject *parent)
    : QObject(parent) {}

BareWorker::~BareWorker() {
    delete m_manager; // only when run() was called on a thread that has not ended
}

void BareWorker::run() {
    m_manager = new QNetworkAccessManager;
    // Like the patcher's worker: the manager is destroyed on its own thread as that ends.
    connect(QThread::currentThread(), &QThread::finished, this, &BareWorker::releaseManager,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    emit done();
}

void BareWorker::releaseManager() {
    delete m_manager;
    m_manager = nullptr;
}
