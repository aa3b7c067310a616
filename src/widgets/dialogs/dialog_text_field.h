#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QValidator;

// The labelled text field of dialogs: the title above a field that fills the width, helper
// and error text below it (wrapping), optional icons, obscured input shown as "•".
class DialogTextField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString hintText;
        QString helperText;
        QIcon prefixIcon;
        QIcon suffixIcon;
        bool obscureText = false;
        QValidator *inputFormatter = nullptr; // taken over by the field
        int maxLength = 0;                    // 0: no limit
        bool autoFocus = true;
    };

    // With autoFocus the field takes the focus as soon as it is shown, unless another text
    // input of its dialog already has it (the first field of a dialog gets the cursor).
    DialogTextField(const QString &title, const std::optional<QString> &errorText, Options options, QWidget *parent = nullptr);
    DialogTextField(const QString &title, const std::optional<QString> &errorText, QWidget *parent = nullptr)
        : DialogTextField(title, errorText, Options{}, parent)
    {
    }

    // The field itself: its text is the controller's.
    QLineEdit *lineEdit() const { return _edit; }
    QString text() const { return _edit->text(); }
    void setErrorText(const std::optional<QString> &errorText);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *_edit;
    QLabel *_helper;
    QLabel *_error;
    bool _autoFocus = true;
    bool _focused = false;
};
