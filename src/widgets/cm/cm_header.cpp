/*
 * Draws the top strip of a connection card and runs its connected-time clock. A new record enters
 * through setClient, and refresh spreads it over the avatar, the labels and the side button, while
 * the one-second timer moves only the count and the state line. The count starts from the server
 * model's connectedSeconds and is written back on every counted tick, so that map carries the time
 * from one card to the next. While the header cannot be seen, its text is left old and marked
 * stale, and showEvent or eventFilter brings it up to date.
 */
#include "widgets/cm/cm_header.h"

#include "foundation/color_helpers.h"
#include "foundation/text_format.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "widgets/cm/cm_click_guard.h"
#include "widgets/cm/cm_icons.h"
#include "models/session/chat_model.h"
#include "foundation/desktop_tab_controller.h"
#include "models/session/session.h"
#include "models/cm/server_model.h"
#include "base/task.h"
#include "base/detached_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One line of white text on the header, scaled down to fit its width (down to minPx) and
// elided with an ellipsis only when even that is too wide. It fits itself again whenever its
// width changes: the header's button coming or going narrows it without resizing the header.
class FitLabel : public QLabel {
public:
    FitLabel(int maxPx, int minPx, bool bold, QWidget *parent) : QLabel(parent), _maxPx(maxPx), _minPx(minPx)
    {
        // Plain text keeps markup in a peer's name from being interpreted; it is shown letter by
        // letter.
        setTextFormat(Qt::PlainText);
        QFont f = font();
        f.setPixelSize(maxPx);
        f.setBold(bold);
        setFont(f);
        setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        setMinimumWidth(0);
        // Ignored stops the text's own width from counting in the layout, so a long name cannot
        // widen the card. The label takes the width it is given and fit adapts to that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString &text)
    {
        _full = text;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Steps down from _maxPx and stops at the first size whose text fits. The smallest size is not
    // measured in the loop: with 20 and 14 it tries 20 to 15, then settles on 14 and leaves any
    // excess to the ellipsis.
    void fit()
    {
        // A label narrower than 40 pixels is fitted as if it had 40, so some text remains instead
        // of being elided away.
        const int width = qMax(40, contentsRect().width());
        QFont f = font();
        int px = _maxPx;
        for (; px > _minPx; --px) {
            f.setPixelSize(px);
            if (QFontMetrics(f).horizontalAdvance(_full) <= width)
                break;
        }
        f.setPixelSize(px);
        // Font and text are set only when they differ, because fit runs at each refresh of the
        // state line as well as on every resize.
        if (f != font())
            setFont(f);
        const QString shown = QFontMetrics(f).elidedText(_full, Qt::ElideRight, width);
        if (text() != shown)
            setText(shown);
    }

    int _maxPx;
    int _minPx;
    QString _full;
};

} // namespace

CmHeader::CmHeader(WindowContext &window, const Client &client, QWidget *parent) : QWidget(parent), _window(window), _client(client)
{
    setObjectName(QStringLiteral("cmHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 6, 10);
    row->setSpacing(10);
    _avatar = new QLabel(this);
    _avatar->setObjectName(QStringLiteral("cmAvatar"));
    _avatar->setFixedSize(70, 70);
    _avatar->setAlignment(Qt::AlignCenter);
    _avatar->setTextFormat(Qt::PlainText);
    row->addWidget(_avatar, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    _name = new FitLabel(20, 14, true, this);
    _name->setObjectName(QStringLiteral("cmName"));
    // Equal limits mean the size loop never runs: the peer id stays at 14 pixels and can only be
    // elided.
    _peerId = new FitLabel(14, 14, false, this);
    _peerId->setObjectName(QStringLiteral("cmPeerId"));
    _state = new FitLabel(13, 9, false, this);
    _state->setObjectName(QStringLiteral("cmState"));
    col->addWidget(_name);
    col->addWidget(_peerId);
    col->addWidget(_state);
    col->addStretch(1);
    row->addLayout(col, 1);
    _sideButton = new QToolButton(this);
    _sideButton->setObjectName(QStringLiteral("cmSidePageButton"));
    _sideButton->setAutoRaise(true);
    _sideButton->setIconSize(QSize(24, 24));
    _sideButton->setCursor(Qt::PointingHandCursor);
    if (!allowRemoteCMModification(window))
        _sideButton->setFocusPolicy(Qt::NoFocus);
    _sideButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 20px; padding: 6px; } QToolButton:hover { background: rgba(255,255,255,40); }"));
    row->addWidget(_sideButton, 0, Qt::AlignTop);
    QPointer<CmHeader> self(this);
    connect(_sideButton, &QToolButton::clicked, this, [self] {
        if (!self)
            return;
        // The record and the context's address are copied before the guard is called, so the
        // action needs nothing from the header, which may be deleted or given another record by
        // then.
        const Client c = self->_client;
        WindowContext *context = &self->_window;
        runDetached(checkClickTime(self->_window, c.id, [context, c] {
            Session *w = windowSession(*context);
            if (!w)
                return;
            if (c.type() == ClientType::file)
                runDetached(w->chatModel()->toggleCMFilePage());
            else
                runDetached(w->chatModel()->toggleCMChatPage(MessageKey{c.peerId, c.id}));
        }));
    });
    // Has to come before the first refresh, since stateText only reads the cached words.
    translateTexts();
    // Picks up the time stored by an earlier card for the same id; an id with no entry starts at
    // 0.
    if (Session *w = windowSession(window))
        _connectedSeconds = w->serverModel()->connectedSeconds.value(client.id, 0);
    _timer.setInterval(1000);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // Waiting and ended connections do not count, so after a disconnect the last duration
        // stays on display.
        if (_client.authorized && !_client.disconnected) {
            ++_connectedSeconds;
            if (Session *w = windowSession(_window))
                w->serverModel()->connectedSeconds.insert(_client.id, _connectedSeconds);
            // The card of a tab that is not selected, or of a minimised window, goes on
            // counting; its text is set when it is seen again.
            if (onScreen())
                refreshState();
            else
                _stateStale = true;
        }
    });
    _timer.start();
    setMinimumHeight(96);
    refresh();
}

void CmHeader::translateTexts()
{
    _requestText = translate(_window, QStringLiteral("Request access to your device")) + QStringLiteral("...");
    _connectedText = translate(_window, QStringLiteral("Connected"));
    _disconnectedText = translate(_window, QStringLiteral("Disconnected"));
}

void CmHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only the state line holds translated words, so the rest of the header needs no redraw here.
    if (event->type() == QEvent::LanguageChange) {
        translateTexts();
        refreshState();
    }
}

void CmHeader::setClient(const Client &client)
{
    _client = client;
    refresh();
}

// The authorized test comes first, so a record that was not accepted gives the request text
// without a time, whatever its disconnected flag says.
QString CmHeader::stateText() const
{
    if (!_client.authorized)
        return _requestText;
    return (_client.disconnected ? _disconnectedText : _connectedText) + QLatin1Char(' ') +
           formatDurationToTime(std::chrono::seconds(_connectedSeconds));
}

void CmHeader::refreshState()
{
    // The member is declared as a QLabel because FitLabel is local to this source; the cast holds
    // because the constructor creates these three labels as FitLabel.
    static_cast<FitLabel *>(_state)->setFullText(stateText());
}

void CmHeader::refresh()
{
    // A name such as "anna" gives "A"; an empty name gives "?", which also keeps at(0) from
    // reading an empty string.
    const QString letter = _client.name.isEmpty() ? QStringLiteral("?") : QString(_client.name.at(0)).toUpper();
    _avatar->setText(letter);
    QColor c = str2color(_client.name);
    c.setAlpha(255);
    const QString avatarStyle = QStringLiteral("background: %1; color: white; border-radius: 15px; font-size: 55px; font-weight: bold;").arg(c.name());
    // A new style sheet makes Qt polish the label again, so an unchanged one is left alone.
    if (_avatar->styleSheet() != avatarStyle)
        _avatar->setStyleSheet(avatarStyle);
    static_cast<FitLabel *>(_name)->setFullText(_client.name);
    // A tool tip guesses rich text: the peer's name is escaped inside one of our own.
    _name->setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(_client.name.toHtmlEscaped()));
    static_cast<FitLabel *>(_peerId)->setFullText(QStringLiteral("(") + _client.peerId + QStringLiteral(")"));
    refreshState();
    // Disconnected is not tested, so the side page can still be opened after an accepted
    // connection has ended.
    const bool button = _client.authorized && (_client.type() == ClientType::remote || _client.type() == ClientType::file);
    _sideButton->setVisible(button);
    _sideButton->setIcon(cmIcon(_client.type() == ClientType::file ? QStringLiteral("file_transfer") : QStringLiteral("chat2"), Qt::white, 24));
}

void CmHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(rect().topRight(), rect().bottomLeft());
    g.setColorAt(0, QColor::fromRgba(0xFF00BFE1));
    g.setColorAt(1, QColor::fromRgba(0xFF0071FF));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, g);
}

bool CmHeader::onScreen() const
{
    // isVisible is false on a hidden tab page but can stay true in a minimised window, hence the
    // second test.
    return isVisible() && !window()->isMinimized();
}

bool CmHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow && event->type() == QEvent::WindowStateChange && _stateStale && onScreen()) {
        _stateStale = false;
        refreshState();
    }
    // The event is only observed: passing it to the base class lets the window go on handling its
    // own state change.
    return QWidget::eventFilter(watched, event);
}

void CmHeader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _stateStale = false;
    refreshState();
    // Restored from minimised, the window tells its own state change, not its children.
    if (window() != _watchedWindow) {
        // The card may have moved to another top-level window, so the filter moves with it. The
        // pointer is a QPointer: a window already destroyed reads as null and is skipped.
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    if (_firstShown)
        return;
    _firstShown = true;
    // After the first frame, the card counts as selected.
    QPointer<CmHeader> self(this);
    // A zero timer runs once control is back in the event loop; by then the header may be gone, so
    // self is checked first.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        Session *w = windowSession(self->_window);
        if (!w)
            return;
        // Only while its tab is still the selected one: a later selection wins.
        DesktopTabController *tabs = w->serverModel()->tabController;
        // Tabs are keyed by the connection id in decimal, so id 12 is matched with "12".
        const QString key = QString::number(self->_client.id);
        const auto &st = tabs->state();
        if (st.selected < 0 || st.selected >= st.tabs.size() || st.tabs[st.selected].key != key)
            return;
        if (tabs->onSelected)
            tabs->onSelected(key);
    });
}
