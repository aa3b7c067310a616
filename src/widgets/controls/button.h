#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <functional>

#include "foundation/window_context.h"

// The fill and border a desktop-style button shows for its state.
struct ButtonLook {
    QColor fill;
    QColor border;
    bool operator==(const ButtonLook &) const = default;
};
ButtonLook buttonLook(bool outlined, bool hovered, bool pressed);
ButtonLook fixedWidthButtonLook(bool hovered, bool pressed);

// A text button of the desktop style: filled blue, or outlined. Its text is a translation
// key.
class Button : public QAbstractButton {
    Q_OBJECT
public:
    Button(QString textKey, std::function<void()> onTap, bool outlined = false, WindowContext *window = nullptr, QWidget *parent = nullptr);
    bool isHovered() const { return _hovered; }
    bool isPressed() const { return isDown(); }
    ButtonLook look() const { return buttonLook(_outlined, _hovered, isDown()); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString _textKey;
    bool _outlined;
    bool _hovered = false;
    QPointer<WindowContext> _window;
};

// A white-outlined button 150 wide whose text shrinks from 20 to 12 points to fit; a text still
// too wide at 12 points wraps and the button grows in height.
class FixedWidthButton : public QAbstractButton {
    Q_OBJECT
public:
    FixedWidthButton(QString textKey, std::function<void()> onTap, WindowContext *window = nullptr, QWidget *parent = nullptr);
    bool isHovered() const { return _hovered; }
    ButtonLook look() const { return fixedWidthButtonLook(_hovered, isDown()); }
    // The point size the text is drawn at (20 down to 12).
    int fittedPointSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString _textKey;
    bool _hovered = false;
    QPointer<WindowContext> _window;
};
