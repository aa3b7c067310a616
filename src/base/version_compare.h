#pragma once

#include <QString>

// Orders two dotted version numbers ("1.2.10" after "1.2.9") part by part as whole numbers;
// a missing or non-numeric part counts as 0. Negative, 0 or positive.
int compareDottedVersions(const QString &a, const QString &b);
