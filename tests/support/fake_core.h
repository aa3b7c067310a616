#pragma once

#include "tessavon_wire.h"
#include "wire_library.h"

#include <QHash>
#include <QJsonValue>
#include <QString>

// A core made of test functions, for checking the calling scheme without the stand-in:
// its own allocators, a counter of released sync results, and the post entry it was given.
namespace fakecore {

void reset();
// Exports beyond the support exports, by name.
void setExport(const char *name, void *function);
WireLibrary::Lookup lookup();

int freedSyncReturns();
TessavonPostObjectFn postEntry();
// Posts a message built from JSON (whole numbers as integers) through the entry.
bool post(int64_t port, const QJsonValue &message);
// A sync result built from JSON, to be returned by a test export.
WireSyncReturn *syncReturn(const QJsonValue &value);

} // namespace fakecore
