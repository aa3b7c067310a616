#pragma once

#include "models/session/input_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;

// Pairs every key release with the press that physical key sent: the release carries the
// same key code and text as the press, whatever the modifiers did in between, and a key held
// while the view loses the focus is released then. Keys are told apart by their native scan
// code (their key code where the platform gives none).
class KeyPressTracker {
public:
    using Sink = std::function<void(const KeyInput &)>;

    // A press (or repeat) of `physicalKey`: remembered, then sent.
    void press(quint32 physicalKey, const KeyInput &event, const Sink &sink);
    // A release: sends the release of what the press sent; a release without a press is
    // sent as it came.
    void release(quint32 physicalKey, const KeyInput &event, const Sink &sink);
    // Sends the release of every held key and forgets them.
    void releaseAll(const Sink &sink);
    int heldCount() const { return int(_held.size()); }
    bool isHeld(quint32 physicalKey) const { return _held.contains(physicalKey); }

    static quint32 physicalKeyOf(const QKeyEvent &event);

private:
    QHash<quint32, KeyInput> _held;
    QList<quint32> _order; // press order, to release in reverse
};

// Holds the keyboard focus of a remote page and hands every key event to the session's input
// model. It answers every key as handled, so no key reaches the window's shortcuts or the
// focus chain (Tab included). Losing the focus releases every held key and modifier.
class RawKeyFocusScope : public QWidget {
    Q_OBJECT
public:
    RawKeyFocusScope(InputModel *inputModel, QWidget *parent = nullptr);

    // Called with the new focus state (after the held keys were released on a loss).
    std::function<void(bool focused)> onFocusChange;
    void setInputModel(InputModel *model) { _input = model; }
    const KeyPressTracker &tracker() const { return _tracker; }
    void setChild(QWidget *child);
    QWidget *child() const { return _child; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void send(const KeyInput &k);
    QPointer<InputModel> _input;
    QPointer<QWidget> _child;
    KeyPressTracker _tracker;
};

// Hands the raw pointer events over one surface to the session's input model: press, move
// with a button held, release, hover, wheel, trackpad pinch, enter and leave. It sets no
// cursor of its own. Positions go out in the coordinates of the top-level window, as the
// input model expects them.
class RawPointerMouseRegion : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onEnter;
        std::function<void(QPointF windowPos)> onExit;
        std::function<void()> onPointerDown; // before the input model sees the press
    };
    // Installs itself on `surface` (and dies with it).
    RawPointerMouseRegion(InputModel *inputModel, QWidget *surface, Callbacks callbacks);

    QWidget *surface() const { return _surface; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static int buttonBits(Qt::MouseButtons buttons);
    QPointF toWindow(QPointF local) const;

    QPointer<InputModel> _input;
    QWidget *_surface;
    Callbacks _cb;
    bool _panZoomActive = false;
    double _pinchScale = 1.0;
};
