#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class FFI;

// Turns the changing content of a text field bound to an on-screen keyboard into key presses
// and typed text for the peer. The field is filled with 1024 filler characters so that a
// deletion always changes its content.
class SoftKeyboardInput : public QObject {
    Q_OBJECT
public:
    explicit SoftKeyboardInput(FFI *ffi, QObject *parent = nullptr);

    static const QString &initText();

    // The field's view: refill it, show or hide it, focus it. Set by the page that owns it.
    std::function<void(const QString &text)> setFieldText;
    std::function<void(bool shown)> setFieldShown;
    std::function<void()> focusField;

    const QString &lastContent() const { return _value; }
    void setLastContent(const QString &v) { _value = v; }

    void handleSoftKeyboardInput(const QString &newValue);
    void inputChar(const QString &ch);
    void openKeyboard();

private:
    void handleNonIOS(const QString &newValue);
    QPointer<FFI> _ffi;
    QString _value;
    QTimer _timer;
};
