#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSet>
#include <QtGlobal>

// Qt's table of hooks for tools that follow objects (object browsers of debuggers); its layout
// is kept within Qt 5. Entry 3 is called at the end of every QObject constructor, entry 4 at the
// start of every QObject destructor.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace testsupport {

// Records every QObject made while it lives, on any thread, and forgets each one as it is
// destroyed: finds objects that nothing a test can reach points to (a worker without parent and
// the objects it made) and tells whether they are gone. One at a time.
class ObjectWatch {
public:
    ObjectWatch() {
        s_current = this;
        m_previousAdd = qtHookData[kAddQObject];
        m_previousRemove = qtHookData[kRemoveQObject];
        qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&ObjectWatch::added);
        qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&ObjectWatch::removed);
    }
    ~ObjectWatch() {
        qtHookData[kAddQObject] = m_previousAdd;
        qtHookData[kRemoveQObject] = m_previousRemove;
        s_current = nullptr;
    }
    ObjectWatch(const ObjectWatch &) = delete;
    ObjectWatch &operator=(const ObjectWatch &) = delete;

    // The recorded objects of type T that still live. Call it while no other thread destroys
    // objects of that type.
    template <typename T> QList<T *> alive() const {
        QMutexLocker lock(&m_mutex);
        QList<T *> found;
        for (QObject *object : m_objects) {
            if (T *typed = qobject_cast<T *>(object))
                found << typed;
        }
        return found;
    }

private:
    static constexpr int kAddQObject = 3;
    static constexpr int kRemoveQObject = 4;
    using Callback = void (*)(QObject *);

    static void added(QObject *object) {
        ObjectWatch *self = s_current;
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_objects.insert(object);
        }
        if (self->m_previousAdd)
            reinterpret_cast<Callback>(self->m_previousAdd)(object);
    }
    static void removed(QObject *object) {
        ObjectWatch *self = s_current;
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_objects.remove(object);
        }
        if (self->m_previousRemove)
            reinterpret_cast<Callback>(self->m_previousRemove)(object);
    }

    static inline ObjectWatch *s_current = nullptr;
    quintptr m_previousAdd = 0;
    quintptr m_previousRemove = 0;
    mutable QMutex m_mutex;
    QSet<QObject *> m_objects;
};

} // namespace testsupport
