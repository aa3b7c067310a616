#include "pages/file_manager_tab_page.h"

#include "foundation/root_overlay.h"
#include "foundation/window_helpers.h"
#include "pages/file_manager_page.h"
#include "pages/peer_tabs_view.h"
#include "widgets/controls/tabbar_widget.h"
#include "foundation/desktop_tab_controller.h"
#include "base/debug_log.h"

#include "base/deferred_resume.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <chrono>
#include <QElapsedTimer>

namespace {

QIcon copyIcon(bool filled)
{
    QPixmap pm = QIcon(filled ? QStringLiteral(":/assets/files/file_copy_filled.svg") : QStringLiteral(":/assets/files/file_copy.svg")).pixmap(36, 36);
    return QIcon(pm);
}

// How long a closing window waits for its sessions to close, and how often it looks. A close
// takes a few answers of the core, well under a second; on a starved machine (a build or a
// load of several times the cores beside it) those answers took more than 3 s now and then,
// and the window went first: its bridge went with it and the close was cut (PORT_CLOSED),
// leaving the panes' folders unstored. The bound is for a core that does not answer at all.
constexpr std::chrono::milliseconds kCloseWait{10000};
constexpr std::chrono::milliseconds kCloseLook{20};

} // namespace

FileManagerTabPage::FileManagerTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent)
    : PeerTabsPage(window, params, DesktopTabType::fileTransfer, parent), _closes(new FileManagerCloses(this))
{
    setObjectName(QStringLiteral("fileManagerTabPage"));
    QString error;
    if (const std::optional<SessionRequest> request = sessionRequestFromJson(params, &error))
        addTab(*request);
    else
        debugPrint(QStringLiteral("Failed to open the file transfer of the launch: %1").arg(error));
    _tabView = fillWithPeerTabs(this, window, _controller);
}

FileManagerPage *FileManagerTabPage::pageOf(const QString &key) const
{
    return qobject_cast<FileManagerPage *>(_controller->page(key));
}

void FileManagerTabPage::addTab(const SessionRequest &request)
{
    const QString id = request.id;
    if (_controller->indexOfKey(id) >= 0) {
        // An open tab is selected; no second session starts.
        _controller->jumpToByKey(id);
        return;
    }
    FileManagerPageArgs args;
    args.request = request;
    args.request.type = WindowType::FileTransfer;
    args.tabController = _controller;
    args.closes = _closes;
    TabInfo tab;
    tab.key = id;
    tab.label = id;
    tab.selectedIcon = copyIcon(true);
    tab.unselectedIcon = copyIcon(false);
    tab.closable = true;
    QPointer<DesktopTabController> controller(_controller);
    tab.onClose = [controller, id] {
        if (controller)
            controller->closeBy(id);
    };
    tab.page = new FileManagerPage(_window, args);
    _controller->add(tab);
}

Task<void> FileManagerTabPage::untilTabsClosed()
{
    // The removed pages go on a later turn, and each closes its session in a few more; a core
    // that does not answer does not keep the window.
    // Looked at in short pauses rather than awaited as a signal with a time-out: an awaited
    // signal is delivered queued, and one posted just before the time-out ended the wait would
    // reach the awaiter after it was gone.
    QPointer<FileManagerCloses> closes(_closes);
    QElapsedTimer waited;
    waited.start();
    while (closes && closes->pending() > 0 && waited.elapsed() < kCloseWait.count())
        co_await pauseFor(kCloseLook);
}

Task<void> FileManagerTabPage::rebuild()
{
    debugPrint(QStringLiteral("[FileTransfer] call rebuild"));
    rebuildWindow();
    co_return;
}

Task<void> FileManagerTabPage::newSession(SessionRequest request)
{
    // The request may carry its password: only its peer goes to the log.
    debugPrint(QStringLiteral("[FileTransfer] call newSession(%1) in window %2").arg(request.id, QString::number(windowId())));
    if (request.id.isEmpty())
        throw std::invalid_argument("the file transfer request has no peer id");
    QPointer<FileManagerTabPage> self(this);
    co_await whileAlive(self, windowOnTop(&_window, windowId()));
    addTab(request);
}

Task<bool> FileManagerTabPage::activeSession(QString)
{
    // The file-transfer window opens each peer once: a request for it selects its tab.
    co_return false;
}
