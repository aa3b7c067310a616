/*
 * Builds a push button from a label key and a set of options, and ties the click connection to the
 * button's own lifetime.
 */
#include "widgets/controls/dialog_button.h"

#include "foundation/translate.h"

QPushButton *dialogButton(WindowContext &context, const QString &label, std::function<void()> onPressed, const DialogButtonOptions &options,
                          QWidget *parent)
{
    auto *button = new QPushButton(translate(context, label), parent);
    // The name is built from the untranslated label, so it stays the same in every language.
    button->setObjectName(QStringLiteral("dialogButton_") + label);
    button->setProperty("tvButton", options.isOutline ? QStringLiteral("outlined") : QStringLiteral("filled"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    // Inside a QDialog push buttons are auto-default, and Enter could then press this one merely
    // because it has the focus.
    button->setAutoDefault(false);
    if (!options.icon.isNull())
        button->setIcon(options.icon);
    if (options.style)
        button->setFont(*options.style);
    if (!options.buttonStyle.isEmpty())
        button->setStyleSheet(options.buttonStyle);
    if (onPressed)
        QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    else
        button->setEnabled(false);
    return button;
}
