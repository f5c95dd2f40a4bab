#pragma once

class QUrl;

// Whether an address is for the web: http or https, however its scheme is written. An address
// that came from the network is fetched or handed to the desktop only then; any other could name
// a file of the machine, or a program that the desktop has registered for its scheme.
bool hasWebScheme(const QUrl &url);
