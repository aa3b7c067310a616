// What a file pane shows against the stand-in's simulated peers: the sort arrow, the drive
// menu, names that are not sent, and what a cancelled or resumed transfer leaves.
#include "support/file_scenario.h"
#include "support/printable.h"
#include "support/test_support.h"

#include "models/files/path_util.h"

#include "foundation/root_overlay.h"
#include "foundation/language_switch.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/overlay_key_state.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "pages/file_list_model.h"
#include "pages/file_manager_view.h"
#include "models/shared/session_state.h"
#include "pages/file_transfer_dialogs.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>
#include <QSignalSpy>

namespace {

// One file-transfer session to a peer of the scenario, with its dialogs and toasts on a
// widget of its own and its remote pane shown.
struct PaneSession {
    PaneSession(WindowContext &window, const QString &peer)
    {
        root.resize(1200, 700);
        root.show();
        window.rootOverlay().setOverlay(&root);
        session = std::make_unique<Session>(window);
        model = FileModel::of(session.get());
        model->setDialogs(std::make_unique<FileTransferDialogs>(window, session.get()));
        key.mount(&root);
        session->dialogManager().setOverlayState(&key);
        SessionRequest a;
        a.id = peer;
        a.type = WindowType::FileTransfer;
        session->start(a);
        pane = new FileManagerView(model->remoteController(), session.get(), &root);
        pane->setGeometry(0, 0, 1200, 700);
        pane->show();
    }
    ~PaneSession()
    {
        delete pane;
        if (session)
            awaitTask(session->close(true));
    }
    FileController *local() const { return model->localController(); }
    FileController *remote() const { return model->remoteController(); }
    QString toastText() const
    {
        for (auto *t : root.findChildren<QLabel *>(QStringLiteral("toast")))
            if (t->isVisible())
                return t->text();
        return {};
    }
    QWidget root;
    OverlayKeyState key;
    std::unique_ptr<Session> session;
    FileModel *model = nullptr;
    FileManagerView *pane = nullptr;
};

// Which way the sort arrow in a header section points: +1 up, -1 down, 0 none found. The
// arrow is the only mark in the right part of the section (the title sits at its left).
int arrowDirection(QHeaderView *header, int section)
{
    const QImage image = header->grab().toImage();
    const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
    const int left = std::max(header->sectionViewportPosition(section), right - 30);
    const QColor background = image.pixelColor(right - 2, image.height() / 2 - 6);
    QList<int> widths;
    // The header's top and bottom lines are left out.
    for (int y = 3; y < image.height() - 3; ++y) {
        int ink = 0;
        for (int x = left; x < right - 1; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.lightness() - background.lightness()) > 60)
                ++ink;
        }
        if (ink > 0)
            widths << ink;
    }
    if (widths.size() < 2 || widths.first() == widths.last())
        return 0;
    return widths.first() < widths.last() ? 1 : -1;
}

} // namespace

class FilePaneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;
    QTemporaryDir localDir;

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }

    // Covers the breadcrumb scrolled to its end with its first visible component cut at the
    // left edge (":\\" for "C:\\" at scale 2), and the last component cut off when the row
    // had not been laid out yet.
    void theBreadcrumbShowsItsEndWithNoComponentCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 330;
        QTest::newRow("a little narrower than the path") << 480;
        QTest::newRow("wide") << 1200;
    }
    void theBreadcrumbShowsItsEndWithNoComponentCut()
    {
        QFETCH(int, width);
        const QString deep = QStringLiteral("/Users/demo/Projekte/Abrechnung 2026/Quartal eins");
        QDir().mkpath(FileScenario::peerRoot(FileScenario::kWindowsPeer) + deep);
        PaneSession s(*window, FileScenario::kWindowsPeer);
        s.pane->setGeometry(0, 0, width, 700);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        runDetached(s.remote()->openDirectory(QStringLiteral("C:\\Users\\demo\\Projekte\\Abrechnung 2026\\Quartal eins")));
        QTRY_COMPARE_WITH_TIMEOUT(s.pane->breadcrumbTexts().size(), 6, 10000);
        auto *scroll = s.pane->findChild<QScrollArea *>();
        QWidget *viewport = scroll->viewport();
        const auto crumbs = [&] {
            QList<QRect> out;
            for (auto *b : scroll->widget()->findChildren<QToolButton *>(QStringLiteral("crumb")))
                out << QRect(b->mapTo(viewport, QPoint(0, 0)), b->size());
            std::sort(out.begin(), out.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
            return out;
        };
        // The last component comes into view.
        QTRY_VERIFY_WITH_TIMEOUT(viewport->rect().contains(crumbs().last()), 5000);
        for (const QRect &r : crumbs())
            QVERIFY2(viewport->rect().contains(r) || !viewport->rect().intersects(r),
                     qPrintable(QStringLiteral("a component cut at %1..%2 of %3").arg(r.left()).arg(r.right()).arg(viewport->width())));
        if (width >= 1200)
            QVERIFY(viewport->rect().contains(crumbs().first()));
    }

    // Covers the Modified column cutting the seconds off its dates ("14:32:2...") in a window
    // 1280 wide (here 1000): a share of the window's width was too narrow for the date.
    void theModifiedColumnHoldsTheWholeDate()
    {
        PaneSession s(*window, FileScenario::kLinuxPeer);
        s.root.resize(1000, 700);
        s.pane->setGeometry(0, 0, 480, 700);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        FileListView *list = s.pane->listView();
        QFont f = list->font();
        f.setPixelSize(12);
        Entry e;
        e.modifiedTime = QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)).toSecsSinceEpoch();
        const QString text = FileListModel::modifiedText(e);
        // The delegate's margins (6 and 4) around the text it draws.
        QTRY_VERIFY2(list->columnWidth(1) >= QFontMetrics(f).horizontalAdvance(text) + 10,
                     qPrintable(QStringLiteral("%1 for %2").arg(list->columnWidth(1)).arg(QFontMetrics(f).horizontalAdvance(text))));
    }

    // Covers a name holding a line break shown on one line in the list and on two in the
    // overwrite question: both show it the same, on one line.
    void aNameWithALineBreakIsOneLineEverywhere()
    {
        FileScenario::write(FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo/two\nlines.txt"), "x");
        auto cleanup =
            qScopeGuard([] { QFile::remove(FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo/two\nlines.txt")); });
        PaneSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        runDetached(s.remote()->refresh());
        FileListModel *m = s.pane->listModel();
        int row = -1;
        QTRY_COMPARE_GE_WITH_TIMEOUT((row =
                                          [m] {
                                              for (int r = 0; r < m->rowCount(); ++r)
                                                  if (m->entryAt(r).name == QStringLiteral("two\nlines.txt"))
                                                      return r;
                                              return -1;
                                          }()),
                                     0, 10000);
        const QString listed = m->data(m->index(row, FileListModel::NameColumn), Qt::DisplayRole).toString();
        QVERIFY(!listed.contains(QLatin1Char('\n')));
        QCOMPARE(tooltipShows(m->data(m->index(row, FileListModel::NameColumn), Qt::ToolTipRole).toString()), listed);

        auto asking = s.model->showFileConfirmDialog(QStringLiteral("Overwrite"), QStringLiteral("/home/demo/two\nlines.txt"), false);
        QLabel *path = nullptr;
        QTRY_VERIFY((path = s.root.findChild<QLabel *>(QStringLiteral("overwritePath"))) && path->isVisible());
        QCOMPARE(path->text(), QStringLiteral("/home/demo/") + listed);
        s.session->dialogManager().dismissAll();
    }

    // The German delete question cut its red warning at the dialog's edge. The question fits
    // its whole text in every language: each line of the warning inside the label, the label
    // inside the dialog.
    void theDeleteWarningFitsItsText_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("German") << QStringLiteral("de");
    }
    void theDeleteWarningFitsItsText()
    {
        QFETCH(QString, lang);
        TessavonImpl &impl = window->coreBridge().binding();
        auto restore = qScopeGuard([this, &impl] {
            awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), QString()));
            LanguageSwitch::of(*window).switchWindow();
        });
        awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), lang));
        LanguageSwitch::of(*window).switchWindow();
        PaneSession s(*window, FileScenario::kLinuxPeer);
        auto asking = s.model->dialogs()->askRemove(QStringLiteral("Delete"), QStringLiteral("/home/demo/a.txt"), true, false);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = s.root.findChild<QWidget *>(QStringLiteral("removeDialog"))) && dialog->isVisible());
        QLabel *warn = nullptr;
        for (QLabel *l : dialog->findChildren<QLabel *>())
            if (l->text() == translate(*window, QStringLiteral("This is irreversible!")))
                warn = l;
        QVERIFY(warn && warn->isVisible());
        if (lang == QLatin1String("de"))
            QVERIFY2(warn->text().startsWith(QStringLiteral("Dies")), qPrintable(warn->text()));
        warn->ensurePolished();
        const QRect room = warn->contentsRect();
        const QRect needed = warn->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, warn->text());
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height())));
        const QRect inDialog(warn->mapTo(dialog, QPoint(0, 0)), warn->size());
        QVERIFY2(dialog->rect().contains(inDialog), qPrintable(QStringLiteral("%1 wide").arg(inDialog.right())));
        s.session->dialogManager().dismissAll();
    }

    // An ascending column showed a downward arrow.
    void theSortArrowPointsUpWhenAscending()
    {
        PaneSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        QHeaderView *header = s.pane->listView()->horizontalHeader();
        QCOMPARE(s.remote()->sortBy(), SortBy::name);
        QVERIFY(s.remote()->sortAscending());
        QTRY_COMPARE(arrowDirection(header, 0), 1);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        QTRY_VERIFY(!s.remote()->sortAscending());
        QTRY_COMPARE(arrowDirection(header, 0), -1);
        // Another column starts ascending, its arrow up.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
        QTRY_COMPARE(s.remote()->sortBy(), SortBy::size);
        QTRY_COMPARE(arrowDirection(header, 2), 1);
    }

    // The column titles stayed in English after the language was switched with the pane open.
    void theColumnTitlesFollowALanguageSwitch()
    {
        TessavonImpl &impl = window->coreBridge().binding();
        auto restore = qScopeGuard([&impl] { awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), QString())); });
        PaneSession s(*window, FileScenario::kLinuxPeer);
        const auto titles = [&s] {
            QStringList out;
            for (int c = 0; c < 3; ++c)
                out << s.pane->listModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            return out;
        };
        QCOMPARE(titles(), (QStringList{"Name", "Modified", "Size"}));
        awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        LanguageSwitch::of(*window).switchWindow();
        QCOMPARE(titles(), (QStringList{"Name", QStringLiteral("Geändert"), QStringLiteral("Größe")}));
    }

    // "This PC" had no icon, and the divider after the last drive was not drawn.
    void theDriveMenuShowsThisPcWithItsIconAndADividerAfterTheDrives()
    {
        PaneSession s(*window, FileScenario::kWindowsPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        s.pane->showRootMenu();
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = s.pane->findChild<QMenu *>(QStringLiteral("rootMenu"))) && menu->isVisible());
        const QList<QAction *> actions = menu->actions();
        QCOMPARE_GE(actions.size(), 4);
        QCOMPARE(actions.first()->text(), QStringLiteral("This PC"));
        QVERIFY(!actions.first()->icon().isNull());
        QVERIFY(actions.at(1)->isSeparator());
        QVERIFY(!actions.at(2)->isSeparator());
        QCOMPARE(actions.at(2)->text(), QStringLiteral("C:"));
        QVERIFY(!actions.at(2)->icon().isNull());
        QVERIFY(actions.last()->isSeparator());
        QVERIFY2(menu->actionGeometry(actions.last()).height() > 0, "the divider after the last drive is drawn");
        menu->close();
    }

    // Names that are not single valid names on both computers were dropped without a word.
    void namesThatAreNotSentAreNamedInAToast_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a backslash") << "x\\y.txt";
        QTest::newRow("a drive colon") << "c:d.txt";
        QTest::newRow("climbing out") << "..\\..\\evil.txt";
    }
    void namesThatAreNotSentAreNamedInAToast()
    {
        QFETCH(QString, name);
        const QString folder = localDir.filePath(QStringLiteral("unsafe-") + QString::number(QTest::currentDataTag()[0]));
        FileScenario::write(folder + QLatin1Char('/') + name, "x");
        FileScenario::write(folder + QStringLiteral("/fine.txt"), "fine");
        QFile::remove(FileScenario::peerRoot(FileScenario::kWindowsPeer) + QStringLiteral("/Users/demo/fine.txt"));
        PaneSession s(*window, FileScenario::kWindowsPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        s.local()->toggleShowHidden(); // "..\..\evil.txt" starts with a dot
        awaitTask(s.local()->openDirectory(folder));
        QTRY_VERIFY(!FileScenario::entryNamed(s.local(), name).name.isEmpty());
        CoreTestApi::instance().clearCalls();
        awaitTask(s.local()->sendFiles({FileScenario::entryNamed(s.local(), name), FileScenario::entryNamed(s.local(), QStringLiteral("fine.txt"))},
                                       true, s.remote()->directoryData()));
        // Named as every view shows names (a backslash doubled).
        QTRY_VERIFY(s.toastText().contains(PathUtil::displayText(name)));
        QVERIFY(s.toastText().startsWith(QStringLiteral("Skipped, not a valid file name on both computers")));
        QVERIFY(!s.toastText().contains(QStringLiteral("fine.txt")));
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_send_files")).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(s.model->jobController()->jobTable.at(0).state, JobState::done, 10000);
    }

    // Names inside a sent folder that are not valid on both computers were written as they
    // were (receiving from a Windows peer) without a word; now they are named in the same
    // toast as a single entry's, both ways, and the folder's other files go.
    void namesInsideAFolderAreNamedInTheSameToast_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::newRow("received from the peer") << true;
        QTest::newRow("sent to the peer") << false;
    }
    void namesInsideAFolderAreNamedInTheSameToast()
    {
        QFETCH(bool, receive);
        const QString peerHome = FileScenario::peerRoot(FileScenario::kWindowsPeer) + QStringLiteral("/Users/demo");
        const QString name = receive ? QStringLiteral("got-names") : QStringLiteral("sent-names");
        const QString source = (receive ? peerHome : localDir.filePath(QStringLiteral("names-src"))) + QLatin1Char('/') + name;
        const QString target = (receive ? localDir.filePath(QStringLiteral("names-dst")) : peerHome) + QLatin1Char('/') + name;
        FileScenario::write(source + QStringLiteral("/a:b.txt"), "colon");
        FileScenario::write(source + QStringLiteral("/sub\\inner.txt"), "odd");
        FileScenario::write(source + QStringLiteral("/fine.txt"), "fine");
        QDir().mkpath(QFileInfo(target).path());
        PaneSession s(*window, FileScenario::kWindowsPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        awaitTask(s.local()->openDirectory(receive ? QFileInfo(target).path() : QFileInfo(source).path()));
        FileController *from = receive ? s.remote() : s.local();
        FileController *to = receive ? s.local() : s.remote();
        QTRY_VERIFY(!FileScenario::entryNamed(from, name).name.isEmpty());
        awaitTask(from->sendFiles({FileScenario::entryNamed(from, name)}, !receive, to->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(s.toastText().startsWith(QStringLiteral("Skipped, not a valid file name on both computers")), 10000);
        QVERIFY2(s.toastText().contains(QStringLiteral("a:b.txt")) && s.toastText().contains(QStringLiteral("sub\\\\inner.txt")),
                 qPrintable(s.toastText()));
        QVERIFY(!s.toastText().contains(QStringLiteral("fine.txt")));
        QTRY_COMPARE_WITH_TIMEOUT(FileScenario::snapshot(target), (QMap<QString, QByteArray>{{"fine.txt", "fine"}}), 10000);
    }

    // A cancelled upload left its partial file on the peer, and the panes were not read again.
    void aCancelledTransferTakesItsPartialFileAway()
    {
        const QString peerHome = FileScenario::peerRoot(FileScenario::kSlowPeer) + QStringLiteral("/home/demo");
        const QString folder = localDir.filePath(QStringLiteral("cancel"));
        FileScenario::write(folder + QStringLiteral("/big.bin"), QByteArray(8 * 1024 * 1024, 'b'));
        PaneSession s(*window, FileScenario::kSlowPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        awaitTask(s.local()->openDirectory(folder));
        QTRY_VERIFY(!FileScenario::entryNamed(s.local(), QStringLiteral("big.bin")).name.isEmpty());
        awaitTask(s.local()->sendFiles({FileScenario::entryNamed(s.local(), QStringLiteral("big.bin"))}, true, s.remote()->directoryData()));
        JobController *jobs = s.model->jobController();
        QTRY_VERIFY_WITH_TIMEOUT(!jobs->jobTable.isEmpty() && jobs->jobTable.at(0).finishedSize > 0, 10000);
        QVERIFY(QFileInfo::exists(peerHome + QStringLiteral("/big.bin")));
        CoreTestApi::instance().clearCalls();
        // What the job card's Delete does: the row goes, then the job is cancelled.
        const int id = jobs->jobTable.at(0).id;
        jobs->removeRow(0);
        awaitTask(jobs->cancelJob(id));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(peerHome + QStringLiteral("/big.bin")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!CoreTestApi::instance().callsOf(QStringLiteral("session_read_remote_dir")).isEmpty(), 10000);
        QVERIFY(FileScenario::entryNamed(s.remote(), QStringLiteral("big.bin")).name.isEmpty());
    }

    // A cancelled overwrite keeps the file that was there (nothing of this job's own to take).
    void aCancelledTransferKeepsAFileThatWasThere()
    {
        const QString peerHome = FileScenario::peerRoot(FileScenario::kSlowPeer) + QStringLiteral("/home/demo");
        FileScenario::write(peerHome + QStringLiteral("/kept.bin"), "old");
        const QString folder = localDir.filePath(QStringLiteral("keep"));
        FileScenario::write(folder + QStringLiteral("/kept.bin"), QByteArray(8 * 1024 * 1024, 'k'));
        PaneSession s(*window, FileScenario::kSlowPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        awaitTask(s.local()->openDirectory(folder));
        QTRY_VERIFY(!FileScenario::entryNamed(s.local(), QStringLiteral("kept.bin")).name.isEmpty());
        QSignalSpy asked(s.model, &FileModel::confirmDialogShown);
        awaitTask(s.local()->sendFiles({FileScenario::entryNamed(s.local(), QStringLiteral("kept.bin"))}, true, s.remote()->directoryData()));
        JobController *jobs = s.model->jobController();
        QTRY_COMPARE_GT_WITH_TIMEOUT(asked.size(), 0, 10000);
        CoreTestApi::instance().clearCalls();
        const int id = jobs->jobTable.at(0).id;
        jobs->removeRow(0);
        awaitTask(jobs->cancelJob(id));
        s.session->dialogManager().dismissAll();
        QTRY_VERIFY_WITH_TIMEOUT(!CoreTestApi::instance().callsOf(QStringLiteral("session_read_remote_dir")).isEmpty(), 10000);
        QFile kept(peerHome + QStringLiteral("/kept.bin"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }

    // A resumed transfer showed nothing of what it had already sent until the link had carried
    // those bytes again.
    void aResumedTransferStartsWhereItStopped()
    {
        const QString peerHome = FileScenario::peerRoot(FileScenario::kSlowPeer) + QStringLiteral("/home/demo");
        const QString folder = localDir.filePath(QStringLiteral("resume"));
        QByteArray big(8 * 1024 * 1024, 'r');
        big[4321] = 'x';
        FileScenario::write(folder + QStringLiteral("/resume.bin"), big);
        qint64 kept = 0;
        int cutJob = 0;
        {
            PaneSession s(*window, FileScenario::kSlowPeer);
            QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
            awaitTask(s.local()->openDirectory(folder));
            QTRY_VERIFY(!FileScenario::entryNamed(s.local(), QStringLiteral("resume.bin")).name.isEmpty());
            awaitTask(s.local()->sendFiles({FileScenario::entryNamed(s.local(), QStringLiteral("resume.bin"))}, true, s.remote()->directoryData()));
            JobController *jobs = s.model->jobController();
            QTRY_VERIFY_WITH_TIMEOUT(!jobs->jobTable.isEmpty() && jobs->jobTable.at(0).finishedSize > 1024 * 1024, 10000);
            cutJob = jobs->jobTable.at(0).id;
        } // the session goes while the file is half sent
        QTRY_VERIFY_WITH_TIMEOUT(
            CoreTestApi::instance().log().contains(QStringLiteral("transfer %1 cut at file 0; kept for the next session").arg(cutJob)), 10000);
        QTRY_COMPARE_GT_WITH_TIMEOUT((kept = QFileInfo(peerHome + QStringLiteral("/resume.bin")).size()), 0, 10000);

        PaneSession s(*window, FileScenario::kSlowPeer);
        JobController *jobs = s.model->jobController();
        QTRY_VERIFY_WITH_TIMEOUT(!jobs->jobTable.isEmpty() && jobs->jobTable.at(0).state == JobState::paused, 10000);
        kept = QFileInfo(peerHome + QStringLiteral("/resume.bin")).size();
        // Until it is resumed, the partly sent file is marked as such in the peer's pane.
        auto sizeCell = [&s]() {
            FileListModel *m = s.pane->listModel();
            const int row = m->rowOfPath(QStringLiteral("/home/demo/resume.bin"));
            return row < 0 ? QString() : m->data(m->index(row, FileListModel::SizeColumn), Qt::DisplayRole).toString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(sizeCell().endsWith(QStringLiteral("(partial)")), 10000);
        QList<qint64> reported;
        connect(jobs, &JobController::tableChanged, this, [&reported, jobs] {
            if (!jobs->jobTable.isEmpty() && jobs->jobTable.at(0).finishedSize > 0 &&
                (reported.isEmpty() || reported.last() != jobs->jobTable.at(0).finishedSize))
                reported << jobs->jobTable.at(0).finishedSize;
        });
        jobs->resumeJob(jobs->jobTable.at(0).id);
        QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), 10000);
        // The first figure is the part that was already there, before the link carries more.
        QCOMPARE(reported.first(), kept);
        QTRY_COMPARE_WITH_TIMEOUT(jobs->jobTable.at(0).state, JobState::done, 15000);
        QTRY_COMPARE(sizeCell(), QStringLiteral("8.00 MB"));
        QFile f(peerHome + QStringLiteral("/resume.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), big);
    }
};

TESSAVON_FILE_TEST_MAIN(FilePaneTest)
#include "file_pane_test.moc"
