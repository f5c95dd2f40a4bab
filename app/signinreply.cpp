/*
 * Turns the service's reply body into a SignInReply: a body that is not JSON stays Unreadable, an
 * object without "error" signs in with its token and gameserver, and the error code chooses a code
 * prompt or a refusal with its message.
 */
#include "app/signinreply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

SignInReply SignInReply::fromJson(const QByteArray &body) {
    SignInReply reply;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isNull())
        return reply;

    const QJsonObject answer = document.object();
    const QJsonValue error = answer.value(QLatin1String("error"));
    if (error.isUndefined()) {
        reply.kind = Kind::SignedIn;
        reply.token = answer.value(QLatin1String("token")).toString();
        reply.gameserver = answer.value(QLatin1String("gameserver")).toString();
        return reply;
    }

    // An "error" that is not a number reads as 0 and so ends in Refused.
    switch (error.toInt()) {
    case 8:
    case 9:
        reply.kind = Kind::KeepwatchCode;
        break;
    case 11:
    case 12:
        reply.kind = Kind::TwoStepCode;
        break;
    default:
        reply.kind = Kind::Refused;
        reply.message = answer.value(QLatin1String("message")).toString();
        break;
    }
    return reply;
}
