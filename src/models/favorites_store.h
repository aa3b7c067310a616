#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include <qcoro/qcorotask.h>

class WindowContext;

// The favourite ids are one stored list that every window of the program changes. A
// change reads the stored list, applies itself and writes the result as one step: changes
// of all windows run one after the other, so each reads what the previous one stored and
// none is lost.
class FavoritesStore {
public:
    // Returns the new list; `changed` tells the rule whether to store (unless storeAlways).
    using Change = std::function<QStringList(const QStringList &stored, bool *changed)>;
    // True when the list was stored.
    // Nothing is stored when the window goes away meanwhile.
    static QCoro::Task<bool> update(WindowContext &window, Change change, bool storeAlways = false);
    // Changes still waiting for their turn (for tests).
    static int pending();
};
