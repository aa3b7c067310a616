/*
 * Builds an obscured password field for dialogs, plus the symbol and title row that go with it.
 * PasswordWidget wraps a DialogTextField and passes text, errors and the line edit through to it.
 * The trailing eye action flips visibility through setTextVisible, which keeps the flag, the echo
 * mode and the icon in step. Focus is given by a one-shot timer that the constructor starts only
 * when autoFocus is set.
 */
#include "widgets/dialogs/password_widget.h"

#include "foundation/translate.h"
#include "widgets/dialogs/dialog_text_field.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <QtMath>

namespace {
// An eye, crossed out while the text is hidden.
QIcon eyeIcon(bool open)
{
    // The eye is two quadratic curves between the corners (2, 10) and (18, 10), bulging up and
    // then down, with a filled dot as the pupil.
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 120, 120), 1.6));
    QPainterPath eye;
    eye.moveTo(2, 10);
    eye.quadTo(10, 2, 18, 10);
    eye.quadTo(10, 18, 2, 10);
    p.drawPath(eye);
    p.setBrush(QColor(120, 120, 120));
    p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
    if (!open)
        p.drawLine(QPointF(3, 17), QPointF(17, 3));
    return QIcon(pm);
}
} // namespace

PasswordWidget::PasswordWidget(WindowContext &context, Options options, QWidget *parent) : QWidget(parent)
{
    DialogTextField::Options fieldOptions;
    fieldOptions.hintText = translate(context, options.hintText.value_or(QStringLiteral("Enter your password")));
    // Starts hidden, which has to agree with the initial _visible = false and with the crossed-out
    // icon given to the toggle below.
    fieldOptions.obscureText = true;
    // The field's own autofocus would take the cursor even with autoFocus off; the timer
    // below gives it when asked.
    fieldOptions.autoFocus = false;
    _field = new DialogTextField(translate(context, options.title.value_or(QStringLiteral("Password"))), options.errorText, fieldOptions, this);
    _field->lineEdit()->setObjectName(QStringLiteral("passwordEdit"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_field);
    _toggle = _field->lineEdit()->addAction(eyeIcon(false), QLineEdit::TrailingPosition);
    _toggle->setObjectName(QStringLiteral("passwordVisibilityToggle"));
    connect(_toggle, &QAction::triggered, this, [this] { setTextVisible(!_visible); });
    _focusTimer.setSingleShot(true);
    // The focus comes 50 ms after construction, once control is back in the event loop, rather
    // than while the dialog is still being built.
    _focusTimer.setInterval(50);
    connect(&_focusTimer, &QTimer::timeout, this, [this] { _field->lineEdit()->setFocus(Qt::OtherFocusReason); });
    if (options.autoFocus)
        _focusTimer.start();
}

PasswordWidget::~PasswordWidget()
{
    _focusTimer.stop();
}

QLineEdit *PasswordWidget::lineEdit() const
{
    return _field->lineEdit();
}
QString PasswordWidget::text() const
{
    return _field->text();
}

// Change the visibility through this method only: setting the echo mode on the line edit directly
// would leave _visible and the icon behind, and the next click would then toggle from the wrong
// state.
void PasswordWidget::setTextVisible(bool visible)
{
    _visible = visible;
    _field->lineEdit()->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    _toggle->setIcon(eyeIcon(visible));
}

void PasswordWidget::setErrorText(const std::optional<QString> &errorText)
{
    _field->setErrorText(errorText);
}

QPixmap passwordIcon(const QColor &color, int size, qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels but painted in logical units: size 24 at ratio 2
    // gives 48 x 48 pixels, while the drawing below still works in 0 to 24.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(color, s * 0.08, Qt::SolidLine, Qt::RoundCap));
    // Three six-pointed asterisks side by side.
    for (int i = 0; i < 3; ++i) {
        // The centres lie at 0.2, 0.5 and 0.8 of the width, so at size 24 they are x = 4.8, 12 and
        // 19.2.
        const QPointF c(s * (0.2 + 0.3 * i), s * 0.42);
        const qreal r = s * 0.11;
        for (int k = 0; k < 3; ++k) {
            // Angles of 90, 150 and 210 degrees: each line runs through the centre to both sides,
            // so three lines give six points.
            const qreal a = k * M_PI / 3 + M_PI / 2;
            const QPointF d(r * qCos(a), r * qSin(a));
            p.drawLine(c - d, c + d);
        }
    }
    p.drawLine(QPointF(s * 0.08, s * 0.78), QPointF(s * 0.92, s * 0.78));
    return pixmap;
}

QWidget *passwordDialogTitle(const QString &text)
{
    // The row has no parent yet; whoever receives it has to place it in a dialog or delete it.
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto *icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("dialogTitleIcon"));
    icon->setPixmap(passwordIcon(QColor::fromRgba(0xFF0071FFu), 24, row->devicePixelRatioF()));
    auto *label = new QLabel(text, row);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("dialogTitle"));
    h->addStretch(1);
    h->addWidget(icon);
    h->addWidget(label);
    h->addStretch(1);
    return row;
}
