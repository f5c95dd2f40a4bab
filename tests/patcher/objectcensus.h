#pragma once

#include <QByteArray>

// Keeps count of every QObject alive in the process, on every thread, through the construction
// and destruction hooks that Qt keeps for object inspectors, and watches each destruction for
// the thread it happens on. One census at a time; it must be made before the objects it is
// asked about.
class ObjectCensus {
public:
    ObjectCensus();
    ~ObjectCensus();
    ObjectCensus(const ObjectCensus &) = delete;
    ObjectCensus &operator=(const ObjectCensus &) = delete;

    // False when this Qt keeps no hooks of the expected layout; count() then answers -1.
    bool isValid() const { return m_valid; }
    // The live objects whose most derived class is `className`. Call it while the threads that
    // own such objects are idle: an object that another thread is destroying may still be
    // counted.
    int count(const QByteArray &className) const;
    // Objects destroyed by another thread while their own thread was still running or winding
    // down, since the census began: what Qt's threading rules forbid.
    int destroyedWhileTheirThreadRan() const;

private:
    bool m_valid = false;
};
