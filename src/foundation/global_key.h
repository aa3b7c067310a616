#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// The window's root overlay: the root view's widget on which toasts and the dialogs of
// managers without a page overlay of their own are drawn. Set by the window's start-up.
class GlobalKey : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QWidget *overlay() const { return _overlay.data(); }
    void setOverlay(QWidget *overlay) { _overlay = overlay; }

private:
    QPointer<QWidget> _overlay;
};
