#pragma once

#include <QByteArray>
#include <QtGlobal>

// A buffer for a text of many megabytes (a load event of a hundred thousand peers), its bytes
// uninitialised. Its memory is asked of the system in large pages where the system has them:
// filled four kilobytes at a time, that much new memory cost more than copying the text into it.
QByteArray largeBuffer(qsizetype size);
