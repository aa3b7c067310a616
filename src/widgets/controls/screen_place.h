#pragma once

#include <QPoint>

class QWidget;

// Where a point of a widget stands on the screen as the X server has the widget's window, and
// back. A window manager that moves a window's frame tells the window only afterwards (a
// synthetic ConfigureNotify), and the user's click can come before that message: until then
// QWidget::mapToGlobal answers from where the window stood before. A menu anchored on a widget
// is placed with these, so that it opens under the widget the user clicked. One round trip to
// the X server each; off X11 (or when the server cannot say) they are mapToGlobal and
// mapFromGlobal.
QPoint serverMapToGlobal(const QWidget *widget, const QPoint &pos);
QPoint serverMapFromGlobal(const QWidget *widget, const QPoint &global);
