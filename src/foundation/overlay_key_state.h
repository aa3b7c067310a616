#pragma once

#include <QObject>
#include <QPointer>

class RootOverlay;

// Where a dialog manager draws: the overlay view mounted under this key, else the window's
// root overlay. A fresh state has no overlay of its own.
class OverlayKeyState : public QObject {
    Q_OBJECT
public:
    explicit OverlayKeyState(QObject *parent = nullptr) : QObject(parent) {}

    // The overlay mounted under this key (none until a view mounts it, or after it went).
    QObject *key() const;
    void mount(QObject *overlay);

    // The overlay to draw on: the mounted one, else the root overlay, else none.
    QObject *state(const RootOverlay *root) const;

private:
    QPointer<QObject> _key;
};
