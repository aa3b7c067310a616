#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

class OverlayDialogManager;
class QWidget;
class WindowContext;

// The buttons of a message box, left to right in the order they are listed here.
enum class MsgBoxButton { jumpLink, reconnect, close, cancel, ok };

struct MsgBoxOptions {
    std::optional<bool> hasCancel;
    // Reconnects the session at once (dialog manager, session id, force relay).
    std::function<void(OverlayDialogManager &, QUuid, bool)> reconnect;
    std::optional<int> reconnectTimeout; // whole seconds
    // OK (and Enter) close the box and leave the session open, whatever the type says: a
    // plugin's message never ends the session it appeared in.
    bool keepSession = false;
};

// Which buttons a message box of this type shows, in row order.
QList<MsgBoxButton> msgBoxButtons(const QString &type, const QString &title, const QString &link, const MsgBoxOptions &options);

// The tag of a message box: session id, type, title, text and link joined by "-".
QString msgBoxTag(const QUuid &sessionId, const QString &type, const QString &title, const QString &text, const QString &link);

// The shared message box of a session: replaces every dialog of the manager. Texts from the
// core or the peer are shown as plain text.
void msgBox(WindowContext &context, const QUuid &sessionId, const QString &type, const QString &title, const QString &text, const QString &link,
            OverlayDialogManager &dialogManager, MsgBoxOptions options = {});

// A plain message box: the translated title, the given content and buttons; Escape closes it.
void msgBoxCommon(WindowContext &context, OverlayDialogManager &dialogManager, const QString &title, QWidget *content, QList<QWidget *> buttons);

// Closes the tab of the window whose key is id, or the selected tab.
void closeConnection(WindowContext &context, const std::optional<QString> &id = std::nullopt);
