/*
 * Shows one chat as a scrolling column of bubbles with an input row below, and keeps it in step
 * with the chat model. A model change reaches refresh(), which either rebuilds the page for
 * another chat or queues one syncMessages() for the next turn. That call drops rows the chat no
 * longer holds and appends new ones in short slices, telling both apart by the rising seq of the
 * messages. _shown, _bubbles and _bubbleTexts run in parallel, oldest first, so they must grow,
 * shrink and be cleared together.
 */
#include "common/widgets/chat_page.h"

#include "common/language_switch.h"
#include "common/my_theme.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "desktop/widgets/cm_icons.h"
#include "models/model.h"
#include "common/native_model.h"
#include "models/server_model.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

namespace {

constexpr QRgb kAccent = 0xFF0071FF;
constexpr QRgb kBlueGrey = 0xFF607D8B;
// Counted in QChar units without a space between them.
constexpr int kSoftBreakRun = 24;
// The zero-width space: invisible, but a place where a label may wrap. It belongs to the display
// only and is taken out again wherever text leaves the page.
constexpr QChar kSoftBreak(0x200B);

// A rounded bubble with one sharp bottom corner (right for own messages, left otherwise).
class Bubble : public QWidget {
public:
    Bubble(bool mine, QWidget *parent) : QWidget(parent), _mine(mine) { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    // Walks the outline clockwise from the top left, each corner a curve with the rectangle's own
    // corner as its control point. An own bubble gets radius 8 at the bottom left and 2 at the
    // bottom right, a partner's the reverse.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const qreal big = 8, small = 2;
        const qreal bl = _mine ? big : small, br = _mine ? small : big;
        QPainterPath path;
        path.moveTo(r.left() + big, r.top());
        path.lineTo(r.right() - big, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + big);
        path.lineTo(r.right(), r.bottom() - br);
        path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
        path.lineTo(r.left() + bl, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
        path.lineTo(r.left(), r.top() + big);
        path.quadTo(r.left(), r.top(), r.left() + big, r.top());
        p.fillPath(path, QColor::fromRgba(_mine ? kAccent : kBlueGrey));
    }

private:
    bool _mine;
};

} // namespace

// Adds a soft break after each 24 characters in a row without a space, so that a long link or word
// can wrap inside its bubble. A word of 50 characters gets breaks after the 24th and the 48th; any
// space starts the count again.
QString chatDisplayText(const QString &text)
{
    QString out;
    // Room for the most breaks there can be, one per full run: 50 characters reserve 52.
    out.reserve(text.size() + text.size() / kSoftBreakRun);
    int run = 0;
    for (const QChar c : text) {
        out.append(c);
        if (c.isSpace()) {
            run = 0;
        } else if (++run >= kSoftBreakRun) {
            out.append(kSoftBreak);
            run = 0;
        }
    }
    return out;
}

// The way back from chatDisplayText(), for the clipboard and for shownTexts().
QString chatCopyText(const QString &shown)
{
    QString out = shown;
    out.remove(kSoftBreak);
    return out;
}

// The hour has no leading zero but the minute has: five past nine is "9:05".
QString chatTimeText(const QDateTime &time) { return QStringLiteral("%1:%2").arg(time.time().hour()).arg(time.time().minute(), 2, 10, QLatin1Char('0')); }

namespace {

// Keeps the input's hint in the theme's hint colour: the style sheet derives it from the
// text colour, the blue of large titles, which made it dark blue on the dark background.
class HintColour : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish || event->type() == QEvent::Show)
            if (auto *w = qobject_cast<QWidget *>(watched)) {
                const QColor hint = MyTheme::current().hint;
                // Setting the palette sends another PaletteChange through this filter; the
                // comparison ends that round, since the colour then matches.
                if (w->palette().color(QPalette::PlaceholderText) != hint) {
                    QPalette p = w->palette();
                    p.setColor(QPalette::PlaceholderText, hint);
                    w->setPalette(p);
                }
            }
        // Only looks on: the input must still get these events itself.
        return false;
    }
};

} // namespace

// Builds the message list and the input row, then connects the model. Without a model the page
// stays empty, with no hint text and no updates. The first rebuild() comes last, when the layouts,
// the input and the scroll bar connections it relies on exist.
ChatPage::ChatPage(ChatModel *chatModel, std::optional<ChatPageType> type, QWidget *parent) : QWidget(parent), _chatModel(chatModel), _type(type)
{
    setObjectName(QStringLiteral("chatPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("chatMessages"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling, text has to fit the width; word wrap and the soft breaks see to
    // that.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget(_scroll);
    _list->setObjectName(QStringLiteral("chatMessageList"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(8, 8, 8, 8);
    _listLayout->setSpacing(6);
    _scroll->setWidget(_list);
    column->addWidget(_scroll, 1);

    _inputRow = new QWidget(this);
    _inputRow->setObjectName(QStringLiteral("chatInputRow"));
    auto *row = new QHBoxLayout(_inputRow);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    _input = new QPlainTextEdit(_inputRow);
    _input->setObjectName(QStringLiteral("chatInput"));
    _input->setPlaceholderText(chatModel ? translate(chatModel->window(), QStringLiteral("Write a message")) : QString());
    _input->setTabChangesFocus(true);
    // The filter is a child of the input and goes with it.
    _input->installEventFilter(new HintColour(_input));
    // The page and the input follow the theme (the messages are rebuilt with it).
    auto applyTheme = [this] {
        const ThemeData &theme = MyTheme::current();
        setStyleSheet(QStringLiteral("#chatPage { background: %1; }").arg(theme.background.name()));
        _input->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border-radius: 10px; padding: 10px; font-size: 14px; border: 1px solid %3; }")
                                  .arg(theme.background.name(), theme.labelLarge.name(), theme.hover.name()));
    };
    applyTheme();
    // Bubbles and date lines take their colours when they are built, so a new theme needs new rows
    // as well as new style sheets.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this, applyTheme] {
        applyTheme();
        rebuild();
    });
    const int line = _input->fontMetrics().lineSpacing();
    auto fitHeight = [this, line] {
        // The document of a QPlainTextEdit gives its height in lines, not pixels. The input grows
        // from one line to five and scrolls beyond that: with a line spacing of 17, three lines
        // make 3 * 17 + 30 = 81 pixels.
        const int wanted = int(_input->document()->size().height());
        const int lines = qBound(1, wanted, 5);
        _input->setVerticalScrollBarPolicy(wanted > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        _input->setFixedHeight(lines * line + 30);
        // The button shows only while there is text. As this uses _send, fitHeight must not run
        // before the button is created.
        _send->setVisible(!_input->toPlainText().isEmpty());
    };
    _input->installEventFilter(this);
    row->addWidget(_input, 1);
    _send = new QToolButton(_inputRow);
    _send->setObjectName(QStringLiteral("chatSendButton"));
    _send->setIcon(cmIcon(QStringLiteral("send"), QColor::fromRgba(kAccent), 22));
    _send->setIconSize(QSize(22, 22));
    _send->setAutoRaise(true);
    _send->setStyleSheet(QStringLiteral("QToolButton { padding: 0 6px; border: none; }"));
    _send->setCursor(Qt::PointingHandCursor);
    row->addWidget(_send);
    connect(_send, &QToolButton::clicked, this, &ChatPage::sendInput);
    connect(_input, &QPlainTextEdit::textChanged, this, fitHeight);
    fitHeight();
    column->addWidget(_inputRow);

    if (chatModel) {
        chatModel->inputNode = _input;
        connect(chatModel, &ChatModel::changed, this, &ChatPage::refresh);
        // The server model's clients decide readOnly(), so a client that disconnects has to hide
        // the input row without any new message.
        if (FFI *w = chatModel->window().windowFfi())
            connect(w->serverModel(), &ServerModel::changed, this, &ChatPage::refresh);
    }
    // Keeps to the newest message while the user stays at the bottom: the list grows (and
    // its range with it) only once the new rows are laid out, which may be turns later.
    QScrollBar *bar = _scroll->verticalScrollBar();
    // Within 4 pixels of the end counts as the bottom. Scrolling further up stops the following,
    // and coming back resumes it.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { _followBottom = value >= bar->maximum() - 4; });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (_followBottom)
            bar->setValue(max);
    });
    rebuild();
}

// True only on a desktopCM page whose current client is listed as disconnected. With no model, no
// window FFI or no client of that connId, the input stays available.
bool ChatPage::readOnly() const
{
    if (!_chatModel || _type != ChatPageType::desktopCM)
        return false;
    FFI *w = _chatModel->window().windowFfi();
    if (!w)
        return false;
    for (const Client &c : w->serverModel()->clients)
        if (c.id == _chatModel->currentKey.connId)
            return c.disconnected;
    return false;
}

// The texts drawn so far, oldest first, without soft breaks. Messages still waiting for a later
// slice are missing.
QStringList ChatPage::shownTexts() const
{
    QStringList out;
    for (QLabel *l : _bubbleTexts)
        out << chatCopyText(l->text());
    return out;
}

void ChatPage::sendInput()
{
    if (!_chatModel)
        return;
    const QString text = _input->toPlainText();
    // The text was copied out above, so clearing the input afterwards does not touch the message
    // sent.
    _chatModel->send(ChatMessage{text, _chatModel->me, QDateTime::currentDateTime()});
    _input->clear();
}

// Serves two kinds of watched widgets: the input, for its keys and focus, and the text label of
// each bubble, for selecting and copying. Returning true keeps the event from the widget.
bool ChatPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _input && _chatModel) {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto *ke = static_cast<QKeyEvent *>(event);
            // The left Shift key (X11 keysym Shift_L) lets Enter make a new line.
            if (ke->key() == Qt::Key_Shift && ke->nativeVirtualKey() != 0xffe2)
                _chatModel->leftShiftHeld = event->type() == QEvent::KeyPress;
            // A key pressed without the Shift modifier shows that Shift is up, even if its release
            // never reached the input.
            if (event->type() == QEvent::KeyPress && !(ke->modifiers() & Qt::ShiftModifier))
                _chatModel->leftShiftHeld = false;
            // The model decides what the key does; its answer tells whether the input still gets
            // the key. The callback lets it empty the input.
            if (event->type() == QEvent::KeyPress)
                return _chatModel->handleInputKey(ke, _input->toPlainText(), [this] { _input->clear(); });
        } else if (event->type() == QEvent::FocusOut) {
            // After the focus leaves, the release of Shift goes elsewhere, so the flag would stay
            // set.
            _chatModel->leftShiftHeld = false;
        }
    }
    if (event->type() == QEvent::Enter) {
        if (auto *label = qobject_cast<QLabel *>(watched); label && !(label->textInteractionFlags() & Qt::TextSelectableByMouse))
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    if (event->type() == QEvent::ContextMenu) {
        if (auto *label = qobject_cast<QLabel *>(watched)) {
            // Shown without a nested loop; deleted when it closes.
            auto *menu = new QMenu(label);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction *copy = menu->addAction(_chatModel ? translate(_chatModel->window(), QStringLiteral("Copy")) : QStringLiteral("Copy"));
            // The selection if there is one, else the whole message. It is taken when the menu
            // opens, so the action does not depend on what is selected later.
            const QString text = chatCopyText(label->hasSelectedText() ? label->selectedText() : label->text());
            connect(copy, &QAction::triggered, label, [text] { QApplication::clipboard()->setText(text); });
            menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        // Copies in place of the label, whose own copy would put the soft breaks on the clipboard.
        if (auto *label = qobject_cast<QLabel *>(watched); label && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setText(chatCopyText(label->selectedText()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The same rule as in buildBubble(), applied again for the new width: 400 pixels allow 280,
    // and a page 100 wide still allows 80.
    for (QWidget *b : std::as_const(_bubbles))
        b->setMaximumWidth(qMax(80, int(width() * 0.7)));
}

// Builds the row for one message and appends its label and bubble to the parallel lists; the
// caller must append the matching entry to _shown. The returned holder spans the row, and the
// stretch beside the bubble pushes it right for own messages, left for others.
QWidget *ChatPage::buildBubble(const ChatMessage &m, bool mine)
{
    // Colours and sizes go through palettes and fonts: a style sheet per label is parsed
    // for every bubble and made bursts of messages slow.
    auto *holder = new QWidget(_list);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto *bubble = new Bubble(mine, holder);
    bubble->setObjectName(mine ? QStringLiteral("chatBubbleMine") : QStringLiteral("chatBubblePartner"));
    QPalette white = bubble->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    white.setColor(QPalette::Text, Qt::white);
    auto *col = new QVBoxLayout(bubble);
    col->setContentsMargins(10, 6, 10, 6);
    col->setSpacing(3);
    auto *text = new QLabel(bubble);
    text->setObjectName(QStringLiteral("chatBubbleText"));
    // Message text is shown as typed; the label's automatic mode could take it for markup.
    text->setTextFormat(Qt::PlainText);
    text->setText(chatDisplayText(m.text));
    text->setWordWrap(true);
    // Selectable once the pointer comes onto it (see eventFilter): a selectable label keeps
    // a whole text document, which a thousand bubbles cannot all afford.
    text->setContextMenuPolicy(Qt::DefaultContextMenu);
    text->installEventFilter(this);
    text->setPalette(white);
    text->setAlignment(mine ? Qt::AlignRight : Qt::AlignLeft);
    auto *time = new QLabel(chatTimeText(m.createdAt), bubble);
    time->setObjectName(QStringLiteral("chatBubbleTime"));
    time->setTextFormat(Qt::PlainText);
    time->setPalette(white);
    QFont small = time->font();
    small.setPointSize(8);
    time->setFont(small);
    time->setAlignment(mine ? Qt::AlignRight : Qt::AlignLeft);
    col->addWidget(text);
    col->addWidget(time);
    _bubbleTexts.append(text);
    _bubbles.append(bubble);
    // At most 70 % of the page's width.
    bubble->setMaximumWidth(qMax(80, int(width() * 0.7)));
    if (mine) {
        row->addStretch(1);
        row->addWidget(bubble);
    } else {
        row->addWidget(bubble);
        row->addStretch(1);
    }
    return holder;
}

// Needs a model, which its callers have checked by way of syncMessages().
QWidget *ChatPage::buildSeparator(const QDate &day)
{
    // In the language the program shows, not the system's.
    auto *sep = new QLabel(programLocale(_chatModel->window()).toString(day, QLocale::LongFormat), _list);
    sep->setObjectName(QStringLiteral("chatDateSeparator"));
    sep->setAlignment(Qt::AlignCenter);
    QPalette p = sep->palette();
    p.setColor(QPalette::WindowText, MyTheme::current().hint);
    sep->setPalette(p);
    QFont f = sep->font();
    f.setPixelSize(11);
    sep->setFont(f);
    return sep;
}

void ChatPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && _chatModel) {
        _input->setPlaceholderText(translate(_chatModel->window(), QStringLiteral("Write a message")));
        // The date lines are written in the program's language when built, so they have to be made
        // anew.
        rebuild();
    }
}

// Safe to call for every change: a burst of calls in one turn leads to a single syncMessages().
void ChatPage::refresh()
{
    if (!_chatModel)
        return;
    _inputRow->setVisible(!readOnly());
    // No key yet, or a different one, means that the rows on show belong to another chat and
    // cannot be updated in place.
    if (!_shownKey || !(*_shownKey == _chatModel->currentKey)) {
        // Another chat opens at its newest message.
        _followBottom = true;
        rebuild();
        return;
    }
    // Messages may come a thousand a second: they are drawn on the next turn, all that came
    // meanwhile together, in slices short enough to keep the window answering.
    if (_syncPending)
        return;
    _syncPending = true;
    QPointer<ChatPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the sync, because syncMessages() calls refresh() for messages left over,
        // and with the flag still set that call would return without queuing anything.
        self->_syncPending = false;
        self->syncMessages();
    });
}

// Throws all rows away and draws the current chat from the start. Only the first slice is drawn
// here; the rest follows through refresh().
void ChatPage::rebuild()
{
    if (!_chatModel)
        return;
    _inputRow->setVisible(!readOnly());
    while (QLayoutItem *item = _listLayout->takeAt(0)) {
        // Deleting a batch box deletes its rows too. The stretch has no widget, and deleting null
        // does nothing.
        delete item->widget();
        delete item;
    }
    // The widgets these lists point to are gone, so they are emptied before syncMessages() reads
    // them.
    _bubbleTexts.clear();
    _bubbles.clear();
    _shown.clear();
    // Stays the last item, so a short chat sits at the top.
    _listLayout->addStretch(1);
    // Set before the sync: a refresh() for leftover messages would otherwise see another chat and
    // rebuild again.
    _shownKey = _chatModel->currentKey;
    syncMessages();
}

// Brings the rows in line with the stored messages. If 5 to 9 are shown and the chat now holds 7
// to 11, rows 5 and 6 go, two messages count as fresh, and 10 and then 11 are appended. This
// relies on seq rising with each message.
void ChatPage::syncMessages()
{
    if (!_chatModel)
        return;
    const MessageBody *body = _chatModel->chat(_chatModel->currentKey);
    const QList<ChatMessage> none;
    // Stored newest first; shown oldest at the top.
    const QList<ChatMessage> &messages = body ? body->chatMessages : none;
    // What the chat dropped (its oldest, or all when it was emptied) leaves the view first.
    const quint64 oldestHeld = messages.isEmpty() ? std::numeric_limits<quint64>::max() : messages.last().seq;
    while (!_shown.isEmpty() && _shown.first().seq < oldestHeld)
        dropOldest();
    // An empty view uses 0, so a message needs a seq above 0 to be drawn.
    const quint64 newestShown = _shown.isEmpty() ? 0 : _shown.last().seq;
    qsizetype fresh = 0;
    while (fresh < messages.size() && messages[fresh].seq > newestShown)
        ++fresh;
    if (fresh == 0)
        return;
    // The new rows go into a box of their own that is shown once: showing each row in the
    // list would lay the whole list out again for every one of them.
    auto *box = new QWidget(_list);
    box->setObjectName(QStringLiteral("chatMessageBatch"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(_listLayout->spacing());
    QElapsedTimer slice;
    slice.start();
    // The fresh messages lie at the front, newest first, so counting down from the last of them
    // draws the oldest first.
    qsizetype i = fresh - 1;
    for (; i >= 0; --i) {
        appendMessage(messages[i], boxLayout);
        // Checked after the append, so each slice draws at least one message and the work moves on
        // even when a single row takes the whole time.
        if (slice.elapsed() >= kSliceMs)
            break;
    }
    // In front of the closing stretch.
    _listLayout->insertWidget(_listLayout->count() - 1, box);
    box->show();
    // What is left is drawn on the next turn.
    if (i > 0)
        refresh();
}

// Adds one message to the given layout, with a date line before it when it opens a new day. The
// day is compared with the last entry of _shown, so a day that runs across two slices or batches
// still gets one line.
void ChatPage::appendMessage(const ChatMessage &m, QVBoxLayout *into)
{
    const bool mine = m.author.id == _chatModel->me.id;
    // What this side writes is always brought into view.
    if (mine)
        _followBottom = true;
    const QDate day = m.createdAt.date();
    ShownMessage shown{m.seq, day, nullptr, nullptr};
    if (_shown.isEmpty() || _shown.last().day != day) {
        shown.separator = buildSeparator(day);
        into->addWidget(shown.separator);
    }
    shown.row = buildBubble(m, mine);
    into->addWidget(shown.row);
    _shown.append(shown);
}

// Removes the first shown message with its date line. _shown must not be empty.
void ChatPage::dropOldest()
{
    const ShownMessage gone = _shown.takeFirst();
    // Read before the row is deleted. Adding the row to a batch layout made the batch box its
    // parent.
    QWidget *box = gone.row->parentWidget();
    delete gone.separator;
    delete gone.row;
    _bubbleTexts.removeFirst();
    _bubbles.removeFirst();
    // Deleted widgets leave their layout by themselves, so a count of 0 means that this was the
    // last row of its batch; an empty box would still take up spacing in the list.
    if (box != _list && box->layout()->count() == 0)
        delete box;
    // The new oldest message needs the date line of its day.
    if (!_shown.isEmpty() && !_shown.first().separator) {
        ShownMessage &first = _shown.first();
        auto *layout = static_cast<QBoxLayout *>(first.row->parentWidget()->layout());
        first.separator = buildSeparator(first.day);
        layout->insertWidget(layout->indexOf(first.row), first.separator);
        first.separator->show();
    }
}
