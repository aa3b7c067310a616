/*
 * Keeps one labelled tab per peer and turns named calls from other windows into tab operations.
 * The constructor registers the call handler, then opens the launch session if there is one; later
 * requests arrive in handleCall and take the same path through openSession. The tabs themselves
 * are the record of open sessions: each page carries its peer ID in the "peerId" property, which
 * lookup and listing read back.
 */
#include "app/session_window_placeholder.h"

#include "foundation/translate.h"
#include "foundation/window_helpers.h"
#include "foundation/state_global.h"
#include "foundation/multi_window_manager.h"

#include <QJsonDocument>
#include <QLabel>

SessionWindowPlaceholder::SessionWindowPlaceholder(WindowContext &window, const QJsonObject &launchArgs, QWidget *parent)
    : QTabWidget(parent), _window(window)
{
    setObjectName(QStringLiteral("sessionTabs"));
    setTabsClosable(true);
    // removeTab only takes the page out of the tab widget, so the page is fetched first and
    // deleted by hand. When this widget is itself the top-level window, it is left open.
    QObject::connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) {
        QWidget *page = widget(index);
        removeTab(index);
        delete page;
        // The last tab gone: the window closes (hides, and stays for reuse).
        if (count() == 0 && QWidget::window() != this)
            QWidget::window()->close();
    });
    QPointer<SessionWindowPlaceholder> guard(this);
    // The guard turns a call that arrives after this widget is gone into an exception for the
    // caller instead of a use of a dead object.
    window.multiWindowManager().setMethodHandler([guard](QString method, QJsonValue args, int from) -> QCoro::Task<QJsonValue> {
        if (!guard)
            throw std::runtime_error("the window is gone");
        return guard->handleCall(method, args, from);
    });
    if (launchArgs.value(QStringLiteral("id")).isString())
        openSession(launchArgs);
}

QString SessionWindowPlaceholder::kindName() const
{
    switch (_window.windowType().value_or(WindowType::Unknown)) {
    case WindowType::FileTransfer:
        return translate(_window, QStringLiteral("File Transfer"));
    case WindowType::PortForward:
        return translate(_window, QStringLiteral("Port Forward"));
    default:
        return translate(_window, QStringLiteral("Remote Desktop"));
    }
}

int SessionWindowPlaceholder::indexOfPeer(const QString &peerId) const
{
    for (int i = 0; i < count(); ++i)
        if (widget(i)->property("peerId").toString() == peerId)
            return i;
    return -1;
}

QStringList SessionWindowPlaceholder::peerIds() const
{
    QStringList ids;
    for (int i = 0; i < count(); ++i)
        ids << widget(i)->property("peerId").toString();
    return ids;
}

// Does not go through tabCloseRequested, so emptying the tabs does not itself close the window.
// Index 0 is right each time because the remaining tabs move down.
void SessionWindowPlaceholder::clearTabs()
{
    while (count() > 0) {
        QWidget *page = widget(0);
        removeTab(0);
        delete page;
    }
}

QCoro::Task<bool> SessionWindowPlaceholder::onWindowCloseButton()
{
    clearTabs();
    co_return true;
}

void SessionWindowPlaceholder::openSession(const QJsonObject &request)
{
    const QString peerId = request.value(QStringLiteral("id")).toString();
    if (peerId.isEmpty())
        return;
    int index = indexOfPeer(peerId);
    if (index < 0) {
        // The peer id comes from outside: shown as plain text.
        auto *page = new QLabel;
        page->setTextFormat(Qt::PlainText);
        page->setAlignment(Qt::AlignCenter);
        page->setText(kindName() + QStringLiteral(": ") + peerId);
        page->setProperty("peerId", peerId);
        index = addTab(page, peerId);
    }
    setCurrentIndex(index);
}

QCoro::Task<QJsonValue> SessionWindowPlaceholder::handleCall(QString method, QJsonValue args, int)
{
    QPointer<SessionWindowPlaceholder> self(this);
    if (method == QLatin1String("new_remote_desktop") || method == QLatin1String("new_file_transfer")
        || method == QLatin1String("new_port_forward")) {
        // The argument is a string that holds JSON, not a JSON object; any other value type reads
        // as an empty string and ends in the exception below. The label of the new tab comes from
        // the window's type, not from which of the three methods was called.
        const QJsonDocument doc = QJsonDocument::fromJson(args.toString().toUtf8());
        if (!doc.isObject())
            throw std::invalid_argument("the session request is not a JSON object");
        openSession(doc.object());
        co_await windowOnTop(&_window, _window.windowId());
        co_return QJsonValue();
    }
    if (method == QLatin1String("active_session")) {
        const int index = indexOfPeer(args.toString());
        if (index < 0)
            co_return false;
        setCurrentIndex(index);
        co_await windowOnTop(&_window, _window.windowId());
        co_return true;
    }
    if (method == QLatin1String("active_display_session"))
        co_return false;
    if (method == QLatin1String("get_remote_list"))
        co_return peerIds().join(u',');
    if (method == QLatin1String("set_fullscreen")) {
        // Only the text "true" turns full screen on; anything else turns it off.
        _window.stateGlobal().setFullscreen(args.toString() == QLatin1String("true"));
        co_return QJsonValue();
    }
    if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(_window);
        co_return QJsonValue();
    }
    // An unknown method gets a null result, not an error.
    co_return QJsonValue();
}
