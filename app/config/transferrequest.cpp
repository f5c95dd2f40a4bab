/*
 * Marks each outgoing request so Qt neither inflates its body nor waits past the silence limit.
 */
#include "app/config/transferrequest.h"

#include "app/config/transfertimeout.h"

#include <QNetworkRequest>

void prepareTransfer(QNetworkRequest &request) {
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    request.setTransferTimeout(transferTimeoutMs());
}
