/*
 * Shows a chat as a scrolling list and lays one reusable, selectable label over the message under
 * the pointer. The label is tied to a message by sequence number, not by row, and is placed again
 * after scrolling, layout and removals; the delegate is told the same number so that it leaves
 * that text out. Whether the list sticks to its end is kept in one flag, which scrolling updates
 * and which takes effect when the scroll range changes. The view also supplies the delegate's row
 * width, which has to be set before rows are laid out.
 */
#include "widgets/chat/chat_message_view.h"

#include "widgets/chat/chat_bubble_delegate.h"
#include "widgets/chat/chat_text.h"
#include "models/session/chat_message_list_model.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

ChatMessageView::ChatMessageView(ChatMessageListModel *model, QWidget *parent)
    : QListView(parent), _model(model), _delegate(new ChatBubbleDelegate(this))
{
    // Set before the model is attached, so that the first size requests already find a width.
    // resizeEvent() replaces it once the real width is known.
    _delegate->setRowWidth(viewport()->width());
    setItemDelegate(_delegate);
    setModel(model);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setLayoutMode(QListView::SinglePass);
    setFrameShape(QFrame::NoFrame);
    // Reachable with Tab to scroll by keys; a click on a message leaves the keyboard with
    // the chat's input.
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent() ignores
    // those, so no text would become selectable.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    verticalScrollBar()->setSingleStep(20);

    // Keeps to the newest message while the user stays at the bottom: the range grows only once
    // the new rows are laid out, which is a turn after they came.
    QScrollBar *bar = verticalScrollBar();
    // Four pixels of tolerance: with a maximum of 1000, 996 still counts as the bottom and 995
    // does not. Growth of the range alone leaves the value as it was, so the flag still tells
    // where the user stood before the new rows.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { _followBottom = value >= bar->maximum() - 4; });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (_followBottom)
            bar->setValue(max);
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // Another chat opens at its newest message.
        _followBottom = true;
        // Sizes are stored by sequence number, and the new chat's numbers may match those of the
        // old one.
        _delegate->clearCache();
        dropLive();
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { placeLive(); });
}

QStyleOptionViewItem ChatMessageView::rowOption(int row) const
{
    QStyleOptionViewItem option;
    // Fills in the view's font, which must be the one used in painting: the delegate drops its
    // whole cache when it meets another font.
    initViewItemOption(&option);
    option.rect = visualRect(_model->index(row));
    return option;
}

QRect ChatMessageView::bubbleRect(int row) const
{
    if (row < 0 || row >= _model->rowCount())
        return {};
    return _delegate->bubbleRect(rowOption(row), _model->index(row));
}

void ChatMessageView::makeLive(int row)
{
    if (row < 0 || row >= _model->rowCount())
        return;
    const quint64 seq = _model->message(row).seq;
    // Moving within the same bubble ends here; setting the text again would lose the user's
    // selection.
    if (_live && _liveSeq == seq && _live->isVisible())
        return;
    const quint64 before = _liveSeq;
    if (!_live) {
        // A child of the viewport, so the delegate's rectangles serve as its geometry unchanged.
        // It is created at first use and then reused for each message.
        _live = new QLabel(viewport());
        _live->setObjectName(QStringLiteral("chatLiveText"));
        _live->setTextFormat(Qt::PlainText);
        _live->setWordWrap(true);
        _live->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        _live->setContextMenuPolicy(Qt::DefaultContextMenu);
        _live->setAttribute(Qt::WA_TranslucentBackground);
        _live->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: white; }"));
        // Sends the label's context menu and copy key through eventFilter() first.
        _live->installEventFilter(this);
    }
    _liveSeq = seq;
    _live->setFont(font());
    _live->setAlignment((_model->mine(row) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    _live->setText(chatDisplayText(_model->message(row).text));
    _delegate->setLiveSeq(seq);
    // Placed before it is shown, so that it does not appear over the previous message.
    placeLive();
    _live->show();
    // Both rows need painting: the old one gets its text back, the new one loses it to the label.
    if (const int old = _model->rowOfSeq(before); old >= 0)
        update(_model->index(old));
    update(_model->index(row));
}

void ChatMessageView::placeLive()
{
    if (!_live)
        return;
    // Rows shift when others are inserted or removed, so the row is looked up anew each time. If
    // the message is gone, the label is hidden.
    const int row = _model->rowOfSeq(_liveSeq);
    if (row < 0) {
        dropLive();
        return;
    }
    const QRect r = _delegate->textRect(rowOption(row), _model->index(row));
    // A pixel to spare so that the label breaks its lines where the painting did.
    _live->setGeometry(r.adjusted(0, 0, 1, 1));
}

void ChatMessageView::dropLive()
{
    // Hides the label but keeps it for the next makeLive(). The view and the delegate each hold
    // the number and must be reset together, or the delegate would go on leaving out a text that
    // nothing shows.
    _liveSeq = 0;
    _delegate->setLiveSeq(0);
    if (_live)
        _live->hide();
}

void ChatMessageView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    // A held button means a drag, during which the label must not jump to another message.
    if (event->buttons() != Qt::NoButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // Only the text's own rectangle counts, not the bubble's padding or the time. Leaving it does
    // not hide the label; it stays until another message takes it or its own disappears.
    if (_delegate->textRect(rowOption(index.row()), index).contains(event->position().toPoint()))
        makeLive(index.row());
}

void ChatMessageView::keyPressEvent(QKeyEvent *event)
{
    // The keys scroll the list itself: the rows are not chosen one by one.
    QScrollBar *bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Up:
        // One step of 20 pixels is more than the tolerance of 4, so a single press at the bottom
        // of a long chat ends the following: from 1000 to 980, below 996.
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        // Reaching the end this way also turns following on again, through the bar's valueChanged.
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    default:
        QListView::keyPressEvent(event);
        return;
    }
    // Handled keys stop here and do not travel on to the parent widget.
    event->accept();
}

void ChatMessageView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Bubbles take at most 70 % of the width: another width is another layout.
    if (viewport()->width() != _laidOutWidth) {
        _laidOutWidth = viewport()->width();
        _delegate->setRowWidth(_laidOutWidth);
        // The delegate sees the new width at its next measurement and empties its cache then.
        // Delaying the layout lets several quick resizes share one pass.
        scheduleDelayedItemsLayout();
    }
}

void ChatMessageView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // Must follow the base call, so that the row's rectangle already reflects the new scroll
    // position.
    placeLive();
}

void ChatMessageView::updateGeometries()
{
    QListView::updateGeometries();
    // The base class may set the step from the size of the items, so it is put back to 20 here.
    verticalScrollBar()->setSingleStep(20);
    placeLive();
}

void ChatMessageView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    // What this side writes is always brought into view.
    for (int row = start; row <= end; ++row)
        if (_model->mine(row)) {
            // Only the flag is set; the scrolling follows when the layout enlarges the range. One
            // own message among the new rows is enough, while rows from the partner alone leave a
            // reader's place untouched.
            _followBottom = true;
            break;
        }
}

// The cached measurements stay valid here, because the date line is not part of them: sizeHint()
// adds it on each call. Only the layout has to ask for the heights again.
void ChatMessageView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A row that now opens its day is taller by its date line.
    if (roles.contains(ChatMessageListModel::DayBreakRole))
        scheduleDelayedItemsLayout();
}

bool ChatMessageView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _live) {
        if (event->type() == QEvent::ContextMenu) {
            // Shown without a nested loop; deleted when it closes.
            auto *menu = new QMenu(_live);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction *copy = menu->addAction(copyLabel);
            // The text is taken when the menu opens, because the label may have moved to another
            // message by the time the entry is chosen. Without a selection the whole message is
            // copied.
            const QString text = chatCopyText(_live->hasSelectedText() ? _live->selectedText() : _live->text());
            connect(copy, &QAction::triggered, _live, [text] { QApplication::clipboard()->setText(text); });
            menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            // Returning true keeps the label from opening its own context menu as well.
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            // Handled here instead of by the label, so that the selection passes through
            // chatCopyText() just as it does from the menu.
            QApplication::clipboard()->setText(chatCopyText(_live->selectedText()));
            return true;
        }
    }
    return QListView::eventFilter(watched, event);
}
