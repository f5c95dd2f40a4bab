/*
 * Turns each of the Patcher's signals into one text entry, appended to `events` in the order the
 * signals arrive, and answers from that list whether the run has ended. Only signals emitted after
 * watch() connects are recorded, so it must come before the patcher is started.
 */
#include "tests/patcher/checkrecorder.h"

#include "patcher/patcher.h"

#include <QTest>

void CheckRecorder::watch(Patcher *patcher) {
    // With the recorder as context object, each connection ends when the recorder is destroyed.
    connect(patcher, &Patcher::patcherStart, this, [this] { events << QStringLiteral("start"); });
    connect(patcher, &Patcher::patcherPatching, this,
            [this](size_t index, size_t count, const QString &name) {
                events << QStringLiteral("patching %1 %2 %3").arg(index).arg(count).arg(name);
            });
    connect(patcher, &Patcher::patcherProgress, this,
            [this](int percent) { events << QStringLiteral("progress %1").arg(percent); });
    connect(patcher, &Patcher::patcherDone, this, [this] { events << QStringLiteral("done"); });
    connect(patcher, &Patcher::patcherAborted, this,
            [this] { events << QStringLiteral("aborted"); });
}

// Looks for either ending entry anywhere in the list, not only at its end.
bool CheckRecorder::ended() const {
    return events.contains(QStringLiteral("done")) || events.contains(QStringLiteral("aborted"));
}

bool CheckRecorder::waitForEnd(int timeoutMs) {
    // qWaitFor keeps processing events while it polls, so queued signals from the patcher still
    // reach the list during the wait.
    return QTest::qWaitFor([this] { return ended(); }, timeoutMs);
}

// Keeps every other entry in its order, so a test can compare the sequence without depending on
// how many progress steps came.
QStringList CheckRecorder::withoutProgress() const {
    QStringList result;
    for (const QString &event : events) {
        if (!event.startsWith(QLatin1String("progress")))
            result << event;
    }
    return result;
}
