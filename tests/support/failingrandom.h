#pragma once

namespace testsupport {

// Stands in for OpenSSL's random source while it lives, passing every request on to the real
// one except the next request made on the GUI thread after failNext(), which fails: how the
// credential store's "urandom failed" is reached. Requests from other threads (TLS on Qt's
// network thread) always get real random bytes. One at a time.
class FailingRandom {
public:
    FailingRandom();
    ~FailingRandom();
    FailingRandom(const FailingRandom &) = delete;
    FailingRandom &operator=(const FailingRandom &) = delete;

    // False when OpenSSL refused the stand-in; nothing fails then.
    bool isValid() const { return m_valid; }
    // Static, so that a signal may arm it at any time; outside the stand-in's life it does
    // nothing.
    static void failNext();
    // Armed, and no request has failed since.
    static bool failurePending();

private:
    bool m_valid = false;
};

} // namespace testsupport
