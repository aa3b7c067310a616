#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tvcore {

// File names as texts. A name is the bytes the file system holds; the texts that carry names
// and paths (listings, events, the paths the interface sends back) are UTF-8. A name that is
// valid UTF-8 travels as it is. A byte that is not part of valid UTF-8 travels as one
// character of the private-use block U+EF80..U+EFFF (byte 0x80 + n as U+EF80 + n); a valid
// character of that block in a name is written byte by byte the same way, so that no two
// names share a text. nameToText and textToName undo each other for every name.
QString nameToText(QByteArrayView bytes);
QByteArray textToName(QStringView text);

// Whether a text holds a character that stands for a raw byte.
bool holdsRawBytes(QStringView text);

} // namespace tvcore
