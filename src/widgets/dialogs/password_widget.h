#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

class DialogTextField;
class QColor;
class QPixmap;
class QAction;
class QLineEdit;
class WindowContext;

// An obscured password field of the dialogs, with a button that shows or hides the text.
class PasswordWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool autoFocus = true;
        std::optional<QString> hintText{};
        std::optional<QString> errorText{};
        std::optional<QString> title{};
    };
    PasswordWidget(WindowContext &context, Options options, QWidget *parent = nullptr);
    explicit PasswordWidget(WindowContext &context, QWidget *parent = nullptr) : PasswordWidget(context, Options{}, parent) {}
    ~PasswordWidget() override;

    QLineEdit *lineEdit() const;
    QString text() const;
    bool isTextVisible() const { return _visible; }
    void setTextVisible(bool visible);
    void setErrorText(const std::optional<QString> &errorText);

private:
    DialogTextField *_field;
    QAction *_toggle;
    bool _visible = false;
    QTimer _focusTimer;
};

// The password symbol of the credential dialogs' titles: three asterisks over a line.
QPixmap passwordIcon(const QColor &color, int size, qreal devicePixelRatio);
// A credential dialog's title: the password symbol in the accent blue, then the text (already
// translated), centred together.
QWidget *passwordDialogTitle(const QString &text);
