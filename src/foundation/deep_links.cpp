/*
 * Turns links, and command line arguments of the same meaning, into session windows. parseLink
 * splits a link, urlLinkToCmdArgs rewrites its parts as an argument list, and handleUriLink scans
 * such a list from either origin, checks the ID and opens the session on a later turn of the event
 * loop. Links that arrive while the program runs go through the single DeepLinkSource, which keeps
 * them while nothing is connected; listenDeepLinks connects a window first and then has the kept
 * ones handed over. initDeepLinks handles the source's initial link through the same
 * handleUriLink.
 */
#include "foundation/deep_links.h"

#include "foundation/log_redaction.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "foundation/multi_window_manager.h"
#include "foundation/window_helpers.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QColor>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

QString decodeQueryPart(QString part)
{
    // The plus signs go first, so that an encoded plus survives: "a%2Bb+c" becomes "a%2Bb c" and
    // then "a+b c". The other order would turn both into blanks.
    part.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// Each name becomes the option "--name" in urlLinkToCmdArgs. A name added here also needs its
// branch in the scan of handleUriLink, or the type stays unset there and the link counts as not
// handled.
const QStringList kCommandAuthorities{QStringLiteral("connect"), QStringLiteral("play"), QStringLiteral("file-transfer"),
                                      QStringLiteral("port-forward"), QStringLiteral("rdp")};

// Control characters and line breaks (a forged log line, a tab label or window title over
// several lines) have no place in a peer id or a switch id.
bool hasControlCharacters(const QString &text)
{
    for (QChar c : text) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Whether the text can name a peer at all: a numeric ID, an ID the user chose (letters,
// digits, "_" and "-"), or an address (a host name, an IPv4 or a bracketed IPv6 address, with a
// port), then an optional relay mark ("/r"), an optional server ("@" and a host) and the
// optional "?key=" with any value. Whether such a peer exists only the network knows; what
// cannot be one (quotes, markup, percent signs, a path) is refused before any window opens.
bool canNamePeer(QString id)
{
    // Blanks group an ID's digits as the windows show it; the ID is the same without them.
    id.remove(u' ');
    // The parts are cut from the end of the ID: key, then server, then relay mark. The key goes
    // first because its value may itself hold "@" or "/r". For "123456789/r@host?key=K" the steps
    // leave "123456789/r@host", then "123456789/r" with "host" checked, then "123456789".
    if (const qsizetype question = id.indexOf(u'?'); question >= 0) {
        if (!id.mid(question).startsWith(QLatin1String("?key=")))
            return false;
        id.truncate(question);
    }
    const auto isAddressCharacter = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_' || c == u'.' || c == u':' ||
               c == u'[' || c == u']';
    };
    const auto isAddress = [&](QStringView text) { return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAddressCharacter); };
    if (const qsizetype at = id.indexOf(u'@'); at >= 0) {
        if (!isAddress(QStringView(id).mid(at + 1)))
            return false;
        id.truncate(at);
    }
    if (id.endsWith(QLatin1String("/r")) || id.endsWith(QLatin1String("\\r")))
        id.chop(2);
    // The length limit counts what is left after the cuts, so a long key does not use it up. An ID
    // that was nothing but a relay mark is empty by now and fails in isAddress.
    return id.size() <= 255 && isAddress(id);
}

// A link (or connection arguments) that names nothing that can be a peer: nothing opens, and
// the user, who asked for something, is told so in the main window. The ID is not shown: it
// may hold anything.
void refuseLinkedId(WindowContext *window, const QString &why)
{
    // Both callers pass a fixed phrase as the reason, which keeps the ID out of the log as well.
    debugPrint(QStringLiteral("a link or connection argument was refused: ") + why);
    runDetached(windowOnTop(window, std::nullopt), QStringLiteral("bringing the main window to the front for a refused link"));
    showToast(*window, translate(*window, QStringLiteral("The given ID is not valid. Nothing was opened.")), QColor(Qt::red), 6000);
}

// Opens the window of the session a link or the command line asked for. The user asked for it:
// when no window can be made (the window system is gone, a window does not answer) they are
// told so in this window, and the log says why.
Task<void> openLinkedSession(QPointer<WindowContext> window, UriLinkType kind, QString id, std::optional<QString> password,
                             std::optional<QString> switchUuid, std::optional<bool> forceRelay)
{
    try {
        // The pointer is not tested here: the timer callback in handleUriLink tests it right
        // before it starts this task. After a co_await the window may be gone, which is why the
        // catch block tests it again before showing the toast.
        TessavonMultiWindowManager &manager = window->multiWindowManager();
        switch (kind) {
        case UriLinkType::remoteDesktop:
            co_await manager.newRemoteDesktop(id, password, std::nullopt, switchUuid, forceRelay);
            break;
        case UriLinkType::fileTransfer:
            co_await manager.newFileTransfer(id, password, std::nullopt, forceRelay);
            break;
        case UriLinkType::portForward:
            co_await manager.newPortForward(id, false, password, std::nullopt, forceRelay);
            break;
        // RDP is a port forward with the second argument true. The switch id is handed on for a
        // remote desktop alone; the other kinds leave it out.
        case UriLinkType::rdp:
            co_await manager.newPortForward(id, true, password, std::nullopt, forceRelay);
            break;
        }
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        debugPrint(QStringLiteral("opening the session of a link failed: %1").arg(why));
        if (window)
            showToast(*window, translate(*window, QStringLiteral("Failed")) + QStringLiteral(": ") + why);
    }
}

} // namespace

std::optional<ParsedLink> parseLink(const QString &text)
{
    // A text without a colon, or with nothing before it, has no scheme and is not a link.
    const int colon = text.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    ParsedLink link;
    link.scheme = text.left(colon);
    for (QChar c : link.scheme)
        if (!c.isLetterOrNumber() && c != u'+' && c != u'-' && c != u'.')
            return std::nullopt;
    QString rest = text.mid(colon + 1);
    // The fragment is cut before the query is looked for, so a "?" behind a "#" does not start a
    // query.
    const int hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest.truncate(hash);
    QString query;
    const int question = rest.indexOf(u'?');
    if (question >= 0) {
        query = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
        const int slash = rest.indexOf(u'/');
        link.authority = slash >= 0 ? rest.left(slash) : rest;
        link.path = slash >= 0 ? rest.mid(slash) : QString();
    } else {
        // Without "//" there is no authority: "s:abc" gives the path "abc", which urlLinkToCmdArgs
        // then refuses.
        link.path = rest;
    }
    // Split at "&" and "=" before decoding, so that an encoded "%26" or "%3D" stays part of its
    // value. A part without "=" becomes a name with an empty value. The path, unlike the query, is
    // kept as written.
    for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(u'=');
        const QString name = decodeQueryPart(eq >= 0 ? pair.left(eq) : pair);
        const QString value = eq >= 0 ? decodeQueryPart(pair.mid(eq + 1)) : QString();
        link.query.append({name, value});
    }
    return link;
}

std::optional<QStringList> urlLinkToCmdArgs(const ParsedLink &uri)
{
    const QString &authority = uri.authority;
    const QString &path = uri.path;
    QString command;
    QString id;
    if (authority.isEmpty()) {
        bool onlySlashes = true;
        for (QChar c : path)
            onlySlashes = onlySlashes && c == u'/';
        if (onlySlashes)
            return QStringList();
        return std::nullopt;
    }
    if (authority == QLatin1String("connection")) {
        if (!path.startsWith(QLatin1String("/new/")))
            return std::nullopt;
        command = QStringLiteral("--connect");
        // Skips the five characters of "/new/". An ID that is empty after this is caught by the
        // test further down.
        id = path.mid(5);
    } else if (authority == QLatin1String("config") || authority == QLatin1String("password")) {
        // Has to stand before the general case below, which would otherwise take these two words
        // for the ID of a peer.
        return std::nullopt;
    } else if (kCommandAuthorities.contains(authority)) {
        if (path.size() <= 1)
            return std::nullopt;
        command = QStringLiteral("--") + authority;
        // Drops the leading slash and keeps the rest, so "/123/r" gives "123/r" with its relay
        // mark.
        id = path.mid(1);
    } else if (authority.size() >= 3 && (path.size() <= 1 || path == QLatin1String("/r") || path.startsWith(QLatin1String("/r@")))) {
        command = QStringLiteral("--connect");
        id = path.size() > 1 ? authority + path : authority;
    } else {
        return std::nullopt;
    }

    // Names count without case; a repeated name keeps its last value.
    std::optional<QString> key, password, switchUuid;
    bool relay = false;
    for (const auto &[name, value] : uri.query) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("key"))
            key = value;
        else if (lower == QLatin1String("password"))
            password = value;
        else if (lower == QLatin1String("switch_uuid"))
            switchUuid = value;
        else if (lower == QLatin1String("relay"))
            relay = true;
    }
    // An empty ID gets no key, so that the test below still sees it as empty.
    if (key && !id.isEmpty())
        id += QStringLiteral("?key=") + *key;
    if (command.isEmpty() || id.isEmpty())
        return std::nullopt;
    QStringList args{command, id};
    if (password)
        args << QStringLiteral("--password") << *password;
    if (switchUuid)
        args << QStringLiteral("--switch_uuid") << *switchUuid;
    if (relay)
        args << QStringLiteral("--relay");
    return args;
}

// Returns true when the main window is brought forward or a session is scheduled, not when that
// session has opened: a later failure is reported by openLinkedSession. False also covers a
// refused ID, about which the user has been told already. The link text is read only when there
// are no arguments.
bool handleUriLink(WindowContext *window, const QStringList &cmdArgs, const std::optional<QString> &uriString)
{
    std::optional<QStringList> args;
    if (cmdArgs.isEmpty()) {
        if (uriString) {
            if (auto link = parseLink(*uriString))
                args = urlLinkToCmdArgs(*link);
        }
    } else {
        // Asking for the prefix needs the bridge's init to have run, since binding() throws before
        // that. A link given as uriString does not come this way.
        const QString prefix = window->coreBridge().binding().mainUriPrefixSync();
        // Every string starts with an empty prefix, so without the first test plain options would
        // be tried as links.
        if (!prefix.isEmpty() && cmdArgs.first().startsWith(prefix)) {
            if (auto link = parseLink(cmdArgs.first()))
                args = urlLinkToCmdArgs(*link);
            else
                args = cmdArgs;
        } else {
            args = cmdArgs;
        }
    }
    if (!args)
        return false;
    // An empty list differs from no value: it is a link with nothing behind its scheme but
    // slashes.
    if (args->isEmpty()) {
        runDetached(windowOnTop(window, std::nullopt));
        return true;
    }

    std::optional<UriLinkType> type;
    QString id;
    std::optional<QString> password, switchUuid;
    std::optional<bool> forceRelay;
    const QStringList &list = *args;
    // Each branch moves the index itself, by two for an option with a value and by one otherwise.
    // With --connect 123 --password p --relay it goes 0, 2, 4, 5. Unknown items are skipped, and a
    // repeated option keeps its last value.
    for (int i = 0; i < list.size();) {
        const QString &item = list[i];
        // An option that wants a value but stands last has nothing to take.
        const bool hasValue = i + 1 < list.size();
        std::optional<UriLinkType> kind;
        if (item == QLatin1String("--connect") || item == QLatin1String("--play"))
            kind = UriLinkType::remoteDesktop;
        else if (item == QLatin1String("--file-transfer"))
            kind = UriLinkType::fileTransfer;
        else if (item == QLatin1String("--port-forward"))
            kind = UriLinkType::portForward;
        else if (item == QLatin1String("--rdp"))
            kind = UriLinkType::rdp;
        if (kind) {
            if (hasValue) {
                type = kind;
                id = list[i + 1];
            }
            i += 2;
        } else if (item == QLatin1String("--password")) {
            if (hasValue)
                password = list[i + 1];
            i += 2;
        } else if (item == QLatin1String("--switch_uuid")) {
            if (hasValue)
                switchUuid = list[i + 1];
            i += 2;
        } else {
            if (item == QLatin1String("--relay"))
                forceRelay = true;
            i += 1;
        }
    }
    if (!type || id.isEmpty())
        return false;
    // Comes before canNamePeer and looks at the whole ID, including the key's value, which
    // canNamePeer cuts off unread.
    if (hasControlCharacters(id) || (switchUuid && hasControlCharacters(*switchUuid))) {
        refuseLinkedId(window, QStringLiteral("control characters in its id"));
        return false;
    }
    if (!canNamePeer(id)) {
        refuseLinkedId(window, QStringLiteral("its id cannot name a peer"));
        return false;
    }

    QPointer<WindowContext> guard(window);
    const UriLinkType kind = *type;
    // Runs once control is back in the event loop, so the values are captured as copies. With the
    // window as context the timer's callback is dropped if the window goes first; the guarded
    // pointer travels on into the task, which can outlast it.
    QTimer::singleShot(0, window, [guard, kind, id, password, switchUuid, forceRelay] {
        if (guard)
            runDetached(openLinkedSession(guard, kind, id, password, switchUuid, forceRelay), QStringLiteral("opening a linked session"));
    });
    return true;
}

DeepLinkSource &DeepLinkSource::instance()
{
    static DeepLinkSource source;
    return source;
}

// Hands the link over at once when something is connected, else keeps it for deliverWaiting. When
// the queue is full the new link is dropped and the older ones stay.
void DeepLinkSource::deliver(const QString &link)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&DeepLinkSource::linkReceived))) {
        emit linkReceived(link);
        return;
    }
    if (_waiting.size() >= kMaxWaiting) {
        debugPrint(QStringLiteral("a link was dropped: %1 wait already for the window that takes links").arg(_waiting.size()));
        return;
    }
    debugPrint(QStringLiteral("a link waits for the window that takes links"));
    _waiting << link;
}

void DeepLinkSource::deliverWaiting()
{
    // The queue is emptied before the first signal goes out, so a link kept during the loop cannot
    // change the list being walked, and a second call does not repeat a link.
    for (const QString &link : std::exchange(_waiting, {}))
        emit linkReceived(link);
}

Task<bool> initDeepLinks(WindowContext *window)
{
    try {
        const std::optional<QString> link = DeepLinkSource::instance().initialLink();
        // Redacted because a link can carry a password in its query.
        debugPrint(QStringLiteral("initialLink: ") + (link ? redactLink(*link) : QStringLiteral("null")));
        if (!link || link->isEmpty())
            co_return false;
        co_return handleUriLink(window, {}, *link);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to handle the initial link: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QMetaObject::Connection listenDeepLinks(WindowContext *window, bool handleByUi)
{
    QPointer<WindowContext> guard(window);
    // The window is the context object, so the connection ends with it, and links are kept again
    // if nothing else is connected. With handleByUi the window opens the session itself; otherwise
    // the link goes unparsed to the core.
    const QMetaObject::Connection listening =
        QObject::connect(&DeepLinkSource::instance(), &DeepLinkSource::linkReceived, window, [guard, handleByUi](const QString &link) {
            if (!guard)
                return;
            debugPrint(QStringLiteral("uni links called: ") + redactLink(link));
            if (link.isEmpty()) {
                debugPrint(QStringLiteral("uni links error: the link is empty"));
                return;
            }
            // Exceptions must not leave a slot, as Qt does not support that; binding() throws, for
            // one, while the core is not initialised.
            try {
                if (handleByUi)
                    handleUriLink(guard, {}, link);
                else
                    runDetached(guard->coreBridge().binding().sendUrlScheme(link));
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("uni links error: ") + QString::fromUtf8(e.what()));
            }
        });
    // Must follow the connect: deliverWaiting empties the queue whether or not anyone listens, so
    // the kept links would be lost the other way round.
    DeepLinkSource::instance().deliverWaiting();
    return listening;
}
