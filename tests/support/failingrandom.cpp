// Ahead of every OpenSSL header: replacing the random source needs the old method table.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "tests/support/failingrandom.h"

#include <QCoreApplication>
#include <QThread>

#include <openssl/rand.h>

#include <atomic>

namespace testsupport {

namespace {

// The real method table, kept so that every request not made to fail, and the destructor, can go
// back to it.
const RAND_METHOD *s_realRandom = nullptr;
RAND_METHOD s_failing;
// Atomic because failNext() may be called from any thread; only a request on the GUI thread clears
// it.
std::atomic<bool> s_failNext{false};

int randomBytes(unsigned char *buffer, int count) {
    // exchange() reads and clears the flag in one step, so exactly one GUI-thread request fails
    // per arming, and failurePending() turns false with it.
    if (QThread::currentThread() == QCoreApplication::instance()->thread() &&
        s_failNext.exchange(false))
        return 0;
    return s_realRandom->bytes(buffer, count);
}

} // namespace

FailingRandom::FailingRandom() {
    s_failNext = false;
    s_realRandom = RAND_get_rand_method();
    // Copying the whole real table keeps seeding, cleanup and status on the real source; only the
    // two byte functions are replaced.
    s_failing = *s_realRandom;
    s_failing.bytes = randomBytes;
    s_failing.pseudorand = randomBytes;
    m_valid = RAND_set_rand_method(&s_failing) == 1;
}

FailingRandom::~FailingRandom() {
    s_failNext = false;
    RAND_set_rand_method(s_realRandom);
}

void FailingRandom::failNext() {
    s_failNext = true;
}

bool FailingRandom::failurePending() {
    return s_failNext;
}

} // namespace testsupport
