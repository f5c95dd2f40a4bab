#pragma once

// How long a transfer (the manifest, a game file, the news list, a news picture, the log
// upload) may receive nothing before it fails, in milliseconds. A server that stops sending but
// holds the connection open would otherwise leave its caller waiting for ever; the failure then
// takes the paths of any other failed transfer. Every byte that arrives starts the time anew,
// so a slow connection that still delivers is never cut off.
int transferTimeoutMs();

// For tests only, which cannot wait a minute for a stalled transfer; 0 restores the default.
void setTransferTimeoutMsForTesting(int milliseconds);

// How long a sign-in may take from its request to the end of its reply, in milliseconds. The
// window waits for it disabled, close button included, and a reply that sends a byte now and then
// keeps the silence limit from ever running out.
int signInTimeoutMs();

// For tests only; 0 restores the default.
void setSignInTimeoutMsForTesting(int milliseconds);
