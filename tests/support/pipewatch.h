#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <vector>

namespace testsupport {

// Named pipes in a temporary folder, each watched by a thread of its own that notes whenever
// something opens it for reading. A pipe that ends is closed again at once, so that its reader
// reads an end and goes on; a pipe without end gives zeros until its reader lets go, as a device
// would. Without the watch, a reader would wait for a writer for good. The watchers stop, and
// the pipes go, when the watch does.
class PipeWatch {
public:
    enum class Kind { Ends, Endless };

    PipeWatch();
    ~PipeWatch();
    PipeWatch(const PipeWatch &) = delete;
    PipeWatch &operator=(const PipeWatch &) = delete;

    bool isValid() const { return m_folder.isValid(); }
    // The absolute path of a new pipe, watched from now on; empty when it could not be made.
    QString add(Kind kind);
    // The paths of the pipes that were opened so far, in the order they were added.
    QStringList opened() const;

private:
    struct Pipe;

    QTemporaryDir m_folder;
    std::atomic<bool> m_stopping{false};
    std::vector<std::unique_ptr<Pipe>> m_pipes;
};

} // namespace testsupport
