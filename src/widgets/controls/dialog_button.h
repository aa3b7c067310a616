#pragma once

#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>

class WindowContext;

struct DialogButtonOptions {
    QIcon icon;          // shown before the label
    QString buttonStyle; // style sheet declarations merged over the button's own
    bool isOutline = false;
    std::optional<QFont> style; // the label's font

    static DialogButtonOptions outlined()
    {
        DialogButtonOptions options;
        options.isOutline = true;
        return options;
    }
};

// The standard dialog button: filled (or outlined), its label translated; no callback makes
// it disabled.
QPushButton *dialogButton(WindowContext &context, const QString &label, std::function<void()> onPressed, const DialogButtonOptions &options = {},
                          QWidget *parent = nullptr);
