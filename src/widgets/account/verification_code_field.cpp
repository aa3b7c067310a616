/*
 * Builds the code entry fields of the account dialogs in two layers. The inner field wraps a text
 * field, takes the focus shortly after it is built and passes on edits that change the trimmed
 * text. Each outer field, for two-factor or e-mail codes, hands it a handler that first informs
 * the caller, then judges the length and shows a message or reports the code as ready. Errors
 * travel back through a setter given to that handler, and a fixed error text from the caller
 * outranks them.
 */
#include "widgets/account/verification_code_field.h"

#include "foundation/translate.h"
#include "widgets/dialogs/dialog_text_field.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// Keeps only the digits of what is typed or pasted.
class DigitsOnly : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the input instead of refusing it, so a pasted "12-34" with the cursor at 5 becomes
    // "1234" with the cursor at 4. Each dropped character before the cursor moves it back by one;
    // those after it do not count.
    State validate(QString &input, int &pos) const override
    {
        QString kept;
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            if (input[i] >= QLatin1Char('0') && input[i] <= QLatin1Char('9'))
                kept += input[i];
            else if (i < pos)
                --newPos;
        }
        input = kept;
        pos = std::max(0, newPos);
        // Incomplete codes are accepted as well, since the length is judged by the field's change
        // handler.
        return Acceptable;
    }
};
} // namespace

DialogVerificationCodeField::DialogVerificationCodeField(Options options, QWidget *parent)
    : QWidget(parent), _errorText(options.errorText), _onChanged(std::move(options.onChanged))
{
    DialogTextField::Options fieldOptions;
    fieldOptions.helperText = options.note;
    fieldOptions.inputFormatter = options.inputFilter;
    _field = new DialogTextField(options.label, _errorText, fieldOptions, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_field);
    connect(_field->lineEdit(), &QLineEdit::textChanged, this, &DialogVerificationCodeField::textChanged);
    _focusTimer.setSingleShot(true);
    // The focus is requested once, 50 ms after construction, which leaves the caller time to put
    // the field into its dialog.
    _focusTimer.setInterval(50);
    connect(&_focusTimer, &QTimer::timeout, this, [this] { _field->lineEdit()->setFocus(Qt::OtherFocusReason); });
    _focusTimer.start();
}

DialogVerificationCodeField::~DialogVerificationCodeField()
{
    _focusTimer.stop();
}

QLineEdit *DialogVerificationCodeField::lineEdit() const
{
    return _field->lineEdit();
}
QString DialogVerificationCodeField::text() const
{
    return _field->text();
}
std::optional<QString> DialogVerificationCodeField::shownError() const
{
    // With a fixed error text this never becomes empty, whatever the handler sets or clears.
    return _errorText ? _errorText : _error;
}

void DialogVerificationCodeField::textChanged()
{
    const QString trimmed = _field->text().trimmed();
    // Adding a space at either end changes nothing here, so the handler does not run again for the
    // same code. An untouched field counts as empty text.
    if (trimmed == _lastTrimmed)
        return;
    if (_onChanged)
        _onChanged([this](std::optional<QString> error) {
            // The handler's message is stored even while the fixed text hides it; shownError()
            // decides which one is displayed.
            _error = std::move(error);
            _field->setErrorText(shownError());
        });
    _lastTrimmed = trimmed;
}

Dialog2FaField::Dialog2FaField(WindowContext &context, Options options, QWidget *parent)
    : QWidget(parent), _message(translate(context, QStringLiteral("2FA code must be 6 digits."))), _options(std::move(options))
{
    DialogVerificationCodeField::Options o;
    o.label = translate(context, _options.title.value_or(QStringLiteral("2FA code")));
    o.errorText = _options.errorText;
    o.inputFilter = new DigitsOnly;
    // The caller's onChanged runs before any check, so it has seen the edit by the time
    // readyCallback starts. "1234567" sets the message, "123456" calls readyCallback, and "12345"
    // removes a shown error.
    o.onChanged = [this](const std::function<void(std::optional<QString>)> &setError) {
        if (_options.onChanged)
            _options.onChanged();
        if (text().size() > 6) {
            setError(_message);
            return;
        }
        if (isAllDigits()) {
            if (isReady()) {
                if (_options.readyCallback)
                    _options.readyCallback();
            } else if (_field->shownError()) {
                setError(std::nullopt);
            }
        } else {
            setError(_message);
        }
    };
    // The handler reads _field, which is assigned only here. It cannot run earlier, because it
    // waits for an edit of the text.
    _field = new DialogVerificationCodeField(std::move(o), this);
    _field->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    _field->lineEdit()->setObjectName(QStringLiteral("twoFactorCode"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_field);
}

QString Dialog2FaField::text() const
{
    return _field->text();
}
QLineEdit *Dialog2FaField::lineEdit() const
{
    return _field->lineEdit();
}
std::optional<QString> Dialog2FaField::shownError() const
{
    return _field->shownError();
}

// Empty text passes too, so clearing the field is not reported as a wrong code; isReady() adds the
// length check. 48 to 57 are the codes of "0" to "9", so digits of other scripts fail.
bool Dialog2FaField::isAllDigits() const
{
    for (const QChar c : text())
        if (c.unicode() < 48 || c.unicode() > 57)
            return false;
    return true;
}

bool Dialog2FaField::isReady() const
{
    return text().size() == 6 && isAllDigits();
}

DialogEmailCodeField::DialogEmailCodeField(WindowContext &context, std::optional<QString> errorText, std::function<void()> onChanged,
                                           std::function<void()> readyCallback, QWidget *parent)
    : QWidget(parent), _message(translate(context, QStringLiteral("Email verification code must be 6 characters.")))
{
    DialogVerificationCodeField::Options o;
    o.label = translate(context, QStringLiteral("Verification code"));
    o.note = translate(context, QStringLiteral("verification_tip"));
    o.errorText = std::move(errorText);
    // The callbacks are captured by value because the handler outlives the constructor's
    // parameters. Only the length counts and no filter is installed, so letters are accepted: five
    // characters clear a shown error, six call readyCallback, seven set the message.
    o.onChanged = [this, onChanged, readyCallback](const std::function<void(std::optional<QString>)> &setError) {
        if (onChanged)
            onChanged();
        const qsizetype n = text().size();
        if (n > 6)
            setError(_message);
        else if (n == 6) {
            if (readyCallback)
                readyCallback();
        } else if (_field->shownError()) {
            setError(std::nullopt);
        }
    };
    _field = new DialogVerificationCodeField(std::move(o), this);
    _field->lineEdit()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_field);
}

QString DialogEmailCodeField::text() const
{
    return _field->text();
}
QLineEdit *DialogEmailCodeField::lineEdit() const
{
    return _field->lineEdit();
}
std::optional<QString> DialogEmailCodeField::shownError() const
{
    return _field->shownError();
}
