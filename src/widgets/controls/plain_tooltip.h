#pragma once

#include <QString>

// A tooltip text that the tooltip shows as it is, never as markup: a name such as "<b>x.txt"
// or "&lt;b&gt;" shows its own characters.
QString plainTooltip(const QString &text);
