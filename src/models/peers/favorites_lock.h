#pragma once

#include <QObject>

// The one-at-a-time turn of the favourite changes of this process. Process-wide: every window
// of the program reads and writes the one stored list, so their changes take turns here.
class FavoritesLock : public QObject {
    Q_OBJECT
public:
    static FavoritesLock &instance()
    {
        static FavoritesLock *lock = new FavoritesLock;
        return *lock;
    }
    // A change has the turn.
    bool busy() const { return _busy; }
    // The changes waiting for their turn.
    int waiting() const { return _waiting; }
    void addWaiting() { ++_waiting; }
    void removeWaiting() { --_waiting; }
    // Takes the free turn; giving it back tells `released`.
    void take() { _busy = true; }
    void release()
    {
        _busy = false;
        emit released();
    }
signals:
    void released();

private:
    FavoritesLock() = default;
    bool _busy = false;
    int _waiting = 0;
};
