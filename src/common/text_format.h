#pragma once

#include <QString>
#include <chrono>

// Small text formatters shared by several views.

// "512.00 B", "1.50 KB", "5.00 GB": two decimals, 1 KB = 1024 bytes.
QString readableFileSize(double size);

// "hh:mm:ss" of the whole seconds; the hours are not limited to 24.
QString formatDurationToTime(std::chrono::milliseconds duration);

// The first character upper-cased, the rest unchanged.
QString toCapitalized(const QString &text);

// Every blank (U+0020) replaced by a no-break space, so that a name does not wrap at it.
QString nonBreaking(const QString &text);

// The answer of list search's type-ahead buffer to one typed character.
enum class ListSearchAction { search, next };
