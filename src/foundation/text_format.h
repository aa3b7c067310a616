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

// A name from a peer or a server made safe to show: every character that changes the
// direction of the text around it (embeddings, overrides, isolates and direction marks) is
// shown as its code ("[U+202E]") instead of acting, so "evil\u202Eexe.txt" cannot pass for
// "eviltxt.exe". Other text is unchanged.
QString visibleBidiControls(const QString &text);

// Text from a peer, a server or a file system shown on one line so that different texts look
// different, the same in every view: a backslash as "\\", a control character as its escape
// ("\n", "\t", "\r", others as "\x1b"; the control pictures are missing from common fonts),
// a character that shows nothing or changes the text around it (direction controls, zero-width
// characters, U+2028 and U+2029, other format characters) as "\u" and its code ("\u202E"),
// and the blanks at the end as their codes ("\x20"). Other text is unchanged.
QString visibleControls(const QString &text);

// The answer of list search's type-ahead buffer to one typed character.
enum class ListSearchAction { search, next };
