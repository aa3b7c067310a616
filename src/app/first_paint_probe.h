#pragma once

class QWidget;

// For the start-up benchmark: when TESSAVON_BENCH_FIRST_PAINT is set, prints "first-paint"
// on standard output once the home page below root has painted for the first time, then ends
// the program; when its value names a .png file, the window's picture at that moment is saved
// there first. Does nothing otherwise.
void installFirstPaintProbe(QWidget *root);
