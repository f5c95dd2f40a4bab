#pragma once

#include "app/config/transfertimeout.h"

namespace testsupport {

// The transfers' silence limit for one test, so that a transfer held silent fails within it;
// the launcher's own limit is back when this goes. 0 keeps the launcher's own limit: that is
// for the rows of a table that wait on no silence, since on a starved machine a reply that is
// on its way can pause for longer than a short limit and would fail as a silent one.
class SilenceLimit {
public:
    explicit SilenceLimit(int milliseconds) { setTransferTimeoutMsForTesting(milliseconds); }
    ~SilenceLimit() { setTransferTimeoutMsForTesting(0); }
    SilenceLimit(const SilenceLimit &) = delete;
    SilenceLimit &operator=(const SilenceLimit &) = delete;
};

} // namespace testsupport
