#pragma once

#include <QPushButton>
#include <functional>

class QTimer;
class WindowContext;

// "Reconnect (Ns)": counts down once a second to 0 and stays there; no callback disables it.
class ReconnectCountDownButton : public QPushButton {
    Q_OBJECT
public:
    ReconnectCountDownButton(WindowContext &context, int second, std::function<void()> onPressed, QWidget *parent = nullptr);
    int countdownSeconds() const { return _countdownSeconds; }

private:
    void updateLabel();

    QString _label;
    int _countdownSeconds;
    QTimer *_timer;
};
