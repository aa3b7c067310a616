#include "widgets/dialogs/custom_alert_dialog.h"

#include "foundation/my_theme.h"
#include "base/debug_log.h"
#include "widgets/dialogs/window_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <qdrawutil.h>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A scroll area as large as what it holds, so that it scrolls only when the dialog is
// limited by the window. When what it holds asks for another size (an error line appears
// under a field), the area asks the dialog for it too, so that the dialog grows instead of
// showing a scroll bar: a scroll area does not pass its content's size changes upward.
class FitScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        // Room for the scroll bar is kept, so that the text never runs under it when the
        // window is too low for the dialog.
        const QSize inner = widget()->sizeHint();
        return {inner.width() + verticalScrollBar()->sizeHint().width(), inner.height()};
    }
    // A text that wraps is as high as its lines at the width the dialog is given: a dialog
    // narrowed by a small window grows in height instead of scrolling one line.
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        if (!hasHeightForWidth())
            return QScrollArea::heightForWidth(width);
        return widget()->heightForWidth(std::max(0, width - verticalScrollBar()->sizeHint().width()));
    }
    QSize minimumSizeHint() const override
    {
        if (!widget())
            return QScrollArea::minimumSizeHint();
        return {widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(), std::min(widget()->sizeHint().height(), 80)};
    }
};

constexpr int kRadius = 18;

// The dialog's shadow: a blurred rounded rectangle, 30 px of blur (elevation 15), 8 px down.
constexpr int kShadowBlur = 30;
constexpr int kShadowOffset = 8;
constexpr int kShadowAlpha = 90;

// The shadow of a rounded rectangle with room for its blur on every side, as nine slices: the
// corners and edges are drawn as they are, the middle stretched to any size. Made once: a
// shadow blurred again on every repaint of the dialog (a text cursor's blink) cost the window
// thread tens of milliseconds each time, and hundreds when the dialog changed its size.
const QPixmap &shadowSlices()
{
    static const QPixmap slices = [] {
        const int side = 2 * (kShadowBlur + kRadius) + 1;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(kShadowBlur, kShadowBlur, side - 2 * kShadowBlur, side - 2 * kShadowBlur), kRadius, kRadius);
            p.fillPath(path, QColor(0, 0, 0, kShadowAlpha));
        }
        // Three box blurs in each direction come close to a Gaussian one.
        const int r = kShadowBlur / 6;
        auto boxBlur = [&image, r](bool horizontal) {
            const QImage source = image.copy();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    int sum = 0, n = 0;
                    for (int d = -r; d <= r; ++d) {
                        const int sx = horizontal ? x + d : x, sy = horizontal ? y : y + d;
                        if (sx >= 0 && sy >= 0 && sx < image.width() && sy < image.height())
                            sum += qAlpha(reinterpret_cast<const QRgb *>(source.constScanLine(sy))[sx]);
                        ++n;
                    }
                    reinterpret_cast<QRgb *>(image.scanLine(y))[x] = qRgba(0, 0, 0, sum / n);
                }
        };
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(true);
            boxBlur(false);
        }
        return QPixmap::fromImage(image);
    }();
    return slices;
}

// Painted under the dialog, beside it in its parent, from the slices above.
class DialogShadow : public QWidget {
public:
    explicit DialogShadow(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    static QMargins margins() { return {kShadowBlur, kShadowBlur - kShadowOffset, kShadowBlur, kShadowBlur + kShadowOffset}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int edge = kShadowBlur + kRadius;
        qDrawBorderPixmap(&p, rect(), QMargins(edge, edge, edge, edge), shadowSlices());
    }
};

} // namespace

CustomAlertDialog::CustomAlertDialog(QWidget *content, Options options, QWidget *parent) : QFrame(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("customAlertDialog"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("customAlertDialogBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    if (_options.title) {
        auto *titleBox = new QWidget;
        auto *titleLayout = new QVBoxLayout(titleBox);
        titleLayout->setContentsMargins(_options.titlePadding.value_or(MyTheme::dialogTitlePadding()));
        _options.title->setFont(MyTheme::font(19));
        titleLayout->addWidget(_options.title);
        bodyLayout->addWidget(titleBox);
    }
    auto *contentBox = new QWidget;
    auto *contentLayout = new QVBoxLayout(contentBox);
    contentLayout->setContentsMargins(MyTheme::dialogContentPadding(!_options.actions.isEmpty()));
    content->setMaximumSize(content->maximumSize().boundedTo(_options.contentMaxSize));
    contentLayout->addWidget(content);
    bodyLayout->addWidget(contentBox);

    auto *scroll = new FitScrollArea;
    scroll->setObjectName(QStringLiteral("customAlertDialogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    // Only the viewport itself: a rule without a selector would reach every button in the
    // content and take its background (a filled button's white text then vanished).
    scroll->viewport()->setObjectName(QStringLiteral("customAlertDialogViewport"));
    scroll->viewport()->setStyleSheet(QStringLiteral("#customAlertDialogViewport { background: transparent; }"));
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    if (!_options.actions.isEmpty()) {
        auto *actions = new QWidget;
        actions->setObjectName(QStringLiteral("customAlertDialogActions"));
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(MyTheme::dialogActionsPadding());
        row->setSpacing(0);
        row->addStretch(1);
        bool first = true;
        for (QWidget *action : _options.actions) {
            if (!first)
                row->addSpacing(MyTheme::dialogButtonPadding().left() / 2);
            first = false;
            row->addWidget(action);
        }
        outer->addWidget(actions, 0);
    }

    qApp->installEventFilter(this);
}

CustomAlertDialog::~CustomAlertDialog()
{
    qApp->removeEventFilter(this);
    delete _shadow;
}

void CustomAlertDialog::_followWithShadow()
{
    QWidget *parent = parentWidget();
    if (!parent || !isVisible()) {
        if (_shadow)
            _shadow->hide();
        return;
    }
    if (!_shadow || _shadow->parentWidget() != parent) {
        delete _shadow;
        _shadow = new DialogShadow(parent);
    }
    _shadow->setGeometry(geometry().marginsAdded(DialogShadow::margins()));
    _shadow->stackUnder(this);
    _shadow->show();
}

bool CustomAlertDialog::event(QEvent *event)
{
    const bool handled = QFrame::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ZOrderChange:
        _followWithShadow();
        break;
    default:
        break;
    }
    return handled;
}

void CustomAlertDialog::paintEvent(QPaintEvent *)
{
    const ThemeData &theme = MyTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(path, theme.background);
    painter.setPen(QPen(theme.dialogBorder, 1));
    painter.drawPath(path);
}

void CustomAlertDialog::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Once drawn, unless a control inside (a field with autofocus) has the focus, the cursor
    // goes to the first text input of the dialog, or else to the dialog itself.
    QPointer<CustomAlertDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible())
            return;
        if (windowKeys::coveredDialog(self)) {
            // Under another dialog shown in front (the window's close question): that one
            // keeps the keys.
            debugPrint(QStringLiteral("dialog '%1' is covered and leaves the keys to the one in front").arg(self->objectName()));
            return;
        }
        if (!self->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != self) {
            if (QWidget *input = self->firstTextInput())
                input->setFocus(Qt::PopupFocusReason);
            else
                self->setFocus(Qt::PopupFocusReason);
        }
        // From here on Escape and Enter reach it (a key pressed while it was being built went
        // to what had the focus before).
        debugPrint(QStringLiteral("dialog '%1' takes the keys").arg(self->objectName()));
    });
}

QWidget *CustomAlertDialog::firstTextInput() const
{
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !w->isVisibleTo(this) || !w->isEnabled())
            continue;
        if (auto *line = qobject_cast<QLineEdit *>(w); line && !line->isReadOnly())
            return w;
        if (auto *plain = qobject_cast<QPlainTextEdit *>(w); plain && !plain->isReadOnly())
            return w;
        if (auto *rich = qobject_cast<QTextEdit *>(w); rich && !rich->isReadOnly())
            return w;
    }
    return nullptr;
}

bool CustomAlertDialog::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride) {
        // The dialog's keys are not window shortcuts while it has the focus.
        switch (key->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            event->accept();
            return true;
        default:
            return false;
        }
    }
    return handleKey(key);
}

bool CustomAlertDialog::handleKey(QKeyEvent *event)
{
    const bool down = event->type() == QEvent::KeyPress;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (down && _options.onCancel)
            _options.onCancel();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A button reached with Tab takes Enter itself (once, on key-down); from a field,
        // the first one or any other, Enter submits.
        if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget()); _tabPressed && button && isAncestorOf(button)) {
            if (down && !event->isAutoRepeat())
                button->click();
            return true;
        }
        if (_options.onSubmit) {
            if (down)
                _options.onSubmit();
            return true;
        }
        return false;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return false;
        if (down) {
            moveFocus(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
            _tabPressed = true;
        }
        return true;
    default:
        return false;
    }
}

void CustomAlertDialog::moveFocus(bool forward)
{
    // The focus stays inside the dialog: the next control in the window's chain that belongs
    // to it, wrapping around.
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain << w;
    if (chain.isEmpty())
        return;
    QWidget *current = QApplication::focusWidget();
    qsizetype index = chain.indexOf(current);
    if (index < 0)
        index = forward ? -1 : 0;
    const qsizetype next = (index + (forward ? 1 : -1) + chain.size()) % chain.size();
    chain.at(next)->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}
