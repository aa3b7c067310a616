/*
 * Builds the content of a session tab and keeps its connection icon, tooltip and unread badge in
 * step with the window's shared values for the tab's key. The constructor subscribes to those
 * values and each change runs refresh(), which reads them all again instead of tracking what
 * changed. The free functions turn the security and route strings into a sentence, a tooltip line
 * and an icon path.
 */
#include "widgets/session/remote_tab_label.h"

#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>

void initRemoteAssets();

QString connectionTypeText(WindowContext &window, const QString &secure, const QString &direct)
{
    // Anything but the exact text "secure" counts as unencrypted, and an empty route string means
    // direct. So "secure" with "" gives "Direct and encrypted connection". Whole sentences are
    // translated, since word order differs between languages.
    const bool isSecure = secure == QLatin1String("secure");
    const bool isDirect = direct.isEmpty();
    if (isSecure)
        return translate(window, isDirect ? QStringLiteral("Direct and encrypted connection") : QStringLiteral("Relayed and encrypted connection"));
    return translate(window, isDirect ? QStringLiteral("Direct and unencrypted connection") : QStringLiteral("Relayed and unencrypted connection"));
}

QString fingerprintTooltipText(const QString &fingerprint)
{
    if (fingerprint.isEmpty())
        return QStringLiteral("N/A");
    // A text of 50 characters becomes the first 39, a line break and the last 10. One of exactly
    // 40 stays on a single line.
    if (fingerprint.size() > 40)
        return fingerprint.left(39) + u'\n' + fingerprint.mid(40);
    return fingerprint;
}

QString connectionIconPath(const QString &secure, const QString &direct)
{
    // The strings are pasted in unchanged, so they have to match the resource names: "secure" and
    // "" give ":/assets/secure.svg".
    return QStringLiteral(":/assets/") + secure + direct + QStringLiteral(".svg");
}

RemoteTabLabel::RemoteTabLabel(WindowContext &window, QString key, QWidget *icon, QWidget *label, QWidget *parent)
    : QWidget(parent), _window(window), _key(std::move(key)), _connIcon(new QLabel), _badge(new QLabel)
{
    initRemoteAssets();
    setObjectName(QStringLiteral("remoteTabLabel"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    if (icon)
        row->addWidget(icon, 0, Qt::AlignVCenter);
    _connIcon->setObjectName(QStringLiteral("connectionIcon"));
    // 18 pixels of icon plus the 5 pixel right margin, which keeps the icon itself square.
    _connIcon->setFixedSize(18 + 5, 18);
    _connIcon->setContentsMargins(0, 0, 5, 0);
    row->addWidget(_connIcon, 0, Qt::AlignVCenter);
    if (label)
        row->addWidget(label, 0, Qt::AlignVCenter);
    row->addSpacing(0);
    _badge->setObjectName(QStringLiteral("unreadBadge"));
    _badge->setTextFormat(Qt::PlainText);
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setMinimumSize(16, 16);
    _badge->setStyleSheet(QStringLiteral("QLabel#unreadBadge{background:#E04F5F;color:white;border-radius:8px;font-size:10px;padding:0 4px;"
                                         "margin-left:4px;}"));
    row->addWidget(_badge, 0, Qt::AlignVCenter);
    row->addStretch();

    const WindowSharedValues &shared = window.sharedValues();
    // Subscriptions are made once, here, so the shared values for the key have to exist by now for
    // the label to follow them.
    if (auto t = shared.connectionType(_key)) {
        connect(&t->secure, &ObservableString::changed, this, &RemoteTabLabel::refresh);
        connect(&t->direct, &ObservableString::changed, this, &RemoteTabLabel::refresh);
    }
    if (auto states = shared.sessionStates(_key)) {
        connect(&states->fingerprint, &ObservableString::changed, this, &RemoteTabLabel::refresh);
        connect(&states->unreadChatCount, &ObservableInt::changed, this, &RemoteTabLabel::refresh);
    }
    // The signals report changes only; this call shows the state that already holds.
    refresh();
}

QWidget *RemoteTabLabel::connectionIcon() const
{
    return _connIcon;
}
QWidget *RemoteTabLabel::unreadBadge() const
{
    return _badge;
}

QString RemoteTabLabel::tooltipText() const
{
    return _tooltip;
}

void RemoteTabLabel::refresh()
{
    const WindowSharedValues &shared = _window.sharedValues();
    const std::shared_ptr<ConnectionType> type = shared.connectionType(_key);
    const bool valid = type && type->isValid();
    _connIcon->setVisible(valid);
    // Without a complete connection type the badge is hidden too, even if messages are unread.
    if (!valid) {
        _badge->setVisible(false);
        return;
    }
    const QString secure = type->secure.value(), direct = type->direct.value();
    const qreal dpr = devicePixelRatioF();
    // The size is in logical pixels: at a ratio of 2 the icon is rendered 36 pixels wide and stays
    // sharp.
    _connIcon->setPixmap(QIcon(connectionIconPath(secure, direct)).pixmap(QSize(18, 18), dpr));
    const std::shared_ptr<SessionStates> states = shared.sessionStates(_key);
    const QString fp = states ? states->fingerprint.value() : QString();
    _tooltip = connectionTypeText(_window, secure, direct) + u'\n' + translate(_window, QStringLiteral("Fingerprint")) + QStringLiteral(":\n") +
               fingerprintTooltipText(fp);
    // The fingerprint comes from the peer: escaped, so a tooltip never reads it as markup.
    _connIcon->setToolTip(QStringLiteral("<html>") + _tooltip.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</html>"));
    const int unread = states ? states->unreadChatCount.value() : 0;
    _badge->setText(QString::number(unread));
    _badge->setVisible(unread > 0);
}

void RemoteTabLabel::mousePressEvent(QMouseEvent *event)
{
    // Presses synthesized from touch or pen are left out. buttons() must equal the right button
    // alone, so a right click with the left button held does not open the menu.
    const bool mouse = event->source() == Qt::MouseEventNotSynthesized &&
                       (!event->pointingDevice() || event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse ||
                        event->pointingDevice()->type() == QInputDevice::DeviceType::TouchPad);
    if (mouse && event->buttons() == Qt::RightButton && peerInfoIsSet && peerInfoIsSet() && openMenu) {
        event->accept();
        openMenu(event->globalPosition().toPoint());
        return;
    }
    // The base class ignores the press, so it travels on to the parent, which can then select or
    // drag the tab.
    QWidget::mousePressEvent(event);
}
