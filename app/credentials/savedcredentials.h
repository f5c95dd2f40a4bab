#pragma once

#include <QString>

#include <optional>

class Settings;

// What "Remember Me" keeps between runs: the texts of the two credential fields.
struct SavedCredentials {
    QString username;
    QString password;
};

// The saved credentials' entry in the settings store, which holds them as an encrypted blob
// that opens only on this machine. These are the only places that read or write that entry.

// The credentials to put back into the fields, or nothing when the store holds none. An entry
// that does not open here (another machine, a damaged text) is dropped from memory only: the
// file keeps it until the store is next saved.
std::optional<SavedCredentials> restoreCredentials(Settings &settings);

// Replaces the entry with a new blob and saves the store. When no blob can be made, the earlier
// entry stays as it was.
void saveCredentials(Settings &settings, const SavedCredentials &credentials);

// Removes the entry and saves the store; with no entry, nothing is written.
void forgetCredentials(Settings &settings);
