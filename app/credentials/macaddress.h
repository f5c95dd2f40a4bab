#pragma once

#include <QString>

// The hardware address of the first running, physical Ethernet or WLAN interface, as
// QNetworkInterface writes it, or an empty text when none qualifies. Looked up anew each call.
QString findMacAddress();

// The address's bytes as a big-endian number (its last eight bytes when longer); 0 without one.
quint64 macAddressValue();

// The sign-in's "macAddress" item: the address text in unpadded base64url, or "AA" without one.
QString macAddressParameter();
