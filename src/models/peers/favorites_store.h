#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

// The favourite ids are one stored list that every window of the program changes, and
// every instance of the program on the same stores. A change reads the stored list, applies
// itself and writes the result as one step: changes of all windows and programs run one
// after the other (in this program by turn, between programs under a lock file), so each
// reads what the previous one stored and none is lost.
class FavoritesStore {
public:
    // Returns the new list; `changed` tells the rule whether to store (unless storeAlways).
    using Change = std::function<QStringList(const QStringList &stored, bool *changed)>;
    // True when the list was stored.
    // Nothing is stored when the window goes away meanwhile.
    static Task<bool> update(WindowContext &window, Change change, bool storeAlways = false);
    // Changes still waiting for their turn, in this program or behind another (for tests).
    static int pending();
    // The lock file that the programs on the same stores take turns with.
    static QString lockFilePath();
    // Waits until every change already asked for in this program has been stored (or has
    // failed), at most `bound`: the program's end calls it before its windows go, which would
    // drop the changes still waiting for their turn. True when none is left.
    static Task<bool> settle(std::chrono::milliseconds bound);
    // The same for the end after the event loop has returned: runs the loop itself meanwhile.
    static bool settleNow(std::chrono::milliseconds bound);
    // How long the program's end waits for them.
    static constexpr std::chrono::milliseconds kEndBound{10000};
    // A change is waiting for its turn or running.
    static bool busy();
};
