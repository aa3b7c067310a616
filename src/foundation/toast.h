#pragma once

#include <QColor>
#include <QString>

class WindowContext;

// A short notice low in the window for 3 seconds; it takes no input and never the focus.
// Toasts do not queue: each goes 3 seconds after its own start.
void showToast(WindowContext &context, const QString &text);
// The same on a background of its own (red for errors; an invalid colour: the theme's), shown
// for ms milliseconds.
void showToast(WindowContext &context, const QString &text, const QColor &background, int ms = 3000);
//
// The window's services draw it (WindowServices::toast); without them it is not shown.
