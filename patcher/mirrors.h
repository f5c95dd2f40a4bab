#pragma once

#include "app/config/configvalue.h"

#include <QString>
#include <QStringList>

// The content server's base URLs in order of preference, each ending in "/".
extern const ConfigValue<QStringList> kMirrorBaseUrls;
extern const ConfigValue<int> kMirrorCount;

// The only access to the index of the base URL in use, shared by the GUI thread and the patcher
// thread. The index starts at 0 and only ever grows, for the rest of the run.
QString currentMirrorBaseUrl();
// Moves to the next base URL when there is one; false (and no change) on the last.
bool advanceMirror();
