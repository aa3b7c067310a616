/*
 * A push button that shows the seconds left in its own label. The constructor starts a one-second
 * timer whose ticks lower the count and rewrite the text. Reaching zero does not press the button;
 * only a click runs the callback.
 */
#include "widgets/dialogs/reconnect_count_down_button.h"

#include "foundation/translate.h"

#include <QTimer>

ReconnectCountDownButton::ReconnectCountDownButton(WindowContext &context, int second, std::function<void()> onPressed, QWidget *parent)
    : QPushButton(parent), _label(translate(context, QStringLiteral("Reconnect"))), _countdownSeconds(second), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("reconnectCountDownButton"));
    setProperty("tvButton", QStringLiteral("outlined"));
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    updateLabel();
    if (onPressed)
        connect(this, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] { onPressed(); });
    else
        setEnabled(false);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, [this] {
        // Starting at 2, the ticks show 1, then 0, and the third tick stops the timer, so the
        // count never goes below zero by itself.
        if (_countdownSeconds > 0) {
            --_countdownSeconds;
            updateLabel();
        } else {
            _timer->stop();
        }
    });
    _timer->start();
}

void ReconnectCountDownButton::updateLabel()
{
    setText(_label + QStringLiteral(" (") + QString::number(_countdownSeconds) + QStringLiteral("s)"));
}
