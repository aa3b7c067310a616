/*
 * Starts and drops a ticker as the window of a widget is shown, hidden or minimised. Event filters
 * on the widget and on its window feed one decision in update(), which compares what is wanted
 * with whether a ticker exists. followWindow() runs before it, so that the decision is about the
 * window the widget is in now.
 */
#include "widgets/window/window_shown_poll.h"

#include <QEvent>
#include <QWidget>

WindowShownPoll::WindowShownPoll(QWidget *widget, std::chrono::milliseconds period, std::function<Task<void>()> callback, PollClock *clock)
    : QObject(widget), _widget(widget), _period(period), _callback(std::move(callback)), _clock(clock)
{
    _widget->installEventFilter(this);
    followWindow();
    update();
}

WindowShownPoll::~WindowShownPoll()
{
    stop();
}

bool WindowShownPoll::isActive() const
{
    return _ticker && _ticker->isActive();
}

void WindowShownPoll::stop()
{
    _stopped = true;
    update();
}

void WindowShownPoll::followWindow()
{
    QWidget *window = _widget->window();
    if (window == _window)
        return;
    // When the widget was its own window, its filter stays: it reports the next move into another
    // window.
    if (_window && _window != _widget)
        _window->removeEventFilter(this);
    _window = window;
    _windowHidden = false;
    if (window != _widget)
        window->installEventFilter(this);
}

bool WindowShownPoll::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == _widget && (type == QEvent::ParentChange || type == QEvent::Show))
        followWindow();
    if (watched == _window && (type == QEvent::Show || type == QEvent::Hide))
        _windowHidden = type == QEvent::Hide;
    if (type == QEvent::ParentChange || type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange)
        update();
    return QObject::eventFilter(watched, event);
}

void WindowShownPoll::update()
{
    const bool wanted = !_stopped && _window && _window->isVisible() && !_windowHidden && !_window->isMinimized();
    if (wanted == bool(_ticker))
        return;
    if (!wanted) {
        // Stopped at once, since deleteLater() frees it only later; the cleared pointer lets a new
        // show start a fresh ticker.
        _ticker->stop();
        _ticker->deleteLater();
        _ticker = nullptr;
        return;
    }
    _ticker = periodic_immediate(_period, _callback, this, _clock);
}
