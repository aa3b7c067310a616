#pragma once

#include <QString>

// The folder where the core keeps this user's stores: TESSAVON_DATA_DIR, else the user's
// data folder. Every instance of the program on the same stores computes the same path, so
// files here can coordinate instances (the single-instance key, inter-process locks).
QString dataFolder();

// The lock of the data folder's one main window: a lock on the data folder itself (on the
// folder, not a file in it, which could be deleted or replaced under a running window), held by
// the process until it ends (the system lets go of it however the process ends). A
// second main window on the same stores would overwrite the first one's, whatever else the two
// starts have in common.
enum class MainWindowLock {
    taken,         // this process holds it now
    heldByAnother, // another process holds it
    unavailable,   // no lock can be made there (a folder that cannot be made or opened)
};
MainWindowLock lockDataFolderForMainWindow();
// Lets go of the lock this process holds (for tests; a program holds it to its end).
void unlockDataFolderForMainWindow();
