#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "foundation/window_context.h"
class ObservableString;
class QLabel;

// A rule a new password must meet. Names are shown translated.
class ValidationRule {
public:
    explicit ValidationRule(WindowContext *window = nullptr) : _window(window) {}
    virtual ~ValidationRule() = default;
    virtual QString name() const = 0;
    virtual bool validate(const QString &text) const = 0;

protected:
    QString tr_(const QString &key) const;
    QPointer<WindowContext> _window;
};

class DigitValidationRule : public ValidationRule {
public:
    using ValidationRule::ValidationRule;
    QString name() const override { return tr_(QStringLiteral("digit")); }
    bool validate(const QString &text) const override;
};

// Some character that is its own upper-case form and differs from its lower-case form.
class UppercaseValidationRule : public ValidationRule {
public:
    using ValidationRule::ValidationRule;
    QString name() const override { return tr_(QStringLiteral("uppercase")); }
    bool validate(const QString &text) const override;
};

class LowercaseValidationRule : public ValidationRule {
public:
    using ValidationRule::ValidationRule;
    QString name() const override { return tr_(QStringLiteral("lowercase")); }
    bool validate(const QString &text) const override;
};

// At least `min` UTF-16 code units.
class MinCharactersValidationRule : public ValidationRule {
public:
    explicit MinCharactersValidationRule(int min, WindowContext *window = nullptr) : ValidationRule(window), _min(min) {}
    QString name() const override { return tr_(QStringLiteral("length>=") + QString::number(_min)); }
    bool validate(const QString &text) const override { return text.size() >= _min; }
    int min() const { return _min; }

private:
    int _min;
};

// The four rules of the permanent password, in the order they are shown and reported.
QList<std::shared_ptr<ValidationRule>> permanentPasswordRules(WindowContext *window = nullptr);

// The password-strength estimate: 0 for the empty text, at most 1.
double passwordStrength(const QString &password);

// What the meter shows for a score: three bar colours and the label's text key.
struct PasswordStrengthLevel {
    enum class Bar { grey, yellow, blue, green };
    Bar bars[3];
    QString label; // "", "Weak", "Medium" or "Strong"
    bool operator==(const PasswordStrengthLevel &o) const
    {
        return bars[0] == o.bars[0] && bars[1] == o.bars[1] && bars[2] == o.bars[2] && label == o.label;
    }
};
PasswordStrengthLevel passwordStrengthLevel(bool empty, double score);
QColor passwordStrengthBarColor(PasswordStrengthLevel::Bar bar);

// Three bars and a word that follow a password as it is typed.
class PasswordStrengthIndicator : public QWidget {
    Q_OBJECT
public:
    PasswordStrengthIndicator(ObservableString *password, WindowContext *window = nullptr, QWidget *parent = nullptr);
    const PasswordStrengthLevel &level() const { return _level; }

private:
    void refresh(const QString &password);

    QPointer<WindowContext> _window;
    QList<QWidget *> _bars;
    QLabel *_label;
    PasswordStrengthLevel _level;
};
