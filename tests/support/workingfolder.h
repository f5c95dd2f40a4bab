#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A folder that is the process's working directory while this lives, where the launcher looks
// for its installation and "user/settings.json"; the previous working directory is given back
// at the end. Without a path, a new temporary folder, removed at the end. isValid() is false
// when the folder could not be made or entered; the working directory is then unchanged.
class WorkingFolder {
public:
    WorkingFolder()
        : m_temporary(std::make_unique<QTemporaryDir>()) {
        if (m_temporary->isValid())
            enter(m_temporary->path());
    }
    explicit WorkingFolder(const QString &path) { enter(path); }
    ~WorkingFolder() {
        if (m_entered)
            QDir::setCurrent(m_previous);
    }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

    bool isValid() const { return m_entered; }
    // The folder's absolute path, while it is the working directory.
    QString path() const { return QDir::currentPath(); }

private:
    void enter(const QString &path) {
        m_previous = QDir::currentPath();
        m_entered = QDir::setCurrent(path);
    }

    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_previous;
    bool m_entered = false;
};

} // namespace testsupport
