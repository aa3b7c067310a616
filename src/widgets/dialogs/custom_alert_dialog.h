#pragma once

#include <QFrame>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <optional>

class QVBoxLayout;

// The standard dialog frame: title, content limited in size, a row of actions; Escape
// cancels, Enter submits (until Tab was pressed: then Enter presses the focused button),
// Tab moves the focus within the dialog. The body scrolls when it does not fit.
class CustomAlertDialog : public QFrame {
    Q_OBJECT
public:
    struct Options {
        QWidget *title = nullptr;
        std::optional<QMargins> titlePadding;
        QList<QWidget *> actions;
        QSize contentMaxSize{500, QWIDGETSIZE_MAX}; // contentConstraints
        std::function<void()> onSubmit;
        std::function<void()> onCancel;
    };

    CustomAlertDialog(QWidget *content, Options options, QWidget *parent = nullptr);
    ~CustomAlertDialog() override;

    bool tabPressed() const { return _tabPressed; }
    // The first visible, enabled and editable text input in the focus order, or none.
    QWidget *firstTextInput() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void moveFocus(bool forward);

    // Keeps the shadow under the dialog, in its place and size.
    void _followWithShadow();

    Options _options;
    bool _tabPressed = false;
    // Drawn beside the dialog in its parent (a widget does not paint outside itself).
    QPointer<QWidget> _shadow;
};
