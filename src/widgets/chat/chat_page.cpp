/*
 * Builds the view of one chat, a message list above an input row, and binds both to a chat model
 * that the page does not own. A change in the chat model or the server model runs refresh, which
 * swaps the draft in the input when another chat is shown and then shows or hides the input row.
 * Keys typed in the input go through the page's event filter to the model, which gets a callback
 * for clearing the field; the send button goes through sendInput. The model may be null or be
 * destroyed first, so it is held in a QPointer and checked before use.
 */
#include "widgets/chat/chat_page.h"

#include "widgets/chat/chat_bubble_delegate.h"
#include "widgets/chat/chat_message_view.h"
#include "models/session/chat_message_list_model.h"

#include "foundation/language_switch.h"
#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "widgets/cm/cm_icons.h"
#include "widgets/dialogs/window_keys.h"
#include "base/debug_log.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/cm/server_model.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QRgb kAccent = 0xFF0071FF;

// The page's input field as its chat model sees it; it goes with the page.
class ChatPageInputHooks : public ChatInputHooks {
public:
    ChatPageInputHooks(QPlainTextEdit *input, QObject *parent) : ChatInputHooks(parent), _field(input) {}

    void focusInput() override
    {
        // A request made while the field is hidden or takes no focus is dropped; it is not kept
        // for when the field shows again.
        if (!_field || !_field->isVisible() || _field->focusPolicy() == Qt::NoFocus)
            return;
        // A question shown over the window (its close question) keeps the keys: what the user
        // types for it never goes to a client.
        if (windowKeys::shownDialog(_field->window())) {
            debugPrint(QStringLiteral("chat input: a dialog shown over the window keeps the keys"));
            return;
        }
        _field->setFocus();
    }

    bool inputHasFocus() const override
    {
        // The field's own focus within its window: the window system may report no active
        // window at all, or another window of the program.
        return _field && _field->isVisible() && _field->window()->focusWidget() == _field;
    }

private:
    // The hooks are a child of the page and not of the field, so the field may be destroyed while
    // they still exist.
    QPointer<QPlainTextEdit> _field;
};

} // namespace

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
                // setPalette sends another PaletteChange to the same widget, which comes back to
                // this filter. The comparison ends that round trip: the second time the colour
                // already matches.
                if (w->palette().color(QPalette::PlaceholderText) != hint) {
                    QPalette p = w->palette();
                    p.setColor(QPalette::PlaceholderText, hint);
                    w->setPalette(p);
                }
            }
        return false;
    }
};

} // namespace

ChatPage::ChatPage(ChatModel *chatModel, std::optional<ChatPageType> type, QWidget *parent) : QWidget(parent), _chatModel(chatModel), _type(type)
{
    setObjectName(QStringLiteral("chatPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);

    // The list model is built even for a null chat model, so the methods that read _messages and
    // _view need no null check of their own.
    _messages = new ChatMessageListModel(chatModel, this);
    _view = new ChatMessageView(_messages, this);
    _view->setObjectName(QStringLiteral("chatMessages"));
    column->addWidget(_view, 1);

    _inputRow = new QWidget(this);
    _inputRow->setObjectName(QStringLiteral("chatInputRow"));
    auto *row = new QHBoxLayout(_inputRow);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    _input = new QPlainTextEdit(_inputRow);
    _input->setObjectName(QStringLiteral("chatInput"));
    _input->setPlaceholderText(chatModel ? translate(chatModel->window(), QStringLiteral("Write a message")) : QString());
    _input->setTabChangesFocus(true);
    _input->installEventFilter(new HintColour(_input));
    // The page and the input follow the theme (the bubbles are painted with it).
    auto applyTheme = [this] {
        const ThemeData &theme = MyTheme::current();
        setStyleSheet(QStringLiteral("#chatPage { background: %1; }").arg(theme.background.name()));
        _input->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; color: %2; border-radius: 10px; padding: 10px; font-size: 14px; border: 1px solid %3; }")
                .arg(theme.background.name(), theme.labelLarge.name(), theme.hover.name()));
    };
    applyTheme();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this, applyTheme] {
        applyTheme();
        _view->viewport()->update();
    });
    const int line = _input->fontMetrics().lineSpacing();
    auto fitHeight = [this, line] {
        // The document layout of a QPlainTextEdit reports its height in lines, not in pixels, and
        // wrapped lines count too.
        const int wanted = int(_input->document()->size().height());
        const int lines = qBound(1, wanted, 5);
        _input->setVerticalScrollBarPolicy(wanted > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // With a line spacing of 17, three lines give 3 * 17 + 30 = 81 pixels. Eight lines are
        // held at five, 115 pixels, and the scroll bar is allowed. The added 30 has to hold the
        // style sheet's padding and border above and below the text.
        _input->setFixedHeight(lines * line + 30);
        // White space counts as text here, so a single blank already shows the button.
        _send->setVisible(!_input->toPlainText().isEmpty());
    };
    // Qt calls the filter installed last first, so the page sees each event of the input before
    // HintColour does.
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
    // textChanged has not fired yet, so the first height is set by hand. This must stay below the
    // creation of _send, which fitHeight uses.
    fitHeight();
    column->addWidget(_inputRow);

    if (chatModel) {
        chatModel->setInput(new ChatPageInputHooks(_input, this));
        _view->bubbles()->setLocale(programLocale(chatModel->window()));
        _view->copyLabel = translate(chatModel->window(), QStringLiteral("Copy"));
        connect(chatModel, &ChatModel::changed, this, &ChatPage::refresh);
        // readOnly takes the client's disconnected flag from the server model, so a client that
        // leaves has to trigger a refresh even when the chat model itself does not change.
        if (Session *w = windowSession(chatModel->window()))
            connect(w->serverModel(), &ServerModel::changed, this, &ChatPage::refresh);
    }
    // The signals report later changes only; this loads the first draft and sets the input row's
    // visibility.
    refresh();
}

// The body runs before QWidget deletes the child widgets, so the input's text can still be read
// here.
ChatPage::~ChatPage()
{
    // The page goes (the manager shows a file client's log instead): the draft stays.
    if (_chatModel && _inputChat && !_input->toPlainText().isEmpty())
        _chatModel->drafts.insert(*_inputChat, _input->toPlainText());
}

// Example: the input holds "hel" for chat A and the model moves to chat B, whose draft is "yo".
// "hel" is stored under A, "yo" leaves the map and appears in the input, and _inputChat becomes B.
void ChatPage::followShownChat()
{
    // refresh runs on every model change, also for the chat already shown. Without this return,
    // the text being typed would be replaced by a draft lookup.
    if (!_chatModel || (_inputChat && *_inputChat == _chatModel->currentKey))
        return;
    const QString text = _input->toPlainText();
    // Nothing needs storing for an empty input: the chat's earlier draft left the map when the
    // chat was shown, so no old text can come back.
    if (_inputChat && !text.isEmpty())
        _chatModel->drafts.insert(*_inputChat, text);
    _inputChat = _chatModel->currentKey;
    // take removes the entry, so a draft is either in the map or in the input. A chat without a
    // draft gives an empty string, which clears the field below.
    const QString draft = _chatModel->drafts.take(*_inputChat);
    // Equal text is left alone, which keeps the cursor where it is and sends no needless
    // textChanged.
    if (draft != text) {
        _input->setPlainText(draft);
        _input->moveCursor(QTextCursor::End);
    }
}

// A page can be read-only only with the type desktopCM, and then when the client whose id equals
// the current connId is disconnected. With no session or no matching client, the chat stays
// writable.
bool ChatPage::readOnly() const
{
    if (!_chatModel || _type != ChatPageType::desktopCM)
        return false;
    Session *w = windowSession(_chatModel->window());
    if (!w)
        return false;
    for (const Client &c : w->serverModel()->clients)
        if (c.id == _chatModel->currentKey.connId)
            return c.disconnected;
    return false;
}

QStringList ChatPage::shownTexts() const
{
    QStringList out;
    out.reserve(_messages->rowCount());
    for (int row = 0; row < _messages->rowCount(); ++row)
        out << _messages->message(row).text;
    return out;
}

int ChatPage::shownCount() const
{
    return _messages->rowCount();
}

// There is no check for empty text here; the send button that leads to this method is hidden while
// the input is empty.
void ChatPage::sendInput()
{
    if (!_chatModel)
        return;
    const QString text = _input->toPlainText();
    _chatModel->send(ChatMessage{text, _chatModel->me, QDateTime::currentDateTime()});
    // Clearing fires textChanged, so the field shrinks to one line and the send button hides.
    _input->clear();
}

bool ChatPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _input && _chatModel) {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            // The test below rules out one native key code and takes other Shift events as the
            // left key, so a Shift event that carries no native code counts as left too.
            auto *ke = static_cast<QKeyEvent *>(event);
            // The left Shift key (X11 keysym Shift_L) lets Enter make a new line.
            if (ke->key() == Qt::Key_Shift && ke->nativeVirtualKey() != 0xffe2)
                _chatModel->leftShiftHeld = event->type() == QEvent::KeyPress;
            // Clears a flag left over from a Shift release that never arrived here.
            // QKeyEvent::modifiers gives the state after the event, so the press of Shift itself
            // already carries the modifier and is not undone by this line.
            if (event->type() == QEvent::KeyPress && !(ke->modifiers() & Qt::ShiftModifier))
                _chatModel->leftShiftHeld = false;
            // The model's answer becomes the filter's: true keeps the key from the field, false
            // lets the field handle it as usual.
            if (event->type() == QEvent::KeyPress)
                return _chatModel->handleInputKey(ke, _input->toPlainText(), [this] { _input->clear(); });
        } else if (event->type() == QEvent::FocusOut) {
            // Once the focus is gone, the release of Shift goes to another widget, and the flag
            // would stay set.
            _chatModel->leftShiftHeld = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && _chatModel) {
        _input->setPlaceholderText(translate(_chatModel->window(), QStringLiteral("Write a message")));
        _view->copyLabel = translate(_chatModel->window(), QStringLiteral("Copy"));
        // The date lines speak the language shown.
        _view->bubbles()->setLocale(programLocale(_chatModel->window()));
        _view->viewport()->update();
    }
}

void ChatPage::refresh()
{
    if (!_chatModel)
        return;
    followShownChat();
    // Hiding the row keeps the text in the field, so it can still be stored as a draft when
    // another chat is shown.
    _inputRow->setVisible(!readOnly());
}

const QWidget *ChatPage::chatInput() const
{
    return _input;
}

const QWidget *ChatPage::chatMessageList() const
{
    return _view;
}

// Built from the model's current key and not from _inputChat. A peerId of 12 with a connId of 3
// gives "12/3"; without a model the result is empty.
QString ChatPage::inputChat() const
{
    if (!_chatModel)
        return {};
    const MessageKey key = _chatModel->currentKey;
    return QStringLiteral("%1/%2").arg(key.peerId).arg(key.connId);
}
