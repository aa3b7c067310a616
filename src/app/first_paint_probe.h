#pragma once

#include <QByteArray>
#include <QFile>
#include <QSet>

class QWidget;

// For the start-up benchmark: when TESSAVON_BENCH_FIRST_PAINT is set, prints "first-paint"
// on standard output once the home page below root has painted for the first time, then ends
// the program; when its value names a .png file, the window's picture at that moment is saved
// there first. Does nothing otherwise.
void installFirstPaintProbe(QWidget *root);

// The shared libraries mapped into this process (the start-up benchmark counts them too).
inline int mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    QSet<QByteArray> libs;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf('/');
        if (at >= 0 && line.contains(".so"))
            libs.insert(line.mid(at));
    }
    return int(libs.size());
}
