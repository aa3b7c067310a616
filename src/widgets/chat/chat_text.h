#pragma once

#include <QDateTime>
#include <QString>

// How a chat message's text is shown: with soft break opportunities in long runs without white
// space, so that a bubble never grows wider than its column; copying removes them again.
QString chatDisplayText(const QString &text);
QString chatCopyText(const QString &shown);
// The time under a message: the hour without a leading zero, ":" and two-digit minutes.
QString chatTimeText(const QDateTime &time);
