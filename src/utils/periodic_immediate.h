#pragma once

#include <QObject>
#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

class QTimer;

// Runs the callback on the next turn of the event loop and then every period; returns the
// periodic timer (a child of parent, so it dies with it). A tick does not wait for an earlier
// run. Stopping the timer stops the ticks, not the first run; the parent's end stops both.
QTimer *periodic_immediate(std::chrono::milliseconds period, std::function<QCoro::Task<void>()> callback, QObject *parent);
