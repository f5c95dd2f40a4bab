#include "tests/support/objectwatch.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <mutex>

// Exported by QtCore for object inspectors; not part of Qt's public headers. Its layout is kept
// within Qt 5: entry 3 is called at the end of every QObject constructor, entry 4 at the start of
// every QObject destructor.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace testsupport {

namespace {

enum HookIndex { HookDataVersion = 0, HookDataSize = 1, AddQObject = 3, RemoveQObject = 4 };
using ObjectHook = void (*)(QObject *);

// Kept outside the watch: a hook already entered on another thread may still run after the
// watch has put the previous hooks back.
std::mutex s_mutex;
QSet<QObject *> *s_live = nullptr;
ObjectHook s_previousAdd = nullptr;
ObjectHook s_previousRemove = nullptr;
std::atomic<int> s_destroyedWhileTheirThreadRan{0};

void objectAdded(QObject *object) {
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_live)
            s_live->insert(object);
    }
    if (s_previousAdd)
        s_previousAdd(object);
}

void objectRemoved(QObject *object) {
    // A thread that has returned from run() but is still tearing itself down does not count
    // as finished for wait(), though isFinished() already says it is.
    QThread *const owner = object->thread();
    if (owner && owner != QThread::currentThread() && !owner->wait(QDeadlineTimer(0)))
        ++s_destroyedWhileTheirThreadRan;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_live)
            s_live->remove(object);
    }
    if (s_previousRemove)
        s_previousRemove(object);
}

} // namespace

ObjectWatch::ObjectWatch() {
    if (qtHookData[HookDataVersion] < 1 || qtHookData[HookDataSize] <= RemoveQObject)
        return;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_live)
        return;
    s_live = new QSet<QObject *>;
    s_destroyedWhileTheirThreadRan = 0;
    s_previousAdd = reinterpret_cast<ObjectHook>(qtHookData[AddQObject]);
    s_previousRemove = reinterpret_cast<ObjectHook>(qtHookData[RemoveQObject]);
    qtHookData[AddQObject] = reinterpret_cast<quintptr>(&objectAdded);
    qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(&objectRemoved);
    m_valid = true;
}

ObjectWatch::~ObjectWatch() {
    if (!m_valid)
        return;
    std::lock_guard<std::mutex> lock(s_mutex);
    qtHookData[AddQObject] = reinterpret_cast<quintptr>(s_previousAdd);
    qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(s_previousRemove);
    delete s_live;
    s_live = nullptr;
}

QList<QObject *> ObjectWatch::alive(const QMetaObject &type) const {
    QList<QObject *> found;
    if (!m_valid)
        return found;
    std::lock_guard<std::mutex> lock(s_mutex);
    for (QObject *object : qAsConst(*s_live)) {
        if (type.cast(object))
            found << object;
    }
    return found;
}

int ObjectWatch::count(const QByteArray &className) const {
    if (!m_valid)
        return -1;
    // Holding the lock keeps every listed object from completing its destruction meanwhile.
    std::lock_guard<std::mutex> lock(s_mutex);
    int found = 0;
    for (QObject *object : qAsConst(*s_live)) {
        if (className == object->metaObject()->className())
            ++found;
    }
    return found;
}

int ObjectWatch::destroyedWhileTheirThreadRan() const {
    return m_valid ? s_destroyedWhileTheirThreadRan.load() : -1;
}

} // namespace testsupport
