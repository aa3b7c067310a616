// The file-transfer journeys as a user walks them: from the connection page's "Transfer file"
// to the file-transfer window, browsing both panes, sending both ways, the overwrite
// question, a new folder and its removal, a second request and a second peer, and a
// transfer cut by closing the window that comes back paused and is resumed.
#include "support/windows_fixture.h"
#include "support/file_scenario.h"
#include "support/printable.h"

#include "app/app_startup.h"
#include "app/main_window_calls.h"
#include "foundation/overlay_dialog_manager.h"
#include "pages/connection_page.h"
#include "pages/file_list_model.h"
#include "pages/file_manager_page.h"
#include "pages/file_manager_tab_page.h"
#include "pages/file_manager_view.h"
#include "pages/screen/desktop_file_transfer_screen.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/files/file_model.h"
#include "models/session/session.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Gives null while the id has no host window, or while that window holds some other screen. This
// is what lets pageFor be polled with QTRY_VERIFY while a window is still coming up.
FileManagerTabPage *tabsOf(MultiWindowFacility *facility, int id)
{
    HostWindow *w = HostWindow::of(facility->window(id));
    auto *screen = w ? qobject_cast<DesktopFileTransferScreen *>(w->content()) : nullptr;
    return screen ? screen->tabPage() : nullptr;
}

// The keys come in tab order, so a comparison with a list of peer IDs checks the order as well as
// the set. The pointer is not tested here: the caller must already have a tab page.
QStringList keys(FileManagerTabPage *tabs)
{
    QStringList out;
    for (const TabInfo &t : tabs->controller()->state().tabs)
        out << t.key;
    return out;
}

// Clicks a row of a pane by its name (a second click soon after opens it).
bool clickRow(FileManagerView *pane, const QString &name, Qt::KeyboardModifiers mods = {})
{
    // The match is on the whole name, and the first row that has it is used. True means that a
    // click was sent, not that the selection has changed, so callers wait for the effect with
    // QTRY.
    FileListModel *m = pane->listModel();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->entryAt(r).name == name) {
            // The row is scrolled into view before its rectangle is asked for: visualRect is in
            // viewport coordinates, and a row outside the viewport would put the click where no
            // row can receive it.
            FileListView *v = pane->listView();
            v->scrollTo(m->index(r, 0));
            QTest::mouseClick(v->viewport(), Qt::LeftButton, mods, v->visualRect(m->index(r, 0)).center());
            return true;
        }
    return false;
}

// Looks at the rows the model has at this moment, so a name hidden by the search filter or by the
// hidden-files setting counts as not listed, even if the file exists on disk.
bool listed(FileManagerView *pane, const QString &name)
{
    for (int r = 0; r < pane->listModel()->rowCount(); ++r)
        if (pane->listModel()->entryAt(r).name == name)
            return true;
    return false;
}

// Matches either the object name or the exact caption and passes over hidden buttons, so a button
// of a dialog that is not on screen is not taken. Null when there is none: wait for it with QTRY
// before calling click() on the result.
QAbstractButton *visibleButton(QWidget *root, const QString &nameOrText)
{
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->isVisible() && (b->objectName() == nameOrText || b->text() == nameOrText))
            return b;
    return nullptr;
}

// An empty table counts as not done. Otherwise a wait placed right after the click on a transfer
// button would pass before the job had been added. Only jobs already in the table are looked at,
// so several tests also wait for the file itself.
bool allJobsDone(FileManagerPage *page)
{
    const auto &t = page->model()->jobController()->jobTable;
    if (t.isEmpty())
        return false;
    for (const JobProgress &p : t)
        if (p.state != JobState::done)
            return false;
    return true;
}

// Counts the recorded session_add_sync calls that open a file transfer to this peer. The number
// covers the calls recorded so far in the run, so a test takes it before and after a step and
// compares the two.
int fileTransferSessions(const QString &peer)
{
    int n = 0;
    for (const QJsonObject &c : CoreTestApi::instance().callsOf(QStringLiteral("session_add_sync"))) {
        const QJsonObject a = c.value("args").toObject();
        if (a.value("id").toString() == peer && a.value("isFileTransfer").toBool())
            ++n;
    }
    return n;
}

// Pictures of the walk for a person to look at, when asked for.
void shot(QWidget *w, const QString &name)
{
    saveShot(w->window(), name);
}

} // namespace

// The slots run in the order they are declared and share one window fixture, one connection page
// and one local folder. Several start from what an earlier one left:
// newFolderRenameAndDeleteOnThePeer and paneControls use the page opened by browseAndSendBothWays,
// and twoTabsAskBeforeTheWindowCloses needs the tab left by aCutTransferComesBackPausedAndResumes.
// Moving a slot, or running one alone, changes its starting state.
class FileTransferJourneyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowsFixture> f;
    // Set in initTestCase, before the first test slot runs; transfer() uses it without a check.
    ConnectionPage *connectionPage = nullptr;
    QTemporaryDir local;

    // Asks for a file transfer through the connection page's own field and button. The field is
    // cleared first because key clicks add to the text already there. It returns right after the
    // click, so callers wait for pageFor(peer) before they touch the page.
    void transfer(const QString &peer)
    {
        auto *field = connectionPage->findChild<QLineEdit *>(QStringLiteral("remoteIdField"));
        field->clear();
        QTest::keyClicks(field, peer);
        auto *button = connectionPage->findChild<QAbstractButton *>(QStringLiteral("transferFileButton"));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The main window is registered as 0 and the file-transfer window is looked for as 1. The
    // result is null until the window and the peer's tab exist. After a tab has been closed and
    // opened again the page must be asked for anew.
    FileManagerPage *pageFor(const QString &peer, int windowId = 1)
    {
        FileManagerTabPage *tabs = tabsOf(f->facility.get(), windowId);
        return tabs ? tabs->pageOf(peer) : nullptr;
    }
    // Leaves the local pane in the given folder. The last wait compares the path as text, so it
    // must be written just as the controller reports it, for example without a slash at the end.
    void openLocal(FileManagerPage *page, const QString &path)
    {
        FileManagerView *pane = page->localView();
        // A tap on the location box shows the path field; Enter opens what was typed.
        QTest::mouseClick(pane->findChild<QWidget *>(QStringLiteral("locationBox")), Qt::LeftButton, {}, QPoint(300, 5));
        // The path field is typed into only after the pane has switched to it; keys sent earlier
        // would not go to a field the user could see.
        QTRY_COMPARE(pane->locationStatus(), FileManagerView::LocationStatus::pathLocation);
        // Selects what the field already holds, so that the typed path replaces it instead of
        // being added to it.
        pane->locationEdit()->selectAll();
        QTest::keyClicks(pane->locationEdit(), path);
        QTest::keyClick(pane->locationEdit(), Qt::Key_Return);
        QTRY_COMPARE(page->model()->localController()->directory().path, path);
    }

private slots:
    // Builds the main window once for all slots. The launcher and the main window's calls are
    // installed before any transfer is requested, since opening the file-transfer window goes
    // through them.
    void initTestCase()
    {
        f = std::make_unique<WindowsFixture>();
        MultiWindowFacility *facility = f->facility.get();
        // A new window is started by a direct call in this process, which is what lets the tests
        // reach its widgets through facility->window(id). The captured pointer belongs to the
        // fixture, which lives as long as the test object.
        facility->setLauncher([facility](const QStringList &args) { startWindowInstance(args, facility, testServices(TestToolbar::installed)); });
        installMainWindowCalls(*f->main);
        connectionPage = new ConnectionPage(*f->main);
        f->mainHost->setContent(connectionPage);
        f->mainHost->resize(1200, 800);
        f->mainHost->show();
        // Runs the event loop until the registration has finished, so the first test does not
        // start with window 0 still unregistered.
        QCoro::waitFor(f->manager().registerActiveWindow(0));
    }

    // The peer's files are a real folder tree under peerRoot, so each result can be checked on
    // disk as well as in the panes. The tree is written before the connection is made, so the
    // first listing already shows it.
    void browseAndSendBothWays()
    {
        const QString peer = FileScenario::kLinuxPeer;
        const QString home = FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo");
        FileScenario::write(home + QStringLiteral("/docs/report 2024.txt"), "quarterly numbers");
        FileScenario::write(home + QString::fromUtf8("/docs/Bücher/liste.md"), "- one\n- two\n");
        // A folder without files, to go along with the other two entries. It adds nothing to the
        // file count: the job card further down says 2/2, for "report 2024.txt" and "liste.md".
        QDir().mkpath(home + QStringLiteral("/docs/empty"));
        FileScenario::write(local.filePath(QStringLiteral("upload/notes.txt")), "from this computer");

        transfer(peer);
        QTRY_VERIFY_WITH_TIMEOUT(pageFor(peer), 8000);
        FileManagerPage *page = pageFor(peer);
        FileManagerView *remote = page->remoteView();
        QTRY_VERIFY_WITH_TIMEOUT(listed(remote, QStringLiteral("docs")), 8000);
        // Compared without a wait, since the listing awaited just before belongs to this folder.
        QCOMPARE(remote->breadcrumbTexts(), (QStringList{"/", "home", "demo"}));
        QCOMPARE(remote->findChild<QLabel *>(QStringLiteral("paneTitle"))->text(), QStringLiteral("Remote Computer"));
        openLocal(page, local.path());
        shot(page, QStringLiteral("ft-01-browse"));

        // Nothing selected: nothing to send.
        QVERIFY(!remote->transferButton()->isEnabled());
        QVERIFY(clickRow(remote, QStringLiteral("docs")));
        QTRY_VERIFY(remote->transferButton()->isEnabled());
        QTest::mouseClick(remote->transferButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(allJobsDone(page), 8000);
        // Compares the two trees as a whole, so a missing, extra or altered file on either side
        // shows up here.
        QTRY_COMPARE(FileScenario::snapshot(local.filePath(QStringLiteral("docs"))), FileScenario::snapshot(home + QStringLiteral("/docs")));
        QTRY_VERIFY(listed(page->localView(), QStringLiteral("docs")));
        // This is the page's first job, so the download is entry 0. Its card is found by the
        // object name made from the job's id.
        auto *card = page->jobList()->findChild<QWidget *>(QStringLiteral("job-%1").arg(page->model()->jobController()->jobTable.at(0).id));
        QVERIFY(card);
        QVERIFY(card->findChild<QLabel *>(QStringLiteral("jobStatus"))->text().startsWith(QStringLiteral("Finished, 2/2 files")));
        // The direction for a transfer from the remote pane to the local one.
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("jobIcon"))->property("direction").toString(), QStringLiteral("left"));

        // Upload by dragging from the local pane into the remote pane.
        QVERIFY(clickRow(page->localView(), QStringLiteral("upload")));
        // Stands in for the drag itself: the payload comes from the model and is handed straight
        // to the page. No QDrag takes it over, so it is deleted by hand.
        QMimeData *mime = page->localView()->listModel()->mimeData({});
        // The second argument tells the pane dropped on: false is the remote pane, true the local
        // one. The payload is deleted as soon as this returns, while the job may still be running,
        // so handleDrop must have taken what it needs by then.
        page->handleDrop(mime, false);
        delete mime;
        // The file is awaited before the jobs: the earlier download is done already, so
        // allJobsDone on its own could pass before the upload's job was in the table.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home + QStringLiteral("/upload/notes.txt")), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(allJobsDone(page), 8000);
        QTRY_VERIFY(listed(remote, QStringLiteral("upload")));

        // Files dropped from the desktop onto the remote pane go into its folder; onto the
        // local pane they start nothing.
        FileScenario::write(local.filePath(QStringLiteral("desk/dropped file.txt")), "from the desktop");
        QMimeData desktop;
        desktop.setUrls({QUrl::fromLocalFile(local.filePath(QStringLiteral("desk/dropped file.txt")))});
        const int jobsBefore = int(page->model()->jobController()->jobTable.size());
        page->handleDrop(&desktop, true);
        // Checked at once, with no turn of the event loop in between: the drop on the local pane
        // must not have added a job by the time it returns.
        QCOMPARE(page->model()->jobController()->jobTable.size(), jobsBefore);
        page->handleDrop(&desktop, false);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home + QStringLiteral("/dropped file.txt")), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(allJobsDone(page), 8000);

        // A dropped file whose name is not UTF-8 was read as the name with U+FFFD in its place:
        // the file of that other name went instead. Now the dropped file goes, by its bytes.
        {
            // The paths are put together as bytes here, because a QString cannot carry a lone 0xFF
            // byte through to the file system.
            const QByteArray desk = QFile::encodeName(local.filePath(QStringLiteral("desk")));
            auto writeBytes = [](const QByteArray &path, const QByteArray &data) {
                QFile f;
                // Opened by descriptor, since QFile's own open takes its name as a QString.
                // AutoCloseHandle makes the QFile close the descriptor when it goes out of scope,
                // which also writes out its buffer.
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                QCOMPARE_GE(fd, 0);
                QVERIFY(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
                f.write(data);
            };
            // The byte 0xFF occurs in no valid UTF-8 text, so this name cannot be decoded.
            writeBytes(desk + "/raw\xff.txt", "the dropped one");
            // EF BF BD is U+FFFD in UTF-8, the very name that a lossy decoding of the file above
            // would give. The two contents differ, so the test can tell which file was sent.
            writeBytes(desk + "/raw\xef\xbf\xbd.txt", "its look-alike");
            QMimeData raw;
            // The bad byte is appended as the percent escape %FF, the form in which a URL can hold
            // it without decoding it.
            raw.setUrls({QUrl(QUrl::fromLocalFile(local.filePath(QStringLiteral("desk"))).toString() + QStringLiteral("/raw%FF.txt"))});
            page->handleDrop(&raw, false);
            const QByteArray peerHome = QFile::encodeName(home);
            QTRY_COMPARE_WITH_TIMEOUT(::access((peerHome + "/raw\xff.txt").constData(), F_OK), 0, 8000);
            QTRY_VERIFY_WITH_TIMEOUT(allJobsDone(page), 8000);
            QFile got;
            const int fd = ::open((peerHome + "/raw\xff.txt").constData(), O_RDONLY);
            QVERIFY(fd >= 0 && got.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
            QCOMPARE(got.readAll(), QByteArray("the dropped one"));
            // The look-alike must not have reached the peer, neither in place of the dropped file
            // nor beside it.
            QCOMPARE_NE(::access((peerHome + "/raw\xef\xbf\xbd.txt").constData(), F_OK), 0);
        }

        // The same folder again: the overwrite question, answered for all conflicts. (Another
        // row first: two quick clicks on one row would open it.)
        FileScenario::write(local.filePath(QStringLiteral("docs/report 2024.txt")), "changed here");
        QVERIFY(clickRow(remote, QStringLiteral("upload")));
        QVERIFY(clickRow(remote, QStringLiteral("docs")));
        // The local report now holds 12 bytes, "changed here", against the peer's 17, "quarterly
        // numbers", so this download meets a file that differs.
        QTest::mouseClick(remote->transferButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleButton(page, QStringLiteral("overwriteOk")), 8000);
        shot(page, QStringLiteral("ft-02-overwrite-question"));
        page->findChild<QCheckBox *>(QStringLiteral("overwriteRememberBox"))->setChecked(true);
        visibleButton(page, QStringLiteral("overwriteOk"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(allJobsDone(page), 8000);
        QFile changed(local.filePath(QStringLiteral("docs/report 2024.txt")));
        QVERIFY(changed.open(QIODevice::ReadOnly));
        // The peer's text is back, which shows that the answer was carried out and the file was
        // not skipped.
        QCOMPARE(changed.readAll(), QByteArray("quarterly numbers"));
    }

    // Works on the tab that browseAndSendBothWays left open. After the folder has been made and
    // deleted, the same pane is used for the search field.
    void newFolderRenameAndDeleteOnThePeer()
    {
        const QString peer = FileScenario::kLinuxPeer;
        const QString home = FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo");
        FileManagerPage *page = pageFor(peer);
        FileManagerView *remote = page->remoteView();
        QTest::mouseClick(remote->tool(QStringLiteral("Create Folder")), Qt::LeftButton);
        QLineEdit *field = nullptr;
        // The assignment is repeated on each try, as the dialog may open on a later turn; until it
        // does, the field stays null and the wait goes on.
        QTRY_VERIFY((field = page->findChild<QWidget *>(QStringLiteral("createFolderField"))
                                 ? page->findChild<QWidget *>(QStringLiteral("createFolderField"))->findChild<QLineEdit *>()
                                 : nullptr));
        QTest::keyClicks(field, QStringLiteral("a/b"));
        QTest::keyClick(field, Qt::Key_Return);
        // A separator is refused with a message; the dialog stays.
        QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("createFolderField")));
        // The same field can be used again because the refused name left the dialog open. It still
        // holds "a/b", which must go first.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("new folder"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(listed(remote, QStringLiteral("new folder")), 8000);
        QVERIFY(QFileInfo(home + QStringLiteral("/new folder")).isDir());

        // Delete it: the empty-folder question, then it is gone.
        QVERIFY(clickRow(remote, QStringLiteral("new folder")));
        QTRY_VERIFY(remote->tool(QStringLiteral("Delete"))->isEnabled());
        QTest::mouseClick(remote->tool(QStringLiteral("Delete")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleButton(page, QStringLiteral("OK")), 8000);
        shot(page, QStringLiteral("ft-03-delete-question"));
        visibleButton(page, QStringLiteral("OK"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(home + QStringLiteral("/new folder")), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!listed(remote, QStringLiteral("new folder")), 8000);

        // Search filters as one types; Clear brings every row back.
        QTest::mouseClick(remote->findChild<QToolButton *>(QStringLiteral("locationModeButton")), Qt::LeftButton);
        QTRY_COMPARE(remote->locationStatus(), FileManagerView::LocationStatus::fileSearchBar);
        // Of the entries the earlier test left in this folder (docs, upload, the dropped files)
        // only "docs" contains "doc", hence one row.
        QTest::keyClicks(remote->searchEdit(), QStringLiteral("doc"));
        QTRY_COMPARE(remote->listModel()->rowCount(), 1);
        // The same button that opened the search closes it and puts the breadcrumb back.
        QTest::mouseClick(remote->findChild<QToolButton *>(QStringLiteral("locationModeButton")), Qt::LeftButton);
        QTRY_COMPARE_GT(remote->listModel()->rowCount(), 1);
        QCOMPARE(remote->locationStatus(), FileManagerView::LocationStatus::bread);
    }

    // The pane's controls as a user works them: hidden files from "More", sorting by a column
    // header, selection by click, Control, Shift and the keyboard, typing a name, a breadcrumb.
    void paneControls()
    {
        const QString peer = FileScenario::kLinuxPeer;
        const QString home = FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo");
        FileScenario::write(home + QStringLiteral("/sizes/big.bin"), QByteArray(3000, 'b'));
        FileScenario::write(home + QStringLiteral("/sizes/small.txt"), "s");
        FileScenario::write(home + QStringLiteral("/sizes/mid.dat"), QByteArray(300, 'm'));
        FileScenario::write(home + QStringLiteral("/sizes/.secret"), "h");
        FileManagerPage *page = pageFor(peer);
        QVERIFY(page);
        FileController *c = page->model()->remoteController();
        FileManagerView *remote = page->remoteView();
        // Lists the home folder afresh, so that the "sizes" folder written straight to disk above
        // appears in the pane.
        c->goToHomeDirectory();
        QTRY_VERIFY_WITH_TIMEOUT(listed(remote, QStringLiteral("sizes")), 8000);
        // Two clicks on one row open it.
        QVERIFY(clickRow(remote, QStringLiteral("sizes")));
        QVERIFY(clickRow(remote, QStringLiteral("sizes")));
        QTRY_COMPARE_WITH_TIMEOUT(c->directory().path, QStringLiteral("/home/demo/sizes"), 8000);
        QVERIFY(!listed(remote, QStringLiteral(".secret")));
        remote->showMoreMenu(remote->mapToGlobal(QPoint(10, 10)));
        QMenu *more = nullptr;
        QTRY_VERIFY((more = remote->findChild<QMenu *>(QStringLiteral("moreMenu"))));
        QAction *hidden = more->findChild<QAction *>(QStringLiteral("showHidden"));
        QVERIFY(hidden);
        hidden->trigger();
        more->close();
        QTRY_VERIFY_WITH_TIMEOUT(listed(remote, QStringLiteral(".secret")), 8000);

        // Size column: largest file first.
        auto *header = remote->listView()->horizontalHeader();
        // Section 2 is the size column. The click goes to the header's viewport, where a header
        // view receives its mouse events, and 10 pixels into the section, away from the edge where
        // a drag would resize it.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 10, 10));
        QTRY_COMPARE(c->sortBy(), SortBy::size);
        // Sizes are 3000 and 300 bytes, then 1 byte each for ".secret" and "small.txt". The order
        // of those two equal ones is not checked here.
        QCOMPARE(remote->listModel()->entryAt(0).name, QStringLiteral("big.bin"));
        QCOMPARE(remote->listModel()->entryAt(1).name, QStringLiteral("mid.dat"));

        // Click, Shift-click, Control-click.
        QVERIFY(clickRow(remote, QStringLiteral("big.bin")));
        QVERIFY(clickRow(remote, QStringLiteral("small.txt"), Qt::ShiftModifier));
        // From "big.bin" in row 0 down to "small.txt" takes in all four rows, ".secret" included,
        // as hidden files are now shown.
        QTRY_COMPARE(c->selectedItems().items().size(), 4);
        // A Control-click on a selected row takes it out of the selection: four less "mid.dat"
        // leaves three.
        QVERIFY(clickRow(remote, QStringLiteral("mid.dat"), Qt::ControlModifier));
        QTRY_COMPARE(c->selectedItems().items().size(), 3);
        // The keyboard: Down moves the single selection.
        QVERIFY(clickRow(remote, QStringLiteral("big.bin")));
        remote->listView()->setFocus();
        // The plain click before this cut the selection down to row 0, so Down goes to row 1,
        // "mid.dat" in the order by size.
        QTest::keyClick(remote->listView(), Qt::Key_Down);
        QTRY_COMPARE(c->selectedItems().items().size(), 1);
        QCOMPARE(c->selectedItems().items().at(0).name, QStringLiteral("mid.dat"));
        // Typing a name's start jumps to it.
        QTest::keyClicks(remote->listView(), QStringLiteral("sm"));
        QTRY_COMPARE(c->selectedItems().items().at(0).name, QStringLiteral("small.txt"));

        // The breadcrumb's first item opens the root.
        remote->pressBreadcrumb(0);
        QTRY_COMPARE_WITH_TIMEOUT(c->directory().path, QStringLiteral("/"), 8000);
        // Goes back to the folder that was open before the breadcrumb was pressed, not to the
        // parent, since the root has none.
        c->goBack();
        QTRY_COMPARE_WITH_TIMEOUT(c->directory().path, QStringLiteral("/home/demo/sizes"), 8000);
        shot(page, QStringLiteral("ft-07-pane-controls"));
    }

    void aSecondRequestSelectsTheTabAndASecondPeerGetsItsOwn()
    {
        const QString peer = FileScenario::kLinuxPeer;
        // Taken before the second request for this peer, to show at the end that the request
        // opened no further session.
        const int before = fileTransferSessions(peer);
        transfer(FileScenario::kWindowsPeer);
        QTRY_VERIFY_WITH_TIMEOUT(pageFor(FileScenario::kWindowsPeer), 8000);
        FileManagerTabPage *tabs = tabsOf(f->facility.get(), 1);
        // Tabs stand in the order they were opened: the first peer is at index 0, which the
        // selection check below relies on.
        QTRY_COMPARE(keys(tabs), (QStringList{peer, FileScenario::kWindowsPeer}));
        FileManagerView *win = pageFor(FileScenario::kWindowsPeer)->remoteView();
        QTRY_VERIFY_WITH_TIMEOUT(listed(win, QStringLiteral("Users")) || win->breadcrumbTexts().value(0) == QStringLiteral("C:\\"), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(win->breadcrumbTexts(), (QStringList{"C:\\", "Users", "demo"}), 8000);
        // Up from the drive's root lists the drives.
        win->controller()->goToParentDirectory();
        // Each step up is awaited before the next one, as it starts from the folder the controller
        // holds: C:\Users\demo, then C:\Users, then C:\, then the list of drives.
        QTRY_COMPARE(win->controller()->directory().path, QStringLiteral("C:\\Users"));
        win->controller()->goToParentDirectory();
        QTRY_COMPARE(win->controller()->directory().path, QStringLiteral("C:\\"));
        win->controller()->goToParentDirectory();
        QTRY_COMPARE_WITH_TIMEOUT(win->breadcrumbTexts(), QStringList{"This PC"}, 8000);
        QVERIFY(listed(win, QStringLiteral("C:")));
        shot(win, QStringLiteral("ft-04-windows-drives"));

        transfer(peer);
        // The second request has been dealt with once the first tab is selected, so the session
        // count compared next is not read too early.
        QTRY_COMPARE(tabs->controller()->state().selected, 0);
        QCOMPARE(fileTransferSessions(peer), before);
        QCOMPARE(keys(tabs).size(), 2);
    }

    void aCutTransferComesBackPausedAndResumes()
    {
        const QString slow = FileScenario::kSlowPeer;
        QByteArray big(6 * 1024 * 1024, 'z');
        // One byte differs from the rest of the 6,291,456, so the content is not the same at every
        // offset.
        big[123] = 'a';
        FileScenario::write(local.filePath(QStringLiteral("big/archive.bin")), big);
        transfer(slow);
        QTRY_VERIFY_WITH_TIMEOUT(pageFor(slow), 8000);
        FileManagerPage *page = pageFor(slow);
        // The remote pane must have a folder before anything is sent, since that folder is where
        // the file goes.
        QTRY_VERIFY_WITH_TIMEOUT(!page->model()->remoteController()->directory().path.isEmpty(), 8000);
        openLocal(page, local.filePath(QStringLiteral("big")));
        QVERIFY(clickRow(page->localView(), QStringLiteral("archive.bin")));
        QTest::mouseClick(page->localView()->transferButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->jobList()->findChild<QWidget *>(QStringLiteral("jobProgress")), 8000);
        // Some bytes must have gone over before the window is closed, so that the job is cut in
        // the middle and not before it began.
        QTRY_COMPARE_GT_WITH_TIMEOUT(page->model()->jobController()->jobTable.at(0).finishedSize, 0, 8000);
        shot(page, QStringLiteral("ft-05-job-running"));

        // The user closes the window while it runs.
        FileManagerTabPage *tabs = tabsOf(f->facility.get(), 1);
        // Closes all tabs of the window, those of the earlier tests too. Only the slow peer's
        // comes back below, so the next test starts with one tab.
        tabs->controller()->clear();
        // The new request waits until the unfinished job has been kept; made earlier, it could
        // find nothing to resume.
        QTRY_VERIFY_WITH_TIMEOUT(CoreTestApi::instance().log().contains(QStringLiteral("kept for the next session")), 8000);

        transfer(slow);
        QTRY_VERIFY_WITH_TIMEOUT(pageFor(slow), 8000);
        // Fetched again: the earlier pointer belongs to the tab that was closed.
        page = pageFor(slow);
        QTRY_VERIFY_WITH_TIMEOUT(page->jobList()->findChild<QToolButton *>(QStringLiteral("jobResume")), 8000);
        shot(page, QStringLiteral("ft-06-paused-after-reopen"));
        QTest::mouseClick(page->jobList()->findChild<QToolButton *>(QStringLiteral("jobResume")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(allJobsDone(page), 10000);
        QFile f2(FileScenario::peerRoot(FileScenario::kSlowPeer) + QStringLiteral("/home/demo/archive.bin"));
        QVERIFY(f2.open(QIODevice::ReadOnly));
        // The whole file is compared, so a gap, a repeated block or a wrong offset where the
        // transfer was taken up again would show.
        QCOMPARE(f2.readAll(), big);
    }

    // The close button of a window with two tabs once did nothing: the window-wide dialogs had
    // no overlay in the file-transfer window.
    void twoTabsAskBeforeTheWindowCloses()
    {
        FileManagerTabPage *tabs = tabsOf(f->facility.get(), 1);
        QVERIFY(tabs);
        transfer(FileScenario::kLinuxPeer);
        // The slow peer's tab left by the previous test and this one make two.
        QTRY_COMPARE_WITH_TIMEOUT(keys(tabs).size(), 2, 8000);
        // The window may be deleted when it closes. The QPointer then turns null, which the last
        // check accepts as closed.
        QPointer<QWidget> host = tabs->window();
        QTRY_VERIFY(host->isVisible());
        // Looks the dialog up on each call, because it comes and goes between the steps. Null
        // means no window, no dialog, or one that is hidden.
        auto confirmation = [&host]() -> QWidget * {
            QWidget *d = host ? host->findChild<QWidget *>(QStringLiteral("closeConfirmDialog")) : nullptr;
            return d && d->isVisible() ? d : nullptr;
        };
        auto *close = tabs->findChild<QAbstractButton *>(QStringLiteral("closeButton"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(confirmation());
        QVERIFY(confirmation()->findChild<QCheckBox *>(QStringLiteral("confirmClosingTabsBox")));
        shot(tabs, QStringLiteral("ft-07-close-two-tabs"));
        QTest::mouseClick(confirmation()->findChild<QAbstractButton *>(QStringLiteral("closeConfirmCancel")), Qt::LeftButton);
        QTRY_VERIFY(!confirmation());
        QCOMPARE(keys(tabs).size(), 2);
        QVERIFY(host->isVisible());

        // A second round with the other answer. The button found before is still valid, since
        // Cancel left the window and both tabs in place.
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(confirmation());
        QTest::mouseClick(confirmation()->findChild<QAbstractButton *>(QStringLiteral("closeConfirmOk")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!host || !host->isVisible(), 5000);
    }

    // The window closed with its close button comes back for the next transfer.
    void aTransferAfterTheWindowClosedOpensItAgain()
    {
        transfer(FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(pageFor(FileScenario::kLinuxPeer), 8000);
        QPointer<QWidget> host = pageFor(FileScenario::kLinuxPeer)->window();
        QTRY_VERIFY(host->isVisible());
        // Closed by the window manager's close, with one tab.
        host->close();
        QTRY_VERIFY_WITH_TIMEOUT(!host || !host->isVisible(), 5000);
        // The old page must be gone as well; if it were still found, the wait after the next
        // request would pass on it without a new one having opened.
        QTRY_VERIFY_WITH_TIMEOUT(!pageFor(FileScenario::kLinuxPeer), 5000);
        transfer(FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(pageFor(FileScenario::kLinuxPeer), 8000);
        QTRY_VERIFY(pageFor(FileScenario::kLinuxPeer)->window()->isVisible());
    }

    // A peer that cannot be reached: its error stands alone in the window. An unknown ID's
    // error came before the page's own start, which then put "Connecting..." over it for good.
    void anUnreachablePeerShowsItsErrorAlone_data()
    {
        // Both rows go through the same steps: an ID made of digits and one made of letters.
        QTest::addColumn<QString>("peer");
        QTest::newRow("unknown number") << "999999999";
        QTest::newRow("letters") << "abcdefgh";
    }
    void anUnreachablePeerShowsItsErrorAlone()
    {
        QFETCH(QString, peer);
        transfer(peer);
        QTRY_VERIFY_WITH_TIMEOUT(pageFor(peer), 8000);
        // The page may be deleted while the test waits, so it is held by a QPointer and checked on
        // each use.
        QPointer<FileManagerPage> page = pageFor(peer);
        // Several widgets can share the name, so one visible among them is enough. With the page
        // gone the answer is false.
        const auto shown = [&page](const QString &name) {
            const QList<QWidget *> found = page ? page->findChildren<QWidget *>(name) : QList<QWidget *>();
            return std::any_of(found.cbegin(), found.cend(), [](const QWidget *w) { return w->isVisible(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("msgBox")), 8000);
        // The page's own start (on the turn after it was made) has run by the time the box shows.
        QVERIFY(!QTest::qWaitFor([&] { return !page || shown(QStringLiteral("loadingContent")); }, 300));
        // The wait above ends early if the loading content appears or the page goes, so passing it
        // takes the full 300 ms; the error box must still be there after that.
        QVERIFY(shown(QStringLiteral("msgBox")));
    }
};

TESSAVON_FILE_TEST_MAIN(FileTransferJourneyTest)
#include "file_transfer_journey_test.moc"
