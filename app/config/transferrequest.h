#pragma once

class QNetworkRequest;

// What every request to the outside (the web service, the content server, a news picture's host)
// carries for the readers that bound its reply: the silence limit, and "Accept-Encoding:
// identity". Without that header Qt asks for gzip and deflate on its own and inflates a
// compressed body on its network thread before any reader can count it, so that a megabyte on
// the wire could take a gigabyte of memory. Asked for the body as it is stored, Qt inflates
// nothing, and a body sent compressed all the same reaches the reader as it came and fails its
// checks like any other body that is not what was asked for.
void prepareTransfer(QNetworkRequest &request);
