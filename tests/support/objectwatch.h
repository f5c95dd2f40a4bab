#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>

namespace testsupport {

// Records every QObject made while it lives, on any thread, through the construction and
// destruction hooks that Qt keeps for object inspectors, and forgets each one as it is destroyed:
// finds objects that nothing a test can reach points to (a worker without parent and the objects
// it made), counts them, and watches each destruction for the thread it happens on. One watch at
// a time; it must be made before the objects it is asked about.
class ObjectWatch {
public:
    ObjectWatch();
    ~ObjectWatch();
    ObjectWatch(const ObjectWatch &) = delete;
    ObjectWatch &operator=(const ObjectWatch &) = delete;

    // False when this Qt keeps no hooks of the expected layout or another watch is active;
    // nothing is recorded then, count() and destroyedWhileTheirThreadRan() answer -1.
    bool isValid() const { return m_valid; }

    // The recorded objects of type T (or derived from it) that still live. Call it while no
    // other thread destroys objects of that type.
    template <typename T> QList<T *> alive() const {
        QList<T *> found;
        for (QObject *object : alive(T::staticMetaObject))
            found << static_cast<T *>(object);
        return found;
    }
    // The live objects whose most derived class is `className`. Call it while the threads that
    // own such objects are idle: an object that another thread is destroying may still be
    // counted.
    int count(const QByteArray &className) const;
    // Objects destroyed by another thread while their own thread was still running or winding
    // down, since the watch began: what Qt's threading rules forbid.
    int destroyedWhileTheirThreadRan() const;

private:
    QList<QObject *> alive(const QMetaObject &type) const;

    bool m_valid = false;
};

} // namespace testsupport
