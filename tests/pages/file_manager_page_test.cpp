// The job column of the file manager page: whatever a job's lines hold, its buttons stay in
// view without a sideways bar, the column keeps its place while jobs change, and a new job is
// scrolled into view.
#include "support/file_scenario.h"
#include "support/test_support.h"
#include "widgets/window/column_placement.h"
#include "widgets/window/cut_texts.h"

#include "foundation/my_theme.h"
#include "foundation/window_context.h"
#include "pages/file_manager_page.h"
#include "pages/file_list_model.h"
#include "pages/file_manager_view.h"
#include "models/files/path_util.h"
#include "models/files/file_model.h"
#include "models/files/job_controller.h"
#include "foundation/language_switch.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <cstdlib>

namespace {

Entry jobEntry(const QString &path)
{
    Entry e;
    e.path = path;
    e.name = path.section(QLatin1Char('/'), -1);
    e.entryType = 4;
    return e;
}

// The visible part of `w` inside the scroll area's viewport, in viewport coordinates.
QRect inViewport(QScrollArea *area, QWidget *w)
{
    const QPoint topLeft = w->mapTo(area->viewport(), QPoint(0, 0));
    return QRect(topLeft, w->size());
}

// Lets the pending layout requests run (a card's size reaches the column in a few rounds).
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

class FileManagerPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;

    struct Page {
        explicit Page(WindowContext &window, QSize size)
        {
            FileManagerPageArgs args;
            args.request.id = QLatin1String(FileScenario::kLinuxPeer);
            page = std::make_unique<FileManagerPage>(window, args);
            page->resize(size);
            page->show();
        }
        JobController *jobs() const { return page->model()->jobController(); }
        QScrollArea *column() const { return page->findChild<QScrollArea *>(QStringLiteral("jobTable")); }
        QWidget *card(int id) const
        {
            QWidget *row = page->jobList()->findChild<QWidget *>(QStringLiteral("job-%1").arg(id));
            return row ? row->parentWidget() : nullptr;
        }
        std::unique_ptr<FileManagerPage> page;
    };

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }

    // Covers one job with a long error line widening the column: a sideways bar appeared and
    // every job's buttons moved out of view (also at 1920 x 1080).
    void aLongErrorLineKeepsTheButtonsInView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("error");
        const QString names = QStringLiteral("left out, a link or folder leading outside the folder: ") +
                              QStringList(200, QStringLiteral("docs/some folder/a file name.txt")).join(QStringLiteral(", "));
        const QString oneWord = QString(3000, QLatin1Char('x'));
        QTest::newRow("1300 wide, a list of names") << QSize(1300, 740) << names;
        QTest::newRow("1920 wide, a list of names") << QSize(1920, 1040) << names;
        QTest::newRow("1300 wide, one long word") << QSize(1300, 740) << oneWord;
        QTest::newRow("narrow, one long word") << QSize(700, 500) << oneWord;
    }
    void aLongErrorLineKeepsTheButtonsInView()
    {
        QFETCH(QSize, size);
        QFETCH(QString, error);
        Page p(*window, size);
        JobController *jobs = p.jobs();
        const int ok = jobs->addTransferJob(jobEntry(QStringLiteral("/home/demo/ok.txt")), true);
        const int failed = jobs->addTransferJob(jobEntry(QStringLiteral("/home/demo/") + QString(300, QLatin1Char('n'))), true);
        jobs->jobTable[jobs->getJob(failed)].state = JobState::error;
        jobs->jobTable[jobs->getJob(failed)].err = error;
        jobs->notify();
        QScrollArea *column = p.column();
        QTRY_VERIFY(p.card(failed) && p.card(failed)->isVisible());
        settle();
        QVERIFY(!column->horizontalScrollBar()->isVisible());
        QVERIFY2(column->widget()->width() <= column->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(column->widget()->width()).arg(column->viewport()->width())));
        for (const int id : {ok, failed}) {
            auto *del = p.card(id)->findChild<QToolButton *>(QStringLiteral("jobDelete"));
            QVERIFY(del && del->isVisible());
            QVERIFY2(column->viewport()->rect().contains(inViewport(column, del)), qPrintable(QStringLiteral("job %1").arg(id)));
        }
        // The whole line stays in the status's text and tooltip; it is shown on a few lines.
        auto *status = p.card(failed)->findChild<QLabel *>(QStringLiteral("jobStatus"));
        QVERIFY(status->text().endsWith(error));
        QCOMPARE(tooltipShows(status->toolTip()), status->text());
        QCOMPARE_LE(status->height(), 3 * status->fontMetrics().lineSpacing() + 2);
        QCOMPARE_GE(status->height(), 2 * status->fontMetrics().lineSpacing());
    }

    // Covers the column jumping to its start whenever a job was added or went on, and new jobs
    // staying out of view below the others.
    void aNewJobIsScrolledIntoViewAndTheCardsStay()
    {
        Page p(*window, QSize(1300, 500));
        JobController *jobs = p.jobs();
        QList<int> ids;
        for (int i = 0; i < 20; ++i)
            ids << jobs->addTransferJob(jobEntry(QStringLiteral("/home/demo/file %1.txt").arg(i)), i % 2);
        // Their errors come at once, before the column has been laid out anew.
        for (const int id : std::as_const(ids)) {
            JobProgress &job = jobs->jobTable[jobs->getJob(id)];
            job.state = JobState::error;
            job.err = QStringLiteral("path is outside the shared folder");
        }
        jobs->notify();
        QScrollArea *column = p.column();
        QTRY_COMPARE_GT(column->verticalScrollBar()->maximum(), 0);
        // The last one added is in view.
        QTRY_VERIFY(column->viewport()->rect().intersects(inViewport(column, p.card(ids.last()))));
        QWidget *first = p.card(ids.first());
        // The user scrolls up; a job goes on.
        column->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        const int at = column->verticalScrollBar()->value();
        // Progress on a job: the same cards, the same place.
        jobs->jobTable[jobs->getJob(ids[3])].finishedSize = 10;
        jobs->jobTable[jobs->getJob(ids[3])].state = JobState::inProgress;
        jobs->notify();
        QCOMPARE(p.card(ids.first()), first);
        QCOMPARE(column->verticalScrollBar()->value(), at);
        // A new job: shown where it is.
        const int added = jobs->addTransferJob(jobEntry(QStringLiteral("/home/demo/new.txt")), false);
        QTRY_VERIFY(p.card(added) && column->viewport()->rect().contains(inViewport(column, p.card(added))));
        QCOMPARE(p.card(ids.first()), first);
        // A removed job's card goes; the others stay in order.
        jobs->removeRow(jobs->getJob(ids[5]));
        QTRY_VERIFY(!p.card(ids[5]));
        QList<QWidget *> order;
        for (QWidget *c : p.page->jobList()->findChildren<QWidget *>(QStringLiteral("jobCard"), Qt::FindDirectChildrenOnly))
            if (c->isVisible() && !c->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^job-"))).isEmpty())
                order << c;
        std::sort(order.begin(), order.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        QCOMPARE(order.size(), jobs->jobTable.size());
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(order[i], p.card(jobs->jobTable[i].id));
    }

    // A name in the path bar and on a job card shows as the list shows it: an "&" as itself
    // (the path bar showed "Tom _Jerry"), a line separator as its code (two lines on the card).
    // In German the job's status and the core's reasons are German (they were English), and a
    // line break in a left-out name shows as its escape (it showed as a blank).
    void namesAndReasonsAreShownAsTheListShowsThem()
    {
        const QString folder = QStringLiteral("Tom & Jerry");
        FileScenario::write(FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo/") + folder + QStringLiteral("/x.txt"), "x");
        Page p(*window, QSize(1300, 740));
        FileController *remote = p.page->model()->remoteController();
        QTRY_VERIFY_WITH_TIMEOUT(!remote->directory().path.isEmpty(), 10000);
        awaitTask(remote->openDirectory(QStringLiteral("/home/demo/") + folder));
        const auto crumbTexts = [&p] {
            QStringList out;
            for (QToolButton *b : p.page->findChildren<QToolButton *>(QStringLiteral("crumb")))
                out << b->text();
            return out;
        };
        // A tool button's "&&" shows one "&" and marks no shortcut.
        QTRY_VERIFY2(crumbTexts().contains(QStringLiteral("Tom && Jerry")), qPrintable(crumbTexts().join(u'|')));

        JobController *jobs = p.jobs();
        const int id = jobs->addTransferJob(jobEntry(QStringLiteral("/home/demo/two\u2028lines.txt")), true);
        jobs->jobTable[jobs->getJob(id)].state = JobState::error;
        jobs->jobTable[jobs->getJob(id)].fileCount = 2;
        jobs->jobTable[jobs->getJob(id)].err =
            QStringLiteral("left out, not a regular file: two\nlines.txt; cut short, the file is shorter than listed: b.bin");
        jobs->notify();
        QTRY_VERIFY(p.card(id) && p.card(id)->isVisible());
        auto *name = p.card(id)->findChild<QLabel *>(QStringLiteral("jobName"));
        QCOMPARE(tooltipShows(name->toolTip()), QStringLiteral("/home/demo/two\\u2028lines.txt"));
        auto *status = p.card(id)->findChild<QLabel *>(QStringLiteral("jobStatus"));
        QVERIFY2(status->text().contains(QStringLiteral("left out, not a regular file: two\\nlines.txt; cut short")), qPrintable(status->text()));

        TessavonImpl &impl = window->coreBridge().binding();
        auto restore = qScopeGuard([this, &impl] {
            awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), QString()));
            LanguageSwitch::of(*window).switchWindow();
        });
        awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        LanguageSwitch::of(*window).switchWindow();
        jobs->notify();
        QTRY_VERIFY2(status->text().startsWith(QStringLiteral("Fehler, 0/2 Dateien")), qPrintable(status->text()));
        QVERIFY2(status->text().contains(
                     QString::fromUtf8("Ausgelassen, keine gewöhnliche Datei: two\\nlines.txt; Unvollständig, die Datei ist kürzer als "
                                       "aufgeführt: b.bin")),
                 qPrintable(status->text()));
    }

    // In German on a small window (640 wide: 1280x800 at scale 2) the job column was about 80
    // wide: the empty table's text broke inside "Übertragungen", a job's status letter by letter.
    void theJobColumnKeepsItsTextsWholeInASmallWindow()
    {
        TessavonImpl &impl = window->coreBridge().binding();
        auto restore = qScopeGuard([this, &impl] {
            awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), QString()));
            LanguageSwitch::of(*window).switchWindow();
        });
        awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        LanguageSwitch::of(*window).switchWindow();
        Page p(*window, QSize(640, 400));
        auto *empty = p.page->findChild<QLabel *>(QStringLiteral("noTransfers"));
        QVERIFY(empty);
        QTRY_VERIFY2(empty->isVisible() && empty->text().contains(QString::fromUtf8("Übertragungen")), qPrintable(empty->text()));
        QTRY_VERIFY2(cuttexts::find(p.column()).isEmpty(),
                     qPrintable(QStringLiteral("job column %1 wide: %2").arg(p.column()->width()).arg(cuttexts::find(p.column()).join(u'\n'))));
    }

    // The whole page at the least width a window beside the connection manager's column keeps
    // (640: the room beside the card at 1920x1080 and scale 2 is 660), in English and German, with
    // the remote side listed: the pane titles read "Local Comput", "Remote Comp", the transfer
    // buttons "Send" and "Receiv".
    void thePageKeepsItsTextsWholeBesideAColumn_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << QString();
        QTest::newRow("German") << QStringLiteral("de");
    }
    void thePageKeepsItsTextsWholeBesideAColumn()
    {
        QFETCH(QString, lang);
        TessavonImpl &impl = window->coreBridge().binding();
        auto restore = qScopeGuard([this, &impl] {
            awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), QString()));
            LanguageSwitch::of(*window).switchWindow();
        });
        awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), lang));
        LanguageSwitch::of(*window).switchWindow();
        Page p(*window, QSize(kLeastWidthBesideColumn, 480));
        FileController *remote = p.page->model()->remoteController();
        QTRY_VERIFY_WITH_TIMEOUT(!remote->directory().path.isEmpty(), 10000);
        QTRY_VERIFY2(!p.page->findChildren<QToolButton *>(QStringLiteral("crumb")).isEmpty(), "no path shown");
        // The pane titles wrap by words; the transfer buttons show their arrows alone, their
        // texts as tool tips.
        const auto panesCut = [&] {
            QStringList out;
            for (const QString &cut : cuttexts::find(p.page.get()))
                if (cut.startsWith(QLatin1String("paneTitle ")) || cut.startsWith(QLatin1String("transferButton ")))
                    out << cut;
            return out;
        };
        QTRY_VERIFY2(panesCut().isEmpty(),
                     qPrintable(QStringLiteral("page %1 wide: %2").arg(p.page->width()).arg(panesCut().join(QLatin1String("; ")))));
        for (QPushButton *button : p.page->findChildren<QPushButton *>(QStringLiteral("transferButton")))
            QVERIFY2(!button->text().isEmpty() || !button->toolTip().isEmpty(), "a transfer button shows neither its text nor a tool tip");
        // The path bar shows the end of the path, its last name cut short where the box is
        // narrower (the whole name its tool tip); the wheel brings the beginning back.
        QTRY_VERIFY2(cuttexts::find(p.page.get()).isEmpty(),
                     qPrintable(QStringLiteral("page %1 wide: %2").arg(p.page->width()).arg(cuttexts::find(p.page.get()).join(QLatin1String("; ")))));
    }

    // In German at scale 2 the window beside the manager's column is 660 wide: each list's date
    // column reached past the list's edge (its dates cut without an ellipsis) and pushed the size
    // column out of view, and neither came back when the window grew. At every width of a walk
    // over narrow and wide windows, every column of both lists stays within the list.
    void everyColumnOfTheListsStaysInView_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("German, narrow then wide") << QStringLiteral("de") << QList<int>{660, 960, 1320};
        QTest::newRow("German, wide, narrow, wide") << QStringLiteral("de") << QList<int>{1320, 660, 640, 1100};
        QTest::newRow("English, narrow then wide") << QString() << QList<int>{640, 1280};
    }
    void everyColumnOfTheListsStaysInView()
    {
        QFETCH(QString, lang);
        QFETCH(QList<int>, widths);
        TessavonImpl &impl = window->coreBridge().binding();
        auto restore = qScopeGuard([this, &impl] {
            awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), QString()));
            LanguageSwitch::of(*window).switchWindow();
        });
        awaitTask(impl.mainSetLocalOption(QStringLiteral("lang"), lang));
        LanguageSwitch::of(*window).switchWindow();
        Page p(*window, QSize(widths.first(), 480));
        FileController *remote = p.page->model()->remoteController();
        QTRY_VERIFY_WITH_TIMEOUT(!remote->directory().path.isEmpty(), 10000);
        const QList<QTableView *> lists = p.page->findChildren<QTableView *>(QStringLiteral("fileList"));
        QCOMPARE(lists.size(), 2);
        const auto listsCut = [&] {
            QStringList out;
            for (const QString &cut : cuttexts::find(p.page.get()))
                if (cut.startsWith(QLatin1String("fileList ")))
                    out << cut;
            return out;
        };
        for (const int width : widths) {
            p.page->resize(width, 480);
            QTRY_VERIFY2(listsCut().isEmpty(), qPrintable(QStringLiteral("page %1 wide: %2").arg(width).arg(listsCut().join(QLatin1String("; ")))));
            // No column squeezed to nothing: each at least the header's least width.
            for (QTableView *list : lists)
                for (int column = 0; column < list->horizontalHeader()->count(); ++column)
                    QVERIFY2(list->columnWidth(column) >= list->horizontalHeader()->minimumSectionSize(),
                             qPrintable(QStringLiteral("page %1 wide: column %2 is %3 wide").arg(width).arg(column).arg(list->columnWidth(column))));
        }
        // Wide again, the name column shows names: never less than ten average characters.
        for (QTableView *list : lists) {
            const int tenCharacters = 10 * list->fontMetrics().averageCharWidth();
            QVERIFY2(list->columnWidth(0) >= tenCharacters, qPrintable(QStringLiteral("page %1 wide: the name column is %2 wide, ten characters %3")
                                                                           .arg(widths.last())
                                                                           .arg(list->columnWidth(0))
                                                                           .arg(tenCharacters)));
        }
        // Grown again, the columns are back to what a page first shown at that width gives them:
        // a list once narrow keeps no squeezed column.
        Page fresh(*window, QSize(widths.last(), 480));
        QTRY_VERIFY_WITH_TIMEOUT(!fresh.page->model()->remoteController()->directory().path.isEmpty(), 10000);
        const QList<QTableView *> freshLists = fresh.page->findChildren<QTableView *>(QStringLiteral("fileList"));
        QCOMPARE(freshLists.size(), lists.size());
        for (qsizetype i = 0; i < lists.size(); ++i) {
            // The same rows, so the same room beside the same scroll bar.
            QTRY_COMPARE(freshLists[i]->model()->rowCount(), lists[i]->model()->rowCount());
            QTRY_COMPARE(freshLists[i]->viewport()->width(), lists[i]->viewport()->width());
            for (int column = 0; column < lists[i]->horizontalHeader()->count() - 1; ++column)
                QTRY_VERIFY2(std::abs(lists[i]->columnWidth(column) - freshLists[i]->columnWidth(column)) <= 4,
                             qPrintable(QStringLiteral("list %1 column %2: %3 wide after the resizes, %4 on a new page")
                                            .arg(i)
                                            .arg(column)
                                            .arg(lists[i]->columnWidth(column))
                                            .arg(freshLists[i]->columnWidth(column))));
        }
    }

    // Covers names read as markup in tooltips: "<b>fett.txt" showed bold, "&lt;b&gt;x.txt" as
    // "<b>x.txt". Every tooltip a name reaches shows the name as the list shows it: the list's
    // row, the job card's name and its status (a reason that names the file).
    void everyTooltipANameReachesShowsItsText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("bold tag") << QStringLiteral("<b>fett.txt");
        QTest::newRow("escaped tag") << QStringLiteral("&lt;b&gt;x.txt");
        QTest::newRow("entity and italics") << QStringLiteral("a &amp; <i>b.txt");
        QTest::newRow("line break tag") << QStringLiteral("<br>two.txt");
        QTest::newRow("whole document") << QStringLiteral("<qt><h1>big.txt");
    }
    void everyTooltipANameReachesShowsItsText()
    {
        QFETCH(QString, name);
        const QString folder = QStringLiteral("tips-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        FileScenario::write(FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo/") + folder + QStringLiteral("/") + name,
                            "x");
        Page p(*window, QSize(1300, 740));
        FileController *remote = p.page->model()->remoteController();
        QTRY_VERIFY_WITH_TIMEOUT(!remote->directory().path.isEmpty(), 10000);
        awaitTask(remote->openDirectory(QStringLiteral("/home/demo/") + folder));
        FileListModel *list = nullptr;
        for (FileManagerView *view : p.page->findChildren<FileManagerView *>())
            if (view->controller() == remote)
                list = view->listModel();
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->rowCount() == 1 && list->entryAt(0).name == name, 10000);
        const QString shown = PathUtil::displayText(name);
        QCOMPARE(tooltipShows(list->data(list->index(0, FileListModel::NameColumn), Qt::ToolTipRole).toString()), shown);

        JobController *jobs = p.jobs();
        const int id = jobs->addTransferJob(jobEntry(QStringLiteral("/home/demo/") + folder + QStringLiteral("/") + name), true);
        jobs->jobTable[jobs->getJob(id)].state = JobState::error;
        jobs->jobTable[jobs->getJob(id)].err = QStringLiteral("left out, not a regular file: ") + name;
        jobs->notify();
        QTRY_VERIFY(p.card(id) && p.card(id)->isVisible());
        auto *cardName = p.card(id)->findChild<QLabel *>(QStringLiteral("jobName"));
        QCOMPARE(tooltipShows(cardName->toolTip()), QStringLiteral("/home/demo/") + folder + QStringLiteral("/") + shown);
        auto *status = p.card(id)->findChild<QLabel *>(QStringLiteral("jobStatus"));
        QVERIFY2(status->text().endsWith(shown), qPrintable(status->text()));
        QCOMPARE(tooltipShows(status->toolTip()), status->text());
    }

    // Covers a bar at scale 2 with no job at all: the empty card fits a narrow column.
    void noJobsNoBar()
    {
        Page p(*window, QSize(640, 420));
        QScrollArea *column = p.column();
        QTRY_VERIFY(p.page->findChild<QLabel *>(QStringLiteral("noTransfers"))->isVisible());
        settle();
        QVERIFY(!column->horizontalScrollBar()->isVisible());
        QVERIFY(!column->verticalScrollBar()->isVisible());
        QCOMPARE_LE(column->widget()->width(), column->viewport()->width());
    }
};

TESSAVON_FILE_TEST_MAIN(FileManagerPageTest)
#include "file_manager_page_test.moc"
