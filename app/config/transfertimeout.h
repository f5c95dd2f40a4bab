#pragma once

// How long a transfer (the manifest, a game file, the news list, a news picture, the log
// upload) may receive nothing before it fails, in milliseconds. A server that stops sending but
// holds the connection open would otherwise leave its caller waiting for ever; the failure then
// takes the paths of any other failed transfer. Every byte that arrives starts the time anew,
// so a slow connection that still delivers is never cut off.
int transferTimeoutMs();

// For tests only, which cannot wait a minute for a stalled transfer; 0 restores the default.
void setTransferTimeoutMsForTesting(int milliseconds);
