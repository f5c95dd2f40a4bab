#include "tools/bench/bareworker.h"

#include <QNetworkAccessManager>

BareWorker::BareWorker(QObject *parent)
    : QObject(parent) {}

BareWorker::~BareWorker() {
    // Like the patcher's worker: the manager lives on the worker thread and is released there.
    if (m_manager)
        m_manager->deleteLater();
}

void BareWorker::run() {
    m_manager = new QNetworkAccessManager;
    emit done();
}
