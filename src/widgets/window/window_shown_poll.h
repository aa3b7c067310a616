#pragma once

#include "base/periodic_immediate.h"
#include "base/task.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

class QWidget;

// A periodic poll that runs only while the window of a widget is shown and not minimised,
// whichever page of the window shows: other pages read what the poll keeps. Each time the
// window shows again, the first run comes on the next turn of the event loop, then one every
// period. A hidden window that was never shown runs nothing. A child of the widget.
class WindowShownPoll : public QObject {
    Q_OBJECT
public:
    WindowShownPoll(QWidget *widget, std::chrono::milliseconds period, std::function<Task<void>()> callback, PollClock *clock = nullptr);
    ~WindowShownPoll() override;

    bool isActive() const;
    // Ends the polls for good.
    void stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Follows the widget's window as the widget is put into one.
    void followWindow();
    void update();

    QWidget *_widget;
    QPointer<QWidget> _window;
    std::chrono::milliseconds _period;
    std::function<Task<void>()> _callback;
    PollClock *_clock;
    QPointer<PeriodicTicker> _ticker;
    // The window's last show or hide event was a hide (a minimised window may keep its
    // "visible" flag).
    bool _windowHidden = false;
    bool _stopped = false;
};
