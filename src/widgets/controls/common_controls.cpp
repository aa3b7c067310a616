/*
 * Builds small shared widgets and hands them out through free functions, keeping their classes
 * private here. Most of them follow observables: a change signal leads to a refresh that reads the
 * current value and shows, hides or repaints the widget, and the same refresh runs once at
 * construction. Observables and the window context are held through QPointer where they are used
 * later, since they may be destroyed before the widget. The blocking widgets share one flag, which
 * the outer one sets or clears on pointer enter and leave and the inner one turns into swallowed
 * input. Slow work runs in a detached coroutine that fills a placeholder.
 */
#include "widgets/controls/common_controls.h"

#include "bridge_error.h"
#include "foundation/my_theme.h"
#include "foundation/observable.h"
#include "foundation/platform_image.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/controls/circular_progress_indicator.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/controls/msgbox_content.h"
#include "foundation/window_context.h"
#include "base/consts.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Small line icons drawn in one colour.
enum class Glyph { info, close, chat };

// The shapes are laid out on a 24 by 24 grid and scaled to the requested size. The pixmap holds
// device pixels: size 20 at a ratio of 2 gives 40 by 40 pixels, still drawn and measured as 20.
// The ratio must be set before the painter is opened for its coordinates to be logical ones.
QPixmap glyph(Glyph kind, const QColor &color, int size, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    switch (kind) {
    case Glyph::info:
        p.setPen(QPen(color, 2));
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(11, 7, 2, 2));
        p.drawRoundedRect(QRectF(11, 10.5, 2, 6.5), 1, 1);
        break;
    case Glyph::close:
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::chat: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
        bubble.moveTo(7, 17);
        bubble.lineTo(7, 21);
        bubble.lineTo(11, 17);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // simplified() joins the bubble and its tail into one outline before filling.
        p.drawPath(bubble.simplified());
        break;
    }
    }
    return pixmap;
}

QLabel *iconLabel(const QPixmap &pixmap, const QString &name)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setPixmap(pixmap);
    // The label is fixed to the logical size; the raw pixmap size would be twice as large at a
    // ratio of 2.
    label->setFixedSize(pixmap.deviceIndependentSize().toSize());
    return label;
}

// Shows the translated error in a coloured strip while there is an error and nothing is loading.
// Both observables may be null: no error source keeps it hidden, no loading source counts as not
// loading.
class ErrorBanner : public QWidget {
public:
    ErrorBanner(WindowContext &context, std::function<void()> close, ObservableString *error, ObservableBool *loading, QWidget *parent)
        : QWidget(parent), _context(&context), _error(error), _loading(loading), _text(new QLabel)
    {
        setObjectName(QStringLiteral("errorBanner"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(iconLabel(glyph(Glyph::info, QColor::fromRgba(0xFFF95151), 20, devicePixelRatioF()), QStringLiteral("errorBannerIcon")));
        _text->setObjectName(QStringLiteral("errorBannerText"));
        _text->setTextFormat(Qt::PlainText);
        _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _text->setWordWrap(true);
        row->addWidget(_text, 1);
        auto *closer = new QLabel;
        closer->setObjectName(QStringLiteral("errorBannerClose"));
        closer->setCursor(Qt::PointingHandCursor);
        // The closer is a plain label without a click signal, so the banner watches its mouse
        // events through eventFilter().
        closer->installEventFilter(this);
        _close = std::move(close);
        _closer = closer;
        row->addWidget(closer);
        row->addStretch(1);
        if (_error)
            connect(_error, &ObservableString::changed, this, [this] { refresh(); });
        if (_loading)
            connect(_loading, &ObservableBool::changed, this, [this] { refresh(); });
        connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] { refresh(); });
        refresh();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _closer && event->type() == QEvent::MouseButtonRelease && _close)
            _close();
        // The release is only observed; returning false lets the label handle it as usual.
        return false;
    }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), MyTheme::color().errorBannerBackground); }

private:
    void refresh()
    {
        const QString error = _error ? _error->value() : QString();
        // Loading hides an old error without clearing it, so the banner returns by itself when
        // loading ends and the error is still set.
        const bool shown = !(_loading && _loading->value()) && !error.isEmpty();
        setVisible(shown);
        if (!shown || !_context)
            return;
        const QString text = translate(*_context, error);
        _text->setText(text);
        _text->setToolTip(text);
        // The cross is a finished picture, so it has to be redrawn in the text colour of the new
        // theme. This also gives the label its first pixmap, as the constructor sets none.
        _closer->setPixmap(glyph(Glyph::close, MyTheme::current().text, 18, devicePixelRatioF()));
        update();
    }

    QPointer<WindowContext> _context;
    QPointer<ObservableString> _error;
    QPointer<ObservableBool> _loading;
    QLabel *_text;
    QLabel *_closer = nullptr;
    std::function<void()> _close;
};

// Absorbs pointer input over the child while shown.
class InputEater : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // An accepted mouse event is not passed on to the parent, so a blocked click stops at this
    // layer.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent *e) override { e->accept(); }
    void wheelEvent(QWheelEvent *e) override { e->accept(); }
};

// Lays an input-swallowing layer over the child while the flag is on and takes the keyboard focus
// from the child's widgets. The layer handles the pointer, the focus policies handle the keyboard;
// both are switched together in apply().
class PreventMouseKey : public QWidget {
public:
    PreventMouseKey(ObservableBool *block, QWidget *child, QWidget *parent)
        : QWidget(parent), _block(block), _child(child), _eater(new InputEater(this))
    {
        setObjectName(QStringLiteral("preventMouseKey"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        _eater->setObjectName(QStringLiteral("preventMouseKeyLayer"));
        _eater->setAttribute(Qt::WA_NoSystemBackground);
        if (block)
            connect(block, &ObservableBool::changed, this, [this](bool on) { apply(on); });
        apply(block && block->value());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The layer is not part of the layout, which holds only the child, so its size has to
        // follow by hand.
        _eater->setGeometry(rect());
    }

private:
    void apply(bool on)
    {
        _eater->setVisible(on);
        if (on) {
            // The child was added after the layer and would otherwise lie above it.
            _eater->raise();
            // No control of the child may take the keyboard focus meanwhile.
            if (_child->isAncestorOf(QApplication::focusWidget()) || _child->hasFocus())
                QApplication::focusWidget()->clearFocus();
            // Each widget's own policy is noted before it is replaced, so that unblocking restores
            // it exactly. Calls with true and false have to alternate: a second true in a row
            // would note NoFocus as the policy to restore.
            _savedPolicies.clear();
            QList<QWidget *> widgets = _child->findChildren<QWidget *>();
            // findChildren() leaves out the widget it is called on, so the child itself is added.
            widgets.prepend(_child);
            for (QWidget *w : widgets) {
                _savedPolicies.append({QPointer<QWidget>(w), w->focusPolicy()});
                w->setFocusPolicy(Qt::NoFocus);
            }
        } else {
            for (const auto &[w, policy] : _savedPolicies)
                if (w)
                    w->setFocusPolicy(policy);
            _savedPolicies.clear();
        }
    }

    QPointer<ObservableBool> _block;
    QWidget *_child;
    InputEater *_eater;
    QList<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> _savedPolicies;
};

// Checks for a block when the pointer enters and lifts it when the pointer leaves. The flag is the
// only link to the inner input blocker, which listens to the same observable; the optional mask
// darkens the area meanwhile.
class RemoteBlock : public QWidget {
public:
    RemoteBlock(WindowContext &context, ObservableBool *block, QWidget *child, bool mask, BlockPredicate use, QWidget *parent)
        : QWidget(parent), _context(&context), _block(block), _use(std::move(use)), _mask(mask ? new QWidget(this) : nullptr)
    {
        setObjectName(QStringLiteral("remoteBlock"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(preventMouseKeyBuilder(block, child));
        if (_mask) {
            _mask->setObjectName(QStringLiteral("remoteBlockMask"));
            // The mask lies on top but lets the mouse through, so the blocking stays with the
            // layer below it.
            _mask->setAttribute(Qt::WA_TransparentForMouseEvents);
            _mask->setAutoFillBackground(true);
            QPalette p = _mask->palette();
            p.setColor(QPalette::Window, QColor::fromRgba(0x80000000));
            _mask->setPalette(p);
            _mask->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 128);"));
        }
        if (block)
            connect(block, &ObservableBool::changed, this, [this](bool on) { showMask(on); });
        showMask(block && block->value());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (_mask)
            _mask->setGeometry(rect());
    }
    void enterEvent(QEnterEvent *) override
    {
        if (_context && _block)
            runDetached(shouldBeBlocked(*_context, _block, _use));
    }
    void leaveEvent(QEvent *) override
    {
        // Leaving clears the flag without asking the predicate, so the next entry starts
        // unblocked.
        if (_block)
            _block->setValue(false);
    }

private:
    void showMask(bool on)
    {
        if (!_mask)
            return;
        _mask->setVisible(on);
        // The mask was created before the child was added, so it has to be brought to the front.
        if (on)
            _mask->raise();
    }

    QPointer<WindowContext> _context;
    QPointer<ObservableBool> _block;
    BlockPredicate _use;
    QWidget *_mask;
};

} // namespace

// 99 is shown as it is, 100 and more as 99+, which limits the text to three characters for counts
// from zero up.
QString unreadBadgeText(int count)
{
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

namespace {

// A red circle with a count that hides itself below 1. A null or destroyed counter reads as 0 and
// so hides the badge too.
class UnreadBadge : public QWidget {
public:
    UnreadBadge(ObservableInt *count, int size, int fontSize, QWidget *parent) : QWidget(parent), _count(count), _fontSize(fontSize)
    {
        setObjectName(QStringLiteral("unreadMessageCount"));
        setFixedSize(size, size);
        // Clicks on the badge go to whatever lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (count)
            connect(count, &ObservableInt::changed, this, [this] { refresh(); });
        refresh();
    }
    int shownCount() const { return _count ? _count->value() : 0; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFFF44336));
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        // The text stays inside the circle: a longer count is drawn smaller.
        const QString text = unreadBadgeText(shownCount());
        QFont font = MyTheme::font(_fontSize);
        const qreal room = width() * 0.75;
        // The text may take three quarters of the width, 9 of 12 pixels. Each pass lowers the size
        // by half a step and rounds down, so the font loses one pixel every second pass. It stops
        // once the text fits, or at 5 pixels at the smallest.
        for (qreal px = QFontInfo(font).pixelSize(); px > 5 && QFontMetricsF(font).horizontalAdvance(text) > room; px -= 0.5)
            font.setPixelSize(int(px));
        p.setFont(font);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
    }

private:
    void refresh()
    {
        setVisible(shownCount() >= 1);
        // The tooltip gives the exact number, which the badge itself cuts off above 99.
        setToolTip(QString::number(shownCount()));
        update();
    }

    QPointer<ObservableInt> _count;
    int _fontSize;
};

// Fills the holder with a spinner, then with the warning, an error text or nothing. The guarded
// pointers are taken by value, since the coroutine keeps running after its caller has returned and
// has to notice when either object is gone.
Task<void> fillPresetPasswordWarning(QPointer<QWidget> holder, QPointer<WindowContext> window)
{
    auto *layout = holder->layout();
    auto *spinner = new CircularProgressIndicator(holder, 24);
    layout->addWidget(spinner);
    try {
        // Both objects may be destroyed during this wait, hence the test of the window right after
        // it and of the holder in the handler.
        const bool preset = co_await whileAlive(holder, window->coreBridge().binding().isPresetPassword());
        if (!window)
            co_return;
        delete spinner;
        if (!preset)
            co_return;
        const QString removeWarning = window->coreBridge().binding().mainGetBuildinOption(QStringLiteral("remove-preset-password-warning"));
        // The warning needs both a preset password and this option set to exactly N; an empty or
        // any other value leaves the holder without it.
        if (removeWarning != QLatin1String("N"))
            co_return;
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("presetPasswordWarning"));
        box->setAutoFillBackground(true);
        QPalette p = box->palette();
        p.setColor(QPalette::Window, QColor::fromRgba(0xFFFFEB3B));
        box->setPalette(p);
        // The id selector keeps the yellow on the box itself, while the labels inside only get the
        // red text.
        box->setStyleSheet(QStringLiteral("#presetPasswordWarning { background-color: #FFEB3B; } QLabel { color: #F44336; }"));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(12, 10, 12, 10);
        auto *title = new QLabel(translate(*window, QStringLiteral("Security Alert")));
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignCenter);
        title->setFont(MyTheme::font(14, QFont::Bold));
        column->addWidget(title);
        auto *text = new QLabel(translate(*window, QStringLiteral("preset_password_warning")));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        column->addWidget(text);
        layout->addWidget(box);
    } catch (...) {
        // The holder owns the spinner and the layout, so neither may be touched once it is gone.
        if (!holder)
            co_return;
        delete spinner;
        auto *error = new QLabel(QStringLiteral("Error: ") + describeException(std::current_exception()));
        error->setObjectName(QStringLiteral("presetPasswordError"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        layout->addWidget(error);
    }
}

class PoweredLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            openExternalLink(QString::fromLatin1(kAppWebsite));
    }
};

} // namespace

QWidget *buildErrorBanner(WindowContext &context, std::function<void()> close, ObservableString *error, ObservableBool *loading, QWidget *parent)
{
    return new ErrorBanner(context, std::move(close), error, loading, parent);
}

// Stacks a heading, a retry button and the raw error text, centred between two stretches. The
// heading names the kind of failure and follows both observables; either of them may be null.
QWidget *netWorkErrorWidget(WindowContext &context, ObservableString *lastNetworkError, std::function<void()> retry, QWidget *parent,
                            ObservableBool *networkFault)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("netWorkErrorWidget"));
    auto *column = new QVBoxLayout(box);
    column->setSpacing(12);
    column->addStretch(1);
    auto *tip = new QLabel;
    tip->setObjectName(QStringLiteral("netWorkErrorTip"));
    tip->setTextFormat(Qt::PlainText);
    tip->setWordWrap(true);
    tip->setAlignment(Qt::AlignCenter);
    column->addWidget(tip);
    column->addWidget(dialogButton(context, QStringLiteral("Retry"), std::move(retry)), 0, Qt::AlignHCenter);
    auto *error = new QLabel;
    error->setObjectName(QStringLiteral("netWorkErrorText"));
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setAlignment(Qt::AlignCenter);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error->setStyleSheet(QStringLiteral("color: #F44336;"));
    QPointer<ObservableBool> fault(networkFault);
    QPointer<WindowContext> window(&context);
    auto heading = [window, tip, fault] {
        if (!window)
            return;
        // Only a fault flag that exists and is false selects the server text. Without a flag the
        // failure counts as one of the network.
        tip->setText(translate(*window, !fault || fault->value() ? QStringLiteral("network_error_tip") : QStringLiteral("server_error_tip")));
    };
    heading();
    if (lastNetworkError) {
        error->setText(lastNetworkError->value());
        // The heading is refreshed with the text as well, so both belong to the same failure. The
        // labels are the receivers, so Qt drops these connections when they are destroyed.
        QObject::connect(lastNetworkError, &ObservableString::changed, error, [error, heading](const QString &text) {
            heading();
            error->setText(text);
        });
    }
    if (networkFault)
        QObject::connect(networkFault, &ObservableBool::changed, tip, heading);
    column->addWidget(error);
    column->addStretch(1);
    return box;
}

QWidget *preventMouseKeyBuilder(ObservableBool *block, QWidget *child, QWidget *parent)
{
    return new PreventMouseKey(block, child, parent);
}

QWidget *buildRemoteBlock(WindowContext &context, ObservableBool *block, QWidget *child, bool mask, BlockPredicate use, QWidget *parent)
{
    return new RemoteBlock(context, block, child, mask, std::move(use), parent);
}

QWidget *unreadMessageCountBuilder(ObservableInt *count, int size, int fontSize, QWidget *parent)
{
    return new UnreadBadge(count, size, fontSize, parent);
}

// Places the icon and the badge by hand in a square of 30. The icon of 24 sits at (0, 6), the
// badge of 12 at (18, 0), so they overlap by 6 pixels each way at the icon's top right corner.
// Without an icon a chat bubble is drawn.
QWidget *unreadTopRightBuilder(ObservableInt *count, std::optional<QIcon> icon, QWidget *parent)
{
    constexpr int kIcon = 24;
    auto *stack = new QWidget(parent);
    stack->setObjectName(QStringLiteral("unreadTopRight"));
    stack->setFixedSize(kIcon + 6, kIcon + 6);
    const QPixmap pixmap = icon ? icon->pixmap(QSize(kIcon, kIcon), stack->devicePixelRatioF())
                                : glyph(Glyph::chat, MyTheme::current().text, kIcon, stack->devicePixelRatioF());
    auto *image = iconLabel(pixmap, QStringLiteral("unreadTopRightIcon"));
    image->setParent(stack);
    image->move(0, 6);
    QWidget *badge = unreadMessageCountBuilder(count, 12, 8, stack);
    badge->move(stack->width() - badge->width(), 0);
    badge->raise();
    return stack;
}

QWidget *getRadio(QWidget *title, const QVariant &value, const QVariant &groupValue, std::function<void(const QVariant &)> onChanged,
                  std::optional<bool> dense, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("radioRow"));
    auto *layout = new QHBoxLayout(row);
    const int vertical = dense.value_or(false) ? 0 : 4;
    layout->setContentsMargins(4, vertical, 4, vertical);
    if (title)
        layout->addWidget(title, 1);
    auto *radio = new QRadioButton;
    radio->setObjectName(QStringLiteral("radio"));
    // Checked before the signal is connected, so the initial choice is not reported as a change.
    radio->setChecked(value == groupValue);
    layout->addWidget(radio, 0, Qt::AlignRight);
    // toggled is also sent when a radio is switched off; only switching on is reported. Qt's
    // automatic exclusion works among children of one parent, and each radio here has a row of its
    // own, so checking one does not clear those of other rows.
    QObject::connect(radio, &QRadioButton::toggled, radio, [value, onChanged = std::move(onChanged)](bool checked) {
        if (checked && onChanged)
            onChanged(value);
    });
    return row;
}

void updateTextAndPreserveSelection(QLineEdit *controller, const QString &text)
{
    // Has to be read first, as setText() drops the selection.
    const bool selected = controller->hasSelectedText() && controller->selectionStart() >= 0 && controller->selectionLength() > 0;
    controller->setText(text);
    controller->deselect();
    // The whole new text is selected, not the old range: with b selected in abc, setting hello
    // selects all five letters.
    if (selected)
        controller->setSelection(0, int(text.size()));
}

QWidget *buildPresetPasswordWarning(WindowContext &context, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("presetPasswordHolder"));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The empty holder is returned at once and can be placed in a layout; its content arrives
    // later.
    runDetached(fillPresetPasswordWarning(QPointer<QWidget>(holder), QPointer<WindowContext>(&context)));
    return holder;
}

QWidget *loadLogo(QWidget *parent)
{
    registerCommonAssets();
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("logo"));
    const QPixmap pixmap = logoPixmap(300, label->devicePixelRatioF());
    // A missing picture gives a hidden label, so callers get a widget either way.
    if (pixmap.isNull()) {
        label->hide();
        return label;
    }
    label->setPixmap(pixmap);
    return label;
}

// Takes a width in logical pixels and looks for a picture of exactly the matching device width.
// 300 at a ratio of 1 or 2 finds the 300 or 600 picture; at 1.5 it needs 450, which is not in the
// table and is scaled.
QPixmap logoPixmap(int width, qreal devicePixelRatio)
{
    registerCommonAssets();
    // Shipped at the sizes it is shown: scaling the large picture smoothly on every start
    // was a visible part of the start-up time.
    struct Variant {
        int pixels;
        const char *path;
    };
    static constexpr Variant kVariants[] = {
        {140, ":/assets/logo_140.png"},
        {280, ":/assets/logo_140@2x.png"},
        {300, ":/assets/logo_300.png"},
        {600, ":/assets/logo.png"},
    };
    const int pixels = qRound(width * devicePixelRatio);
    QPixmap pixmap;
    for (const Variant &variant : kVariants) {
        if (variant.pixels == pixels) {
            pixmap = QPixmap::fromImage(readOwnPng(QString::fromLatin1(variant.path)));
            break;
        }
    }
    // This also covers a listed picture that could not be read. If the largest one fails as well,
    // the result is a null pixmap, which callers have to check.
    if (pixmap.isNull()) {
        // Another scale: from the largest picture.
        const QImage large = readOwnPng(QStringLiteral(":/assets/logo.png"));
        if (large.isNull())
            return {};
        pixmap = QPixmap::fromImage(large.scaledToWidth(pixels, Qt::SmoothTransformation));
    }
    // Makes the picture appear at the requested width: 450 pixels at 1.5 are drawn 300 wide.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QWidget *loadPowered(WindowContext &context, QWidget *parent)
{
    auto *label = new PoweredLabel(translate(context, QStringLiteral("powered_by_me")), parent);
    label->setObjectName(QStringLiteral("powered"));
    label->setTextFormat(Qt::PlainText);
    QFont font = MyTheme::font(12);
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    // The label's text no longer dictates its width, so a narrow column can shrink it down to one
    // pixel instead of being held open by a long translation.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
    const auto apply = [label] {
        QColor faded = MyTheme::current().text;
        // Halves the theme colour's own opacity rather than setting a fixed one, so an already
        // translucent colour fades further.
        faded.setAlphaF(faded.alphaF() * 0.5);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::css(faded)));
    };
    apply();
    // The style holds a fixed colour, so it is built again for each theme; the label as receiver
    // ends the connection with its life.
    QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, label, apply);
    return label;
}

void onCopyFingerprint(WindowContext &context, const QString &fingerprint)
{
    // With nothing to copy the clipboard keeps its content and only a message appears.
    if (fingerprint.isEmpty()) {
        showToast(context, translate(context, QStringLiteral("no fingerprints")));
        return;
    }
    QGuiApplication::clipboard()->setText(fingerprint);
    showToast(context, fingerprint + u'\n' + translate(context, QStringLiteral("Copied")));
}
