#pragma once

#include <QString>
#include <exception>

// What the file-transfer model's parts (fetcher, controller, model) share.
namespace filemodel {

inline QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Listings at least this long are read, and sorted, off the GUI thread: a folder of a
// hundred thousand entries takes a few hundred milliseconds either way.
constexpr qsizetype kBackgroundTextSize = 256 * 1024;
constexpr qsizetype kBackgroundEntries = 2000;

} // namespace filemodel
