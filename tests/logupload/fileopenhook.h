#pragma once

#include <QByteArray>

#include <functional>

namespace logtest {

// The next time the process opens a file whose path ends in `suffix`, `bytes` are appended to
// that file just before it is opened: a writer that strikes between a check of the file's size
// and its reading. The test program takes over open, open64, read and close.
void growOnNextOpen(const char *suffix, const QByteArray &bytes);
bool grewOnOpen(); // the last armed growth has happened

// The next open of a file whose path ends in `suffix` fails as if access were denied, which
// file permissions alone do not bring about for a test run as root.
void denyNextOpen(const char *suffix);

// The next time the process opens a file whose path ends in `suffix`, `action` runs with that
// path just before the open: whatever may happen to the entry after it was listed.
void beforeNextOpen(const char *suffix, std::function<void(const char *path)> action);

// Watches every later open of a path ending in `suffix` and the reads from what it opened, until
// unwatchReads(). Reads stop at `limit` bytes in all: the reader sees the end of the file there,
// so that a reader without a bound ends too, and the attempt is recorded. An open that would
// wait for a writer on a named pipe fails at once instead, and is recorded.
void watchReads(const char *suffix, qint64 limit);
void unwatchReads();
struct WatchedReads {
    qint64 bytes = 0;         // read from what they opened
    bool pastLimit = false;   // a read was asked for once `limit` bytes had come
    bool waitingOpen = false; // an open would have waited on a named pipe
};
WatchedReads watchedReads();

} // namespace logtest
