#pragma once

#include <QObject>

class QWidget;

// Scrolling a page never edits a value: a combo box, slider or spin box takes the mouse wheel
// only while it has the keyboard focus (the user clicked it or tabbed to it). Over any other
// such control the wheel goes on to what holds it, so the page or list around it scrolls.
// One filter on the application applies this to every control of every window, dialog and
// menu; such controls also no longer take the focus from the wheel itself.
class WheelFocusGuard : public QObject {
    Q_OBJECT
public:
    // Installs the guard on the running application, once.
    static void install();

    // The control whose value a wheel event sent to this widget would change, when that is a
    // guarded control (scroll bars are not: they scroll).
    static QWidget *guardedControl(QObject *receiver);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
