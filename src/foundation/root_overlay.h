#pragma once

#include <QObject>
#include <QPointer>

// The window's root overlay: the root view on which toasts and the dialogs of managers without
// a page overlay of their own are drawn. Set by the window's start-up; the layers that draw on
// it know it as a widget.
class RootOverlay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QObject *overlay() const { return _overlay.data(); }
    void setOverlay(QObject *overlay) { _overlay = overlay; }

private:
    QPointer<QObject> _overlay;
};
