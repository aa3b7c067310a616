#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class DialogTextField;
class QLineEdit;
class QValidator;
class WindowContext;

// The auto-focusing text field of the code dialogs: reports trimmed changes only.
class DialogVerificationCodeField : public QWidget {
    Q_OBJECT
public:
    // Gets the field's error setter (none clears) on every change of the trimmed text.
    using ChangeHandler = std::function<void(const std::function<void(std::optional<QString>)> &setError)>;
    struct Options {
        QString label;
        QString note;
        std::optional<QString> errorText{}; // replaces the field's own message when given
        QValidator *inputFilter = nullptr;
        ChangeHandler onChanged;
    };
    DialogVerificationCodeField(Options options, QWidget *parent = nullptr);
    ~DialogVerificationCodeField() override;
    QLineEdit *lineEdit() const;
    QString text() const;
    std::optional<QString> shownError() const;

private:
    void textChanged();
    DialogTextField *_field;
    QTimer _focusTimer;
    std::optional<QString> _errorText;
    std::optional<QString> _error;
    QString _lastTrimmed;
    ChangeHandler _onChanged;
};

// A six-digit code field (two-factor codes): only digits can be typed.
class Dialog2FaField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> title{};
        std::optional<QString> errorText{};
        std::function<void()> onChanged{};
        std::function<void()> readyCallback{};
    };
    Dialog2FaField(WindowContext &context, Options options, QWidget *parent = nullptr);
    QString text() const;
    QLineEdit *lineEdit() const;
    std::optional<QString> shownError() const;
    bool isAllDigits() const;
    bool isReady() const;

private:
    DialogVerificationCodeField *_field;
    QString _message;
    Options _options;
};

// A six-character code field (e-mail codes).
class DialogEmailCodeField : public QWidget {
    Q_OBJECT
public:
    DialogEmailCodeField(WindowContext &context, std::optional<QString> errorText, std::function<void()> onChanged,
                         std::function<void()> readyCallback, QWidget *parent = nullptr);
    QString text() const;
    QLineEdit *lineEdit() const;
    std::optional<QString> shownError() const;
    bool isReady() const { return text().size() == 6; }

private:
    DialogVerificationCodeField *_field;
    QString _message;
};
