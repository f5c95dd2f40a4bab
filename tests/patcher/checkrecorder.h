#pragma once

#include <QObject>
#include <QStringList>

class Patcher;

// Stands in for the main window as the Patcher's parent: records each file's progress in one
// list with the driver's other signals, so that a test sees what reached the window and in
// which order.
class CheckRecorder : public QObject {
    Q_OBJECT
public:
    // Entries: "start", "patching <index> <count> <name>", "progress <percent>", "done",
    // "aborted".
    QStringList events;

    void watch(Patcher *patcher);
    // Waits for "done" or "aborted"; false when neither came.
    bool waitForEnd(int timeoutMs = 30000);
    bool ended() const;
    QStringList withoutProgress() const;
};
