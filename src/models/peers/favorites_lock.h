#pragma once

#include <QObject>

// The one-at-a-time turn of the favourite changes of this process.
class FavoritesLock : public QObject {
    Q_OBJECT
public:
    static FavoritesLock &instance()
    {
        static FavoritesLock *lock = new FavoritesLock;
        return *lock;
    }
    bool busy = false;
    int waiting = 0;
signals:
    void released();
};
