#pragma once

#include <QColor>
#include <QString>

#include <functional>

class WindowContext;

// A short notice low in the window for 3 seconds; it takes no input and never the focus.
// Toasts do not queue: each goes 3 seconds after its own start.
void showToast(WindowContext &context, const QString &text);
// The same on a background of its own (red for errors; an invalid colour: the theme's), shown
// for ms milliseconds.
void showToast(WindowContext &context, const QString &text, const QColor &background, int ms = 3000);

// What draws a toast on the window's root overlay (none: toasts are not shown). The widgets
// supply it once at start-up (installToastPresenter).
using ToastPresenter = std::function<void(WindowContext &context, const QString &text, const QColor &background, int ms)>;
void setToastPresenter(ToastPresenter presenter);
