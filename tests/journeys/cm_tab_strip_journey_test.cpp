// The connection-manager window with forty clients on a real X server under a window manager,
// clicked with real X input: a click on a tab selects that tab and leaves the strip where it
// is, so clicking the same spot again keeps the same tab. The window runs in this process, so
// the test waits for what the strip does (the scroll a click asks for, its run, the chosen tab
// in view) rather than for a time.
#include "cm_journey_support.h"
#include "support/journey_app.h"
#include "support/program_process.h"

#include "widgets/window/host_window.h"
#include "foundation/desktop_tab_controller.h"
#include "widgets/controls/tabbar_widget.h"

#include <QAbstractAnimation>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QVariantAnimation>
#include <QWindow>

// Xlib's macros (None, Status, ...) come after every Qt header.
#include "support/x_walk.h"

using journey::XServer;

namespace {

constexpr int kClients = 40;

QString peerOf(int i)
{
    return QString::number(700000000 + i);
}

// Forty access requests (requests keep the window up: an accepted connection minimises it).
QByteArray fortyClients()
{
    QJsonArray clients;
    for (int i = 0; i < kClients; ++i)
        clients.append(QJsonObject{{"id", 101 + i},
                                   {"peer_id", peerOf(i)},
                                   {"name", QStringLiteral("C%1").arg(i + 1)},
                                   {"kind", "remote"},
                                   {"arrive_ms", 300 + 40 * i},
                                   {"authorized", false}});
    QJsonObject scenario = QJsonDocument::fromJson(journey::kScenario).object();
    scenario.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 100}, {"clients", clients}});
    return QJsonDocument(scenario).toJson();
}

// The X server and window manager of this test process, started before the application
// connects to a display.
struct TestDisplay {
    XServer x;
    std::unique_ptr<journey::WindowManagerProcess> wm;
};

TestDisplay *theScreen = nullptr; // main's, for as long as the tests run

} // namespace

class CmTabStripJourneyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MultiWindowFacility> _facility;
    QPointer<HostWindow> _host;

    DesktopTab *tabs() const { return _host ? _host->findChild<DesktopTab *>() : nullptr; }
    QScrollArea *strip() const { return _host ? _host->findChild<QScrollArea *>(QStringLiteral("tabStrip")) : nullptr; }
    int selected() const { return tabs() && tabs()->controller() ? tabs()->controller()->state().selected : -1; }
    QWidget *tabItem(int index) const { return _host->findChild<QWidget *>(QStringLiteral("tab_%1").arg(101 + index)); }

    // The strip has come to rest on the selected tab: no scroll runs and the tab shows whole.
    // (A scroll asked for after a selection that shows its tab whole already is no scroll.)
    bool settled() const
    {
        QScrollArea *s = strip();
        const int index = selected();
        QWidget *item = index >= 0 && s ? tabItem(index) : nullptr;
        if (!item)
            return false;
        const auto *animation = s->findChild<QVariantAnimation *>();
        if (animation && animation->state() == QAbstractAnimation::Running)
            return false;
        const int left = s->horizontalScrollBar()->value();
        const QRect r = item->geometry();
        return item->isVisible() && r.left() >= left && r.right() < left + s->viewport()->width();
    }
    QString describe() const
    {
        QScrollArea *s = strip();
        QWidget *item = s && selected() >= 0 ? tabItem(selected()) : nullptr;
        const auto *animation = s ? s->findChild<QVariantAnimation *>() : nullptr;
        return QStringLiteral("selected %1 (%2..%3), strip at %4 + %5, scroll %6")
            .arg(selected())
            .arg(item ? item->geometry().left() : -1)
            .arg(item ? item->geometry().right() : -1)
            .arg(s ? s->horizontalScrollBar()->value() : -1)
            .arg(s ? s->viewport()->width() : -1)
            .arg(animation && animation->state() == QAbstractAnimation::Running ? QStringLiteral("running") : QStringLiteral("at rest"));
    }
    // The tab item under a point of the screen (none when the point is on no tab).
    int tabAt(const QPoint &global) const
    {
        for (QWidget *w = QApplication::widgetAt(global); w && w != _host; w = w->parentWidget())
            if (w->objectName().startsWith(QLatin1String("tab_")))
                return w->objectName().mid(4).toInt() - 101;
        return -1;
    }

private slots:
    void init()
    {
        JOURNEY_SKIP_UNLESS(theScreen->x.usable(), xServer);
        JOURNEY_SKIP_UNLESS(theScreen->wm && theScreen->wm->running(), windowManager);
    }
    void cleanup()
    {
        delete _host.data();
        _facility.reset();
    }

    // Each click rebuilt the whole strip, which ran back to its start and then scrolled the
    // chosen tab to the far edge: the next click on the same spot hit the next tab, and
    // clicking one spot walked through the clients.
    void clickingOneSpotKeepsTheSameTab()
    {
        _facility = std::make_unique<MultiWindowFacility>(MultiWindowFacility::Launcher{}, hostWindowFactory());
        startWindowInstance({QStringLiteral("--cm")}, _facility.get(), testServices(TestToolbar::installed));
        // Slow to come on a loaded machine: the program's start and forty arrivals.
        QTRY_VERIFY_WITH_TIMEOUT((_host = topLevelWindow(QStringLiteral("connectionManagerWindow"))), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(_host->windowHandle() && _host->windowHandle()->isExposed(),
                                  qPrintable(QStringLiteral("the window: visible %1, state %2").arg(_host->isVisible()).arg(int(_host->windowState()))),
                                  60000);
        // The last arrival is selected and the strip comes to rest with it in view.
        QTRY_COMPARE_WITH_TIMEOUT(selected(), kClients - 1, 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(describe()), 20000);
        QVERIFY2(_host->windowTitle().contains(peerOf(kClients - 1)), qPrintable(_host->windowTitle()));

        // The spot: inside the first tab at the strip's left end, which is not the selected one.
        QWidget *viewport = strip()->viewport();
        const QPoint spot = viewport->mapToGlobal(QPoint(12, viewport->height() / 2));
        const int first = tabAt(spot);
        QVERIFY2(first >= 0 && first != kClients - 1, qPrintable(QStringLiteral("tab %1 at the spot; %2").arg(first).arg(describe())));

        // Each click is one of its own, as a user's clicks some time apart: however soon the
        // test sends the next, it is never taken as the second half of a double click.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
        // A click on a tab selects it and, a moment later, asks the strip to bring it into view.
        QSignalSpy scrollAsked(tabs()->controller()->state().scrollController, &TabStripScrollController::scrollToItemRequested);
        for (int click = 0; click < 4; ++click) {
            const qsizetype before = scrollAsked.size();
            if (click == 0)
                theScreen->x.click(spot);
            else // The pointer stays where it is.
                theScreen->x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
            QTRY_VERIFY2_WITH_TIMEOUT(scrollAsked.size() > before,
                                      qPrintable(QStringLiteral("click %1 chose no tab; %2").arg(click + 1).arg(describe())), 20000);
            // Whatever scroll the click started has run its course before the next one.
            QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(describe()), 20000);
            QVERIFY2(selected() == first,
                     qPrintable(QStringLiteral("click %1 chose tab %2, not %3; %4").arg(click + 1).arg(selected()).arg(first).arg(describe())));
            QVERIFY2(_host->windowTitle().contains(peerOf(first)), qPrintable(_host->windowTitle()));
            QCOMPARE(tabAt(spot), first);
        }
    }
};

int main(int argc, char **argv)
{
    // The display and window manager come first (and end last): the application connects to
    // that display.
    TestDisplay s;
    theScreen = &s;
    if (s.x.usable()) {
        s.wm = std::make_unique<journey::WindowManagerProcess>(s.x.display());
        journey::waitForWindowManager(s.x.display(), [&s] { return s.wm->running(); });
        qputenv("DISPLAY", s.x.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    journey::prepareJourneyEnvironment(fortyClients());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    CmTabStripJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "cm_tab_strip_journey_test.moc"
