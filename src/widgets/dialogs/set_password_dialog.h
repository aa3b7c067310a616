#pragma once

#include "widgets/dialogs/custom_password.h"
#include "base/task.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class WindowContext;

// What the permanent-password dialog decides on OK, without any widget.
class PermanentPasswordForm {
public:
    explicit PermanentPasswordForm(WindowContext *window = nullptr);

    struct Outcome {
        QString passwordError;
        QString confirmationError;
        std::optional<QString> store; // the password to store ("" clears it)
        bool runCallback = false;     // a non-empty password was stored
        bool close = false;
    };
    Outcome submit(const QString &password, const QString &confirmation) const;
    // Which rules the (trimmed) password meets, in rule order.
    QList<bool> ruleStates(const QString &password) const;
    const QList<std::shared_ptr<ValidationRule>> &rules() const { return _rules; }

private:
    QString text(const QString &key) const;
    WindowContext *_window;
    QList<std::shared_ptr<ValidationRule>> _rules;
};

// Lets the user set, change or clear the permanent password. Reads the current one, opens
// the dialog on the window's dialog manager and completes once it is open (not when it
// closes). `notEmptyCallback` runs after a non-empty password was stored.
Task<void> setPasswordDialog(WindowContext &window, std::function<void()> notEmptyCallback = {});
