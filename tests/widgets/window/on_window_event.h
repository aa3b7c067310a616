#pragma once

#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <functional>

// Runs `act` inside the delivery of the first event of `type` to `window` for which `when` holds,
// before the window's own handlers see it (an application's filter comes first): what it asks of
// the X server is there before the window acts on that event.
class OnWindowEvent : public QObject {
public:
    OnWindowEvent(QWindow *window, QEvent::Type type, std::function<bool()> when, std::function<void()> act)
        : _window(window), _type(type), _when(std::move(when)), _act(std::move(act))
    {
        qApp->installEventFilter(this);
    }
    bool done = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!done && watched == _window && event->type() == _type && _when()) {
            done = true;
            _act();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWindow *_window;
    QEvent::Type _type;
    std::function<bool()> _when;
    std::function<void()> _act;
};
