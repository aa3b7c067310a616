#include "widgets/dialogs/overlay_dialog_entry.h"
#include "foundation/blockable_overlay_state.h"

#include "base/debug_log.h"
#include "foundation/my_theme.h"

#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kMargin = 24; // space kept between a dialog and the overlay's edges
}

OverlayDialogEntry::OverlayDialogEntry(QWidget *overlay, std::function<void()> onMaskClick)
    // The window's own focus, which it keeps while another window (a menu closing, or the
    // window manager for a moment) holds the keyboard.
    : QWidget(overlay), _overlay(overlay), _previousFocus(overlay->window()->focusWidget()), _onMaskClick(std::move(onMaskClick))
{
    setObjectName(QStringLiteral("overlayDialogEntry"));
    markOverlayEntry(this);
    setAttribute(Qt::WA_NoSystemBackground);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    overlay->installEventFilter(this);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, qOverload<>(&QWidget::update));
    fitToOverlay();
    raise();
    show();
}

OverlayDialogEntry::~OverlayDialogEntry()
{
    if (_overlay)
        _overlay->removeEventFilter(this);
}

void OverlayDialogEntry::setDialog(QObject *object)
{
    auto *dialog = qobject_cast<QWidget *>(object);
    if (!dialog) {
        // Nothing this layer can hold: neither it nor its mask stays.
        object->deleteLater();
        remove();
        return;
    }
    _dialog = dialog;
    static_cast<QGridLayout *>(layout())->addWidget(dialog, 0, 0, Qt::AlignCenter);
    fitToOverlay();
    dialog->show();
}

void OverlayDialogEntry::remove()
{
    if (!_overlay && !parent())
        return;
    const bool hadFocus = isAncestorOf(window()->focusWidget());
    hide();
    // From here on clicks and keys reach what lies under the mask again.
    if (_dialog)
        debugPrint(QStringLiteral("dialog '%1' closed").arg(_dialog->objectName()));
    if (_overlay)
        _overlay->removeEventFilter(this);
    _overlay = nullptr;
    if (hadFocus && _previousFocus && _previousFocus->isVisible())
        _previousFocus->setFocus(Qt::OtherFocusReason);
    deleteLater();
}

void OverlayDialogEntry::fitToOverlay()
{
    if (!_overlay)
        return;
    setGeometry(_overlay->rect());
    if (_dialog)
        _dialog->setMaximumSize(std::max(0, width() - 2 * kMargin), std::max(0, height() - 2 * kMargin));
}

bool OverlayDialogEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _overlay && event->type() == QEvent::Resize)
        fitToOverlay();
    return QWidget::eventFilter(watched, event);
}

void OverlayDialogEntry::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), MyTheme::current().dialogMask);
}

void OverlayDialogEntry::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayDialogEntry::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A release inside the dialog (on a label, say) reaches us too: only the mask counts.
    const bool inside = _dialog && _dialog->geometry().contains(event->position().toPoint());
    if (!inside && _onMaskClick)
        _onMaskClick();
}

void OverlayDialogEntry::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayDialogEntry::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void OverlayDialogEntry::dialogChanged()
{
    if (_dialog)
        _dialog->update();
}

WindowServices::DialogLayerMaker overlayDialogLayers()
{
    return [](QObject *overlay, std::function<void()> onMaskClick) -> DialogLayer * {
        auto *view = qobject_cast<QWidget *>(overlay);
        return view ? new OverlayDialogEntry(view, std::move(onMaskClick)) : nullptr;
    };
}
