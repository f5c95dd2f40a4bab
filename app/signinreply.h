#pragma once

#include <QByteArray>
#include <QString>

// The web service's answer to a sign-in, as the main window acts on it.
class SignInReply {
public:
    enum class Kind {
        Unreadable,    // not JSON: the player may try again
        SignedIn,      // no "error": `token` and `gameserver` start the game
        KeepwatchCode, // the service asks for the Keepwatch code
        TwoStepCode,   // the service asks for the two-step code
        Refused,       // any other "error": `message` is shown to the player
    };

    static SignInReply fromJson(const QByteArray &body);

    Kind kind = Kind::Unreadable;
    QString token;
    QString gameserver;
    QString message;
};
