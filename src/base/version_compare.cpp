/*
 * Splits both texts at the dots; the first pair of parts that differs decides.
 */
#include "base/version_compare.h"

#include <QStringList>

#include <algorithm>

int compareDottedVersions(const QString &a, const QString &b)
{
    const QStringList x = a.split(QLatin1Char('.')), y = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        // Past the shorter list's end, value() gives an empty string, so "1.2" equals "1.2.0".
        const int p = x.value(i).toInt(), q = y.value(i).toInt();
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}
