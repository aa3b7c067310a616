#pragma once

// What every fuzz target shares: one application object for the process, and the input as
// text the way the program reads it from outside (UTF-8).
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

void ensureFuzzApplication();
inline QString fuzzText(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}
inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
