#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "foundation/translate.h"
#include "foundation/window_context.h"

class QWidget;

// Keeps what `widget` shows in the window's language: `apply` runs now and again after every
// live language switch that reaches the widget (the root rebuild hands a language change down
// the window's tree, dialogs on its overlay included), for as long as the widget lives. Views
// whose texts are set once when they are built use this instead of building themselves anew.
void followLanguage(QWidget *widget, std::function<void()> apply);

// The text of a label or button: the translation of `text` now and after each switch.
template <class W>
W *translatedText(W *widget, WindowContext &context, const QString &text)
{
    QPointer<WindowContext> window(&context);
    followLanguage(widget, [widget, window, text] {
        if (window)
            widget->setText(translate(*window, text));
    });
    return widget;
}

// The tool tip of a widget, the same way.
void translatedToolTip(QWidget *widget, WindowContext &context, const QString &text);
