/*
 * Times one Patcher check. start() starts the clock and fetches the manifest; the patcher's
 * signals then count files announced and progress signals. Done or aborted both reach end(), which
 * stores the times and the outcome and emits finished().
 */
#include "tools/bench/patcherrun.h"

#include "patcher/patcher.h"

PatcherRun::PatcherRun(QObject *parent)
    : QObject(parent)
    , m_patcher(new Patcher(this)) {
    connect(m_patcher, &Patcher::patcherStart, this,
            [this] { m_startedAt = m_timer.nsecsElapsed(); });
    connect(m_patcher, &Patcher::patcherPatching, this, [this] { ++m_announced; });
    connect(m_patcher, &Patcher::patcherProgress, this, [this] { ++m_progressSignals; });
    connect(m_patcher, &Patcher::patcherDone, this, [this] { end(true); });
    connect(m_patcher, &Patcher::patcherAborted, this, [this] { end(false); });
}

void PatcherRun::start() {
    m_timer.start();
    m_patcher->fetchManifest();
}

void PatcherRun::end(bool succeeded) {
    const qint64 now = m_timer.nsecsElapsed();
    m_total = now;
    // Without patcherStart(), m_startedAt stays -1 and the file time is reported as 0.
    m_files = m_startedAt < 0 ? 0 : now - m_startedAt;
    m_succeeded = succeeded;
    emit finished();
}
