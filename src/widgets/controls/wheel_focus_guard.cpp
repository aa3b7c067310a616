#include "widgets/controls/wheel_focus_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

void WheelFocusGuard::install()
{
    static QPointer<QCoreApplication> installedOn;
    if (!qApp || installedOn == qApp)
        return;
    qApp->installEventFilter(new WheelFocusGuard(qApp));
    installedOn = qApp;
}

QWidget *WheelFocusGuard::guardedControl(QObject *receiver)
{
    if (!receiver || !receiver->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(receiver);
    if (qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget))
        return widget;
    if (qobject_cast<QAbstractSlider *>(widget) && !qobject_cast<QScrollBar *>(widget))
        return widget;
    return nullptr;
}

bool WheelFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // A wheel over a control with wheel focus would give it the focus first, and with the
        // focus the value.
        if (QWidget *control = guardedControl(watched); control && control->focusPolicy() == Qt::WheelFocus)
            control->setFocusPolicy(Qt::StrongFocus);
        break;
    case QEvent::Wheel:
        if (QWidget *control = guardedControl(watched); control && !control->hasFocus()) {
            // Filtered but not accepted: the application hands the wheel on to the parent.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
