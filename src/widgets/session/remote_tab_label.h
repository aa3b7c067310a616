#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class WindowContext;
class QLabel;

// The texts of a session tab's connection icon.
QString connectionTypeText(WindowContext &window, const QString &secure, const QString &direct);
// The fingerprint as the tooltip shows it: "N/A" when empty; past 40 characters the 40th
// gives way to a line break.
QString fingerprintTooltipText(const QString &fingerprint);
// "assets/" + secure + direct + ".svg" (as a resource path).
QString connectionIconPath(const QString &secure, const QString &direct);

// The content of a remote-desktop tab: the tab icon, the connection icon with its tooltip,
// the label and the unread-message badge. Until the session reported both its security and
// its route only the icon and the label show. A right click (mouse, secondary button only)
// while the session knows its peer asks for the tab menu.
class RemoteTabLabel : public QWidget {
    Q_OBJECT
public:
    RemoteTabLabel(WindowContext &window, QString key, QWidget *icon, QWidget *label, QWidget *parent = nullptr);

    const QString &key() const { return _key; }
    QWidget *connectionIcon() const;
    QWidget *unreadBadge() const;
    // The tooltip as plain text (shown escaped).
    QString tooltipText() const;

    // Whether the tab's session has its peer information (the menu needs it).
    std::function<bool()> peerInfoIsSet;
    // Opens the tab menu at a global position.
    std::function<void(QPoint globalPos)> openMenu;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refresh();

    WindowContext &_window;
    QString _key;
    QLabel *_connIcon;
    QLabel *_badge;
    QString _tooltip;
};
