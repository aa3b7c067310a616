#pragma once

#include <QPointer>
#include <QString>

#include "foundation/window_context.h"

// The rules of a new ID; a family of its own beside the password rules.
namespace IdRules {

class ValidationRule {
public:
    explicit ValidationRule(WindowContext *window = nullptr) : _window(window) {}
    virtual ~ValidationRule() = default;
    virtual QString name() const = 0;
    virtual bool validate(const QString &text) const = 0;

protected:
    QPointer<WindowContext> _window;
};

// Between min and max UTF-16 code units, both included.
class LengthRangeValidationRule : public ValidationRule {
public:
    LengthRangeValidationRule(int min, int max, WindowContext *window = nullptr) : ValidationRule(window), _min(min), _max(max) {}
    QString name() const override;
    bool validate(const QString &text) const override { return text.size() >= _min && text.size() <= _max; }

private:
    int _min;
    int _max;
};

// Not empty and containing a match of the pattern.
class RegexValidationRule : public ValidationRule {
public:
    RegexValidationRule(QString name, QString pattern, WindowContext *window = nullptr)
        : ValidationRule(window), _name(std::move(name)), _pattern(std::move(pattern))
    {
    }
    QString name() const override;
    bool validate(const QString &text) const override;

private:
    QString _name;
    QString _pattern;
};

} // namespace IdRules
