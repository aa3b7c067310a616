// A peer with two displays: "all displays" from the toolbar's monitor menu shows both side by
// side, each at its own place (they were once drawn on top of each other at the picture's
// origin, in a picture too narrow); then one display in a window of its own joins the running
// connection and shows frames at once (it once hung at "Connecting...": the stand-in knew no
// session to add the window to).
#include "journey_support.h"

#include "pages/screen/image_paint.h"
#include "widgets/session/remote_toolbar.h"

#include <QDir>
#include <QMenu>

class DisplaysJourneyTest : public QObject {
    Q_OBJECT

    static bool lit(const QImage &img, int x, int y) { return img.valid(x, y) && qGray(img.pixel(x, y)) > 20; }
    static void keepShot(QWidget *w, const QString &name) { saveShot(w->window(), name); }
    // Clicks the toolbar's monitor button, as the user does; the menu opens on a later turn.
    static void openMonitorMenu(RemoteToolbar *toolbar)
    {
        auto *button = toolbar->findChild<QAbstractButton *>(QStringLiteral("monitorMenu"));
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }

    void allDisplaysThenADisplayInItsOwnWindow()
    {
        JourneyWindows w;
        w.connect(QStringLiteral("222333444"));
        QTRY_VERIFY(w.tabs(1));
        QTRY_VERIFY(onScreen(w.host(1)));
        ConnectionTabPage *tabs = w.tabs(1);
        w.host(1)->resize(1300, 740);
        RemotePage *page = nullptr;
        QTRY_VERIFY((page = tabs->pageOf(QStringLiteral("222333444"))));
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(page), 8000);
        QCOMPARE(page->session()->imageModel()->image().size(), QSize(1280, 720));
        auto *toolbar = page->findChild<RemoteToolbar *>();
        QVERIFY(toolbar);
        // The bar comes up expanded once the picture is there.
        QTRY_VERIFY(toolbar->findChild<QAbstractButton *>(QStringLiteral("monitorMenu")));
        QTRY_VERIFY(toolbar->findChild<QAbstractButton *>(QStringLiteral("monitorMenu"))->isVisible());

        // All displays, as the user picks them in the monitor menu.
        openMonitorMenu(toolbar);
        QTRY_VERIFY(toolbar->currentMenu() && toolbar->currentMenu()->isVisible());
        auto *all = toolbar->currentMenu()->findChild<QAbstractButton *>(QStringLiteral("monitorAll"));
        QVERIFY(all);
        QTest::mouseClick(all, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->session()->imageModel()->image().size(), QSize(2304, 768), 5000);
        QCOMPARE(page->currentDisplay(), std::optional<int>(-1));
        // Each display's frame at its own place: both lit, black only where no display is.
        QTRY_VERIFY_WITH_TIMEOUT(lit(page->session()->imageModel()->image(), 100, 100) && lit(page->session()->imageModel()->image(), 1280 + 100, 740),
                                 5000);
        QVERIFY(!lit(page->session()->imageModel()->image(), 100, 740));
        const QList<QJsonObject> switches = CoreTestApi::instance().callsOf(QStringLiteral("session_switch_display"));
        QVERIFY(!switches.isEmpty());
        QCOMPARE(switches.last().value("args").toObject().value("value").toArray(), (QJsonArray{0, 1}));
        // The view shows the whole union, wider than high.
        const QRect shown = page->imagePaint()->imageRect();
        QCOMPARE_GT(shown.width(), shown.height() * 2);
        QTRY_VERIFY(toolbar->isVisible());
        keepShot(page, QStringLiteral("all-displays"));

        // Displays as individual windows, then display 2 in its own window.
        openMonitorMenu(toolbar);
        QTRY_VERIFY(toolbar->currentMenu() && toolbar->currentMenu()->isVisible());
        QAction *individual = toolbar->currentMenu()->findChild<QAction *>(QStringLiteral("Show displays as individual windows"));
        QVERIFY(individual);
        individual->trigger();
        QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_set_displays_as_individual_windows")).size(), 1);
        openMonitorMenu(toolbar);
        QTRY_VERIFY(toolbar->currentMenu() && toolbar->currentMenu()->isVisible());
        auto *second = toolbar->currentMenu()->findChild<QAbstractButton *>(QStringLiteral("monitor1"));
        QVERIFY(second);
        QTest::mouseClick(second, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(w.tabs(2), 5000);
        RemotePage *own = nullptr;
        QTRY_VERIFY((own = w.tabs(2)->pageOf(QStringLiteral("222333444"))));
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(own), 8000);
        QCOMPARE(own->currentDisplay(), std::optional<int>(1));
        QTRY_COMPARE_WITH_TIMEOUT(own->session()->imageModel()->image().size(), QSize(1024, 768), 5000);
        const QList<QJsonObject> joins = CoreTestApi::instance().callsOf(QStringLiteral("session_add_existed_sync"));
        QCOMPARE(joins.size(), 1);
        QCOMPARE(joins.first().value("args").toObject().value("sessionId").toString(), own->session()->sessionId.toString(QUuid::WithoutBraces));
        // No login again, and no waiting dialog left over.
        QVERIFY(!own->dialogManager()->existing(own->session()->sessionIdText() + QStringLiteral("-waiting-for-image")));
        QVERIFY(own->dialogManager()->tags().isEmpty());
        // The first window's session goes on.
        QSignalSpy frames(page->session()->imageModel(), &ImageModel::changed);
        QTRY_COMPARE_GE_WITH_TIMEOUT(frames.count(), 2, 5000);
        keepShot(own, QStringLiteral("display-own-window"));
    }
};

TESSAVON_TEST_MAIN(DisplaysJourneyTest)
#include "displays_journey_test.moc"
