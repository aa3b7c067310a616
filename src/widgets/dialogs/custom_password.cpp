/*
 * Checks a new password against a set of rules and grades its strength for a three-bar meter. The
 * strength path runs from the text to a score in 0..1, from the score to a level of bar colours
 * and a label key, and from there to the widget, which repeats it for each change of the observed
 * string. The rules and the score are separate: neither looks at the other's result. The estimator
 * is a library loaded on demand, and without it the score is 0.
 */
#include "widgets/dialogs/custom_password.h"

#include "foundation/observable.h"
#include "widgets/controls/control_text.h"
#include "base/debug_log.h"
#include "base/optional_library.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>

#include <zxcvbn.h>

#include <cmath>

namespace {

// One bar of the meter, 8 high, in one colour.
class StrengthBar : public QWidget {
public:
    explicit StrengthBar(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(16);
    }
    void setColor(const QColor &color)
    {
        _color = color;
        // The class is local to this file, so the dynamic property lets other code read the colour
        // through a plain QWidget.
        setProperty("barColor", color);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    QColor _color;
};

// Each code point of the text as a one-character text.
template <typename Pred>
bool anyCodePoint(const QString &text, Pred pred)
{
    // UCS-4 keeps a character outside the BMP whole; taken by QChar it would come apart into two
    // surrogates, which have no case.
    const QList<uint> codePoints = text.toUcs4();
    for (uint cp : codePoints) {
        const char32_t c = char32_t(cp);
        if (pred(QString::fromUcs4(&c, 1)))
            return true;
    }
    return false;
}

} // namespace

QString ValidationRule::tr_(const QString &key) const
{
    return uiText(_window, key);
}

bool DigitValidationRule::validate(const QString &text) const
{
    // Only ASCII digits count; digits of other scripts do not match.
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    return text.contains(digit);
}

bool UppercaseValidationRule::validate(const QString &text) const
{
    // The second test drops characters without case: "A" passes, while "1" equals both of its
    // forms and fails.
    return anyCodePoint(text, [](const QString &c) { return c.toUpper() == c && c.toLower() != c; });
}

bool LowercaseValidationRule::validate(const QString &text) const
{
    // Comparing strings matters here: the upper-case form of "ß" is "SS", so it differs and "ß"
    // counts as lower case.
    return anyCodePoint(text, [](const QString &c) { return c.toLower() == c && c.toUpper() != c; });
}

QList<std::shared_ptr<ValidationRule>> permanentPasswordRules(WindowContext *window)
{
    return {std::make_shared<DigitValidationRule>(window), std::make_shared<UppercaseValidationRule>(window),
            std::make_shared<LowercaseValidationRule>(window), std::make_shared<MinCharactersValidationRule>(8, window)};
}

double passwordStrength(const QString &password)
{
    // Returning early also keeps an empty field from loading the library.
    if (password.isEmpty())
        return 0;
    // The estimator gives the entropy in bits; grade it on the usual five steps of guesses
    // (below 10^3, 10^6, 10^8, 10^10, and above) and scale to 0..1.
    // The estimator and its dictionaries are mapped at the first estimate, not at every start.
    static OptionalLibrary estimator(TESSAVON_ZXCVBN_LIBRARY);
    const auto match = estimator.function<decltype(&ZxcvbnMatch)>("ZxcvbnMatch");
    // Without the function a non-empty password scores 0, so the meter shows it as Weak.
    if (!match) {
        debugPrint(QStringLiteral("no password strength: ") + estimator.error());
        return 0;
    }
    const QByteArray utf8 = password.toUtf8();
    const double bits = match(utf8.constData(), nullptr, nullptr);
    // Bits are the base-2 logarithm of the guesses, so this factor changes the base: 30 bits give
    // about 9.03, which is score 3 and returns 0.75.
    const double log10Guesses = bits * std::log10(2.0);
    int score = 4;
    if (log10Guesses < 3)
        score = 0;
    else if (log10Guesses < 6)
        score = 1;
    else if (log10Guesses < 8)
        score = 2;
    else if (log10Guesses < 10)
        score = 3;
    return score / 4.0;
}

PasswordStrengthLevel passwordStrengthLevel(bool empty, double score)
{
    using Bar = PasswordStrengthLevel::Bar;
    // Emptiness is passed separately because a weak but non-empty password can also score 0.
    if (empty)
        return {{Bar::grey, Bar::grey, Bar::grey}, QString()};
    // Of the five values passwordStrength can return, 0 and 0.25 are Weak, 0.5 is Medium, 0.75 and
    // 1 are Strong.
    if (score < 0.33)
        return {{Bar::yellow, Bar::grey, Bar::grey}, QStringLiteral("Weak")};
    if (score < 0.67)
        return {{Bar::blue, Bar::blue, Bar::grey}, QStringLiteral("Medium")};
    return {{Bar::green, Bar::green, Bar::green}, QStringLiteral("Strong")};
}

QColor passwordStrengthBarColor(PasswordStrengthLevel::Bar bar)
{
    switch (bar) {
    case PasswordStrengthLevel::Bar::grey:
        return QColor(0xFF9E9E9E);
    case PasswordStrengthLevel::Bar::yellow:
        return QColor(0xFFFFC107);
    case PasswordStrengthLevel::Bar::blue:
        return QColor(0xFF2196F3);
    case PasswordStrengthLevel::Bar::green:
        return QColor(0xFF4CAF50);
    }
    // Reached only by a value outside the enumerators; the result is an invalid colour.
    return QColor();
}

PasswordStrengthIndicator::PasswordStrengthIndicator(ObservableString *password, WindowContext *window, QWidget *parent)
    : QWidget(parent), _window(window)
{
    setObjectName(QStringLiteral("passwordStrengthIndicator"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (int i = 0; i < 3; ++i) {
        auto *bar = new StrengthBar(this);
        bar->setObjectName(QStringLiteral("strengthBar%1").arg(i));
        row->addWidget(bar, 1);
        _bars << bar;
    }
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("strengthLabel"));
    _label->setContentsMargins(4, 0, 0, 0);
    row->addWidget(_label);
    if (password)
        connect(password, &ObservableString::changed, this, [this](const QString &text) { refresh(text); });
    // The signal reports later changes only, so the starting text is applied here, after the bars
    // and the label that refresh uses exist. A null password leaves the meter in its empty state.
    refresh(password ? password->value() : QString());
}

void PasswordStrengthIndicator::refresh(const QString &password)
{
    _level = passwordStrengthLevel(password.isEmpty(), passwordStrength(password));
    // The cast holds because the constructor puts only StrengthBar objects in _bars, three of
    // them, to match the array in the level.
    for (int i = 0; i < 3; ++i)
        static_cast<StrengthBar *>(_bars[i])->setColor(passwordStrengthBarColor(_level.bars[i]));
    _label->setText(_level.label.isEmpty() ? QString() : uiText(_window, _level.label));
    // 8 px after the bars (4 of spacing and 4 of margin); hidden, it leaves no gap.
    _label->setVisible(!_level.label.isEmpty());
}
