#pragma once

#include "app/config/transfertimeout.h"

namespace testsupport {

// The sign-in's overall time limit for one test, so that a reply that never ends fails within
// it; the launcher's own limit is back when this goes. 0 keeps the launcher's own limit.
class SignInLimit {
public:
    explicit SignInLimit(int milliseconds) { setSignInTimeoutMsForTesting(milliseconds); }
    ~SignInLimit() { setSignInTimeoutMsForTesting(0); }
    SignInLimit(const SignInLimit &) = delete;
    SignInLimit &operator=(const SignInLimit &) = delete;
};

} // namespace testsupport
