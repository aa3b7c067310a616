#include "widgets/dialogs/overlay_dialog_entry.h"
#include "foundation/blockable_overlay_state.h"

#include "base/debug_log.h"
#include "foundation/my_theme.h"
#include "widgets/window/column_placement.h"
#include "widgets/window/host_window_x11.h"
#include "widgets/window/screen_edge.h"

#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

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
    // The window's moves and the columns of the program's other windows move the question with
    // them (clear of a column standing over the window).
    _window = overlay->window();
    if (_window && _window != overlay)
        _window->installEventFilter(this);
    connect(&ReservedColumns::instance(), &ReservedColumns::changed, this, &OverlayDialogEntry::fitToOverlay, Qt::QueuedConnection);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, qOverload<>(&QWidget::update));
    fitToOverlay();
    raise();
    show();
}

OverlayDialogEntry::~OverlayDialogEntry()
{
    if (_overlay)
        _overlay->removeEventFilter(this);
    if (_window)
        _window->removeEventFilter(this);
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
    dialog->installEventFilter(this);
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
    if (_window)
        _window->removeEventFilter(this);
    _overlay = nullptr;
    tellQuestions(window());
    if (hadFocus && _previousFocus && _previousFocus->isVisible())
        _previousFocus->setFocus(Qt::OtherFocusReason);
    deleteLater();
}

void OverlayDialogEntry::fitToOverlay()
{
    if (!_overlay)
        return;
    setGeometry(_overlay->rect());
    if (!_dialog)
        return;
    _dialog->setMaximumSize(std::max(0, width() - 2 * kMargin), std::max(0, height() - 2 * kMargin));
    // In the middle of the window, or where no column of another window covers it.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const QRect room = QRect(origin, size()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // What the dialog asks for, within what it allows (a dialog without a layout asks nothing).
    const QSize hint = _dialog->sizeHint().isValid() ? _dialog->sizeHint() : _dialog->size();
    const QSize wanted = hint.expandedTo(_dialog->minimumSize()).boundedTo(_dialog->maximumSize());
    const QScreen *screen = window()->screen();
    const QRect place = room.isValid() && screen ? questionPlace(room, wanted, ReservedColumns::instance().columnsOn(screen, window())) : room;
    const QRect cell = place.isValid() ? place.translated(-origin) : rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    layout()->setContentsMargins(std::max(0, cell.left()), std::max(0, cell.top()), std::max(0, width() - 1 - cell.right()),
                                 std::max(0, height() - 1 - cell.bottom()));
}

void OverlayDialogEntry::tellQuestions(QWidget *window)
{
    // The questions shown in the window, for the X server's clients that watch where the
    // program's windows stand (the placement checks of the tests): told on the next turn, once
    // the change has ended (a window that closes hides its questions while it goes).
    if (!window)
        return;
    QTimer::singleShot(0, window, [window] { tellQuestionsNow(window); });
}

void OverlayDialogEntry::tellQuestionsNow(QWidget *window)
{
    QList<QRect> questions;
    for (const OverlayDialogEntry *entry : window->findChildren<OverlayDialogEntry *>())
        if (entry->_overlay && entry->_dialog && entry->isVisible() && entry->_dialog->isVisible())
            questions << QRect(entry->_dialog->mapTo(window, QPoint(0, 0)), entry->_dialog->size());
    host_window_x11::tellShownQuestions(window, questions);
}

bool OverlayDialogEntry::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((watched == _overlay && type == QEvent::Resize) || (watched == _window && type == QEvent::Move) ||
        (watched == _dialog && type == QEvent::LayoutRequest))
        fitToOverlay();
    if (watched == _dialog && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide))
        tellQuestions(window());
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
