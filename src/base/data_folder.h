#pragma once

#include <QString>

// The folder where the core keeps this user's stores: TESSAVON_DATA_DIR, else the user's
// data folder. Every instance of the program on the same stores computes the same path, so
// files here can coordinate instances (the single-instance key, inter-process locks).
QString dataFolder();
