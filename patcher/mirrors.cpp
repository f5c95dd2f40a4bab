/*
 * Holds the shared index into the configured base URLs; with no URLs configured,
 * currentMirrorBaseUrl gives empty text.
 */
#include "patcher/mirrors.h"

#include <atomic>

const ConfigValue<QStringList> kMirrorBaseUrls{
    [](const LauncherConfig &c) { return c.releaseBaseUrls; }};
const ConfigValue<int> kMirrorCount{
    [](const LauncherConfig &c) { return static_cast<int>(c.releaseBaseUrls.size()); }};

namespace {
std::atomic<int> s_mirrorIndex{0};
} // namespace

QString currentMirrorBaseUrl() {
    return kMirrorBaseUrls.get().value(s_mirrorIndex.load());
}

bool advanceMirror() {
    const int count = kMirrorCount;
    int index = s_mirrorIndex.load();
    // A failed compare_exchange_weak reloads index, so a rival advance is seen and the bound
    // checked again.
    do {
        if (index + 1 >= count)
            return false;
    } while (!s_mirrorIndex.compare_exchange_weak(index, index + 1));
    return true;
}
