// The web service's answer to a sign-in: whatever it holds, it is read as exactly one of the
// answers the window acts on.
#include "app/signinreply.h"
#include "tests/fuzz/fuzztarget.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::silenceDebugOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const SignInReply reply = SignInReply::fromJson(fuzz::bytes(data, size));
    switch (reply.kind) {
    case SignInReply::Kind::SignedIn:
        if (!reply.message.isEmpty())
            fuzz::fail("a sign-in that carries an error message");
        break;
    case SignInReply::Kind::Unreadable:
    case SignInReply::Kind::KeepwatchCode:
    case SignInReply::Kind::TwoStepCode:
    case SignInReply::Kind::Refused:
        if (!reply.token.isEmpty() || !reply.gameserver.isEmpty())
            fuzz::fail("a session token taken from a reply that is not a sign-in");
        break;
    }
    return 0;
}
