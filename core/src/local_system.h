#pragma once

#include <QString>

namespace tvcore::local {
// Called when the core performed mouse input on this computer for a connected peer; the
// remote-input check compares the time with its own clock.
void notePeerMouseInput();
// A version text as a number that grows with the version ("1.2.4" < "1.10.0").
qint64 versionToNumber(const QString &version);
} // namespace tvcore::local
