#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tvcore {

// A buffer for a text of many megabytes (a stored-peers file read whole, a load event of a
// hundred thousand peers), its bytes uninitialised. Its memory is asked of the system in large
// pages where the system has them: filled four kilobytes at a time, that much new memory cost
// more than the text written into it.
QByteArray largeBuffer(qsizetype size);

} // namespace tvcore
