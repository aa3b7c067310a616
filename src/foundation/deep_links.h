#pragma once

#include "foundation/window_context.h"
#include "base/task.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

enum class UriLinkType { remoteDesktop, fileTransfer, portForward, rdp };

// A link split into the parts that decide what it opens. Query names are as written,
// values percent-decoded.
struct ParsedLink {
    QString scheme;
    QString authority;
    QString path;
    QList<QPair<QString, QString>> query;
};
// None when the text is not a link (no scheme).
std::optional<ParsedLink> parseLink(const QString &text);

// The connection arguments of a link: an empty list brings the program to the front; none
// means the link opens nothing.
std::optional<QStringList> urlLinkToCmdArgs(const ParsedLink &uri);

// Turns command-line arguments (or a link as the first of them), or a link, into a session
// opened on the next turn of the event loop; true when something is done.
bool handleUriLink(WindowContext *window, const QStringList &cmdArgs = {}, const std::optional<QString> &uriString = std::nullopt);

// Where links come from while the program runs: the link that started it, and later ones.
class DeepLinkSource : public QObject {
    Q_OBJECT
public:
    static DeepLinkSource &instance();
    std::optional<QString> initialLink() const { return _initialLink; }
    void setInitialLink(const std::optional<QString> &link) { _initialLink = link; }
    // A link that arrived while the program runs (an empty text stands for a bad link). One
    // that comes while the program is still starting (a later start handed it over before the
    // main window listens) waits for the window.
    void deliver(const QString &link);
    // Hands on the links that waited; called once a window listens.
    void deliverWaiting();
    // At most this many links wait; later ones are dropped, and logged.
    static constexpr qsizetype kMaxWaiting = 16;
signals:
    void linkReceived(const QString &link);

private:
    std::optional<QString> _initialLink;
    QStringList _waiting;
};

// Handles the link that started the program; true when one was handled.
Task<bool> initDeepLinks(WindowContext *window);
// Handles (or, with handleByUi false, hands to the native core) each later link until the
// returned connection is disconnected.
QMetaObject::Connection listenDeepLinks(WindowContext *window, bool handleByUi = true);
