#include "app/config/transfertimeout.h"

#include <atomic>

namespace {

// A minute: TCP's retransmission backoff on a lossy link alone can hold back data for half of
// that and the connection still recovers, and a content server under load may pause before it
// answers; a player left without word for longer would rather see the failure and try again.
constexpr int kDefaultTransferTimeoutMs = 60 * 1000;

// A sign-in is a few hundred bytes each way: a minute, like the silence limit, is far more than
// a service that answers at all needs.
constexpr int kDefaultSignInTimeoutMs = 60 * 1000;

std::atomic<int> s_transferTimeoutMs{kDefaultTransferTimeoutMs};
std::atomic<int> s_signInTimeoutMs{kDefaultSignInTimeoutMs};

} // namespace

int transferTimeoutMs() {
    return s_transferTimeoutMs.load();
}

void setTransferTimeoutMsForTesting(int milliseconds) {
    s_transferTimeoutMs = milliseconds > 0 ? milliseconds : kDefaultTransferTimeoutMs;
}

int signInTimeoutMs() {
    return s_signInTimeoutMs.load();
}

void setSignInTimeoutMsForTesting(int milliseconds) {
    s_signInTimeoutMs = milliseconds > 0 ? milliseconds : kDefaultSignInTimeoutMs;
}
