#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

class GlobalKey;

// Where a dialog manager draws: the overlay widget mounted under this key, else the window's
// root overlay. A fresh state has no overlay of its own.
class OverlayKeyState : public QObject {
    Q_OBJECT
public:
    explicit OverlayKeyState(QObject *parent = nullptr) : QObject(parent) {}

    // The overlay mounted under this key (none until a view mounts it, or after it went).
    QWidget *key() const;
    void mount(QWidget *overlay);

    // The overlay to draw on: the mounted one, else the root overlay, else none.
    QWidget *state(const GlobalKey *root) const;

private:
    QPointer<QWidget> _key;
};
