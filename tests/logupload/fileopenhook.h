#pragma once

#include <QByteArray>

namespace logtest {

// The next time the process opens a file whose path ends in `suffix`, `bytes` are appended to
// that file just before it is opened: a writer that strikes between a check of the file's size
// and its reading. Qt opens files through open64, which the test program takes over.
void growOnNextOpen(const char *suffix, const QByteArray &bytes);
bool grewOnOpen(); // the last armed growth has happened

// The next open of a file whose path ends in `suffix` fails as if access were denied, which
// file permissions alone do not bring about for a test run as root.
void denyNextOpen(const char *suffix);

} // namespace logtest
