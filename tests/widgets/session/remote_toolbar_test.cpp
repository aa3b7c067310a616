/*
 * Runs the real toolbar in a shown page, against a core that tests can steer, and checks what it
 * shows, stores and signals. A test usually makes a ToolbarState, which holds pin and show, then
 * the toolbar with makeToolbar(), and then gives the session a peer with setPeer(), so the row has
 * to follow changes made after it was built. Buttons and menus are found by object name. Settings
 * written through the core arrive later, so such checks wait with awaitTask or a QTRY macro, while
 * checks without them expect the toolbar to have followed at once.
 */
#include "foundation/shared_state.h"
#include "widgets/session/remote_toolbar.h"
#include "widgets/session/remote_toolbar_parts.h"
#include "widgets/session/remote_toolbar_state.h"
#include "models/shared/session_state.h"
#include "foundation/core_bridge.h"
#include "models/session/quality_monitor_model.h"
#include "support/session_fixture.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "foundation/translate.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/msg_box.h"
#include <QSignalSpy>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QRadioButton>
#include <QRegion>
#include <QPainter>
#include <QTest>

#include <algorithm>

// The toolbar frame: pin, collapse and auto-hide state, the handle's drag bounds, the row's
// buttons for a peer, and what the drop-downs hold.
class RemoteToolbarTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    std::unique_ptr<Session> session;
    std::unique_ptr<QWidget> page;
    const QString peer = QStringLiteral("123456789");

    CoreTestApi &core() { return CoreTestApi::instance(); }

    // The page becomes the toolbar's parent and deletes it in cleanup(), so tests hold the
    // returned pointer without owning it.
    RemoteToolbar *makeToolbar(ToolbarState *state)
    {
        auto *tb = new RemoteToolbar(*fx->window, peer, session.get(), state, page.get());
        tb->show();
        return tb;
    }
    // Starts from the session's present peer info and replaces only the platform, version and
    // displays, so other fields a test has set survive. The displays stand side by side: three of
    // them begin at x 0, 1920 and 3840.
    void setPeer(const QString &platform, int displays)
    {
        PeerInfo pi = session->sessionState()->peerInfo();
        pi.platform = platform;
        pi.version = QStringLiteral("1.3.0");
        pi.displays.clear();
        for (int i = 0; i < displays; ++i) {
            RemoteDisplay d;
            d.x = 1920 * i;
            d.width = 1920;
            d.height = 1080;
            pi.displays << d;
        }
        pi.displaysCount = displays;
        session->sessionState()->setPeerInfo(pi);
        // Tells the toolbar about the new peer. Tests read the row right after this call, without
        // waiting.
        emit session->sessionState()->changed();
    }
    // Uses object names, not the visible texts, so the lists don't depend on the language. A
    // separator shows as "---".
    static QStringList actionNames(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("---") : a->objectName());
        return out;
    }

private slots:
    // Everything is built anew for each test and each data row. The core is reset first, so the
    // fixture starts on a core with no leftovers.
    void init()
    {
        core().reset();
        fx = std::make_unique<SessionFixture>();
        session = fx->makeSession();
        session->id = peer;
        // The per-peer values, such as the privacy mode and the current display, are set up here,
        // ahead of any toolbar that reads them under the same peer ID.
        fx->window->sharedValues().initSessionStates(peer, session.get());
        fx->window->sharedValues().remoteCount.setValue(1);
        page = std::make_unique<QWidget>();
        // The width checks rely on this size until a test resizes the page.
        page->resize(1000, 600);
        page->show();
    }
    // The order matters: the toolbars go with the page, and they hold a plain pointer to the
    // session and a reference to the fixture's window, so both must still exist at that point.
    void cleanup()
    {
        page.reset();
        session.reset();
        fx.reset();
    }

    // Text that isn't JSON and JSON that isn't an object both count as unreadable and are logged.
    // "null" and an object without the entry simply mean not pinned.
    void pinReadFromStoredState_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("logged");
        QTest::newRow("unset") << "" << false << false;
        QTest::newRow("pinned") << R"({"pin": true})" << true << false;
        QTest::newRow("no pin entry") << R"({"other": 1})" << false << false;
        QTest::newRow("null") << "null" << false << false;
        QTest::newRow("not json") << "{pin" << false << true;
        QTest::newRow("a list") << "[true]" << false << true;
    }
    // A button paints what a whole repaint would in every part it is asked for: the parts of
    // its margins the row's see-through border repaints with each frame under it (where it
    // draws nothing), its box's edges and corners, and everything, at scale 1 and 2.
    void aButtonPaintsEveryPartAsAWholeRepaintWould_data()
    {
        QTest::addColumn<QRegion>("part"); // in the button's coordinates (36 x 44, box at 2,6 32 x 32)
        QTest::addColumn<qreal>("scale");
        // The outermost 2 pixels on each side: 36 x 44 less the 32 x 40 that starts at 2,2.
        const QRegion ring = QRegion(0, 0, 36, 44).subtracted(QRegion(2, 2, 32, 40));
        for (const qreal scale : {1.0, 2.0}) {
            const QByteArray at = " at " + QByteArray::number(scale);
            QTest::newRow("the border's ring" + at) << ring << scale;
            QTest::newRow("the box's top row" + at) << QRegion(0, 6, 36, 1) << scale;
            QTest::newRow("the box's left column" + at) << QRegion(2, 0, 1, 44) << scale;
            // The box starts at 2,6 and is 32 pixels each way, so its last column is 2 + 31 = 33
            // and its last row 6 + 31 = 37.
            QTest::newRow("the box's bottom right pixel" + at) << QRegion(33, 37, 1, 1) << scale;
            // Just left of the box, whose first column is 2.
            QTest::newRow("a pixel beside the box" + at) << QRegion(1, 20, 1, 1) << scale;
            QTest::newRow("everything" + at) << QRegion(0, 0, 36, 44) << scale;
        }
    }
    // Renders the row once whole and once only in the given part, then cuts the same part out of
    // the whole picture and compares the two pixel for pixel.
    void aButtonPaintsEveryPartAsAWholeRepaintWould()
    {
        QFETCH(QRegion, part);
        QFETCH(qreal, scale);
        QWidget row;
        // Gives the row a solid dark ground, so the places where the button draws nothing have a
        // known colour.
        row.setAutoFillBackground(true);
        QPalette pal = row.palette();
        pal.setColor(QPalette::Window, QColor(40, 40, 40));
        row.setPalette(pal);
        row.resize(60, 60);
        auto *button = new remote_toolbar_parts::IconButton(&row, QStringLiteral("b"), QString(), QColor(0, 120, 255), QColor(0, 90, 200));
        button->setAsset(QStringLiteral("assets/pinned.svg"));
        // Away from the row's corner, so button and row coordinates differ and the parts have to
        // be translated.
        button->move(10, 8);
        const auto render = [&](const QRegion &region) {
            // Sized in device pixels, 120 x 120 at scale 2, while the ratio set next keeps drawing
            // in the row's 60 x 60 coordinates.
            QImage image(QSize(60, 60) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            // A colour that isn't set for the row or the button, so whatever was left unpainted
            // stands out.
            image.fill(Qt::magenta);
            // The region's top-left corner goes to the offset given.
            row.render(&image, region.boundingRect().topLeft(), region);
            return image;
        };
        const QImage whole = render(QRegion(row.rect()));
        const QImage partial = render(part.translated(button->pos()));
        // The expected picture: magenta like a fresh render, with the whole picture showing only
        // through the part. Missing paint and paint outside the part both make the comparison
        // fail.
        QImage want(whole.size(), whole.format());
        want.setDevicePixelRatio(scale);
        want.fill(Qt::magenta);
        {
            // Lives in its own block so that it has finished with the image before the comparison.
            QPainter p(&want);
            p.setClipRegion(part.translated(button->pos()));
            p.drawImage(QPoint(0, 0), whole);
        }
        QCOMPARE(partial, want);
    }

    void pinReadFromStoredState()
    {
        QFETCH(QString, stored);
        QFETCH(bool, pin);
        QFETCH(bool, logged);
        // Has to be stored before the ToolbarState is made, because that reads it while being
        // constructed.
        awaitTask(fx->window->coreBridge().binding().setLocalUiOption(QStringLiteral("remoteMenubarState"), stored));
        // Also set up first, since the message it looks for is written during that construction.
        LogCapture log;
        ToolbarState state(*fx->window);
        QCOMPARE(state.pin(), pin);
        QCOMPARE(log.contains(QStringLiteral("Failed to decode toolbar state ")), logged);
    }

    void switchPinStoresIt()
    {
        awaitTask(fx->window->coreBridge().binding().setLocalUiOption(QStringLiteral("remoteMenubarState"), QString()));
        ToolbarState state(*fx->window);
        awaitTask(state.switchPin());
        QCOMPARE(fx->window->coreBridge().binding().getLocalUiOption(QStringLiteral("remoteMenubarState")), QStringLiteral("{\"pin\":true}"));
        // A fresh ToolbarState reads the stored text, so this shows that the pin was really saved
        // and not just changed in memory.
        QVERIFY(ToolbarState(*fx->window).pin());
        awaitTask(state.switchPin());
        QVERIFY(!ToolbarState(*fx->window).pin());
    }

    // The session's stored collapse toggle is taken over once for each ToolbarState. After that
    // the state goes its own way, so a repeated initShow() can't undo what the user chose.
    void collapseStateAppliedOnce()
    {
        ToolbarState state(*fx->window);
        // Hidden until initShow() has asked the session; with the toggle off the bar then opens.
        QVERIFY(!state.show.value());
        awaitTask(state.initShow(session.get()));
        QVERIFY(state.show.value());
        // The show/hide button flips the stored toggle; a later init changes nothing.
        state.switchShow(session.get());
        QVERIFY(!state.show.value());
        awaitTask(state.initShow(session.get()));
        QVERIFY(!state.show.value());
        // A new tab of the same peer starts collapsed.
        ToolbarState next(*fx->window);
        // switchShow() doesn't wait for the toggle to be stored, and the next state must not read
        // it before it is there.
        QTRY_VERIFY(session->bind().sessionGetToggleOptionSync(session->sessionId, QStringLiteral("collapse_toolbar")));
        awaitTask(next.initShow(session.get()));
        QVERIFY(!next.show.value());
        // Goes through the first state, whose bar is collapsed, so it opens that one and clears
        // the stored toggle again.
        state.switchShow(session.get());
        QTRY_VERIFY(!session->bind().sessionGetToggleOptionSync(session->sessionId, QStringLiteral("collapse_toolbar")));
    }

    void autoHide_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("leaveBefore");
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("hides after the quiet period") << false << false << false;
        QTest::newRow("pinned stays") << true << false << true;
        QTest::newRow("left the image before") << false << true << true;
    }
    void autoHide()
    {
        QFETCH(bool, pinned);
        QFETCH(bool, leaveBefore);
        QFETCH(bool, shownAfter);
        // Stored before the state is constructed, for that is when the pin is read.
        awaitTask(fx->window->coreBridge().binding().setLocalUiOption(QStringLiteral("remoteMenubarState"),
                                                                      pinned ? QStringLiteral("{\"pin\":true}") : QString()));
        ToolbarState state(*fx->window);
        RemoteToolbar *tb = makeToolbar(&state);
        // Shortens the delay to keep the test quick; the wait of 120 below covers it more than
        // twice.
        tb->setAutoHideDelay(50);
        state.show.setValue(true);
        // The bar hides only while the cursor is over the remote image. Leaving the image again,
        // as the third row does, keeps the bar open.
        tb->setCursorOverImage(true);
        if (leaveBefore)
            tb->setCursorOverImage(false);
        // That something doesn't happen can only be shown by waiting out the time; the hiding
        // itself can be polled for.
        if (shownAfter) {
            QTest::qWait(120);
            QVERIFY(state.show.value());
        } else {
            QTRY_VERIFY(!state.show.value());
        }
    }

    void offImageNeverHides()
    {
        ToolbarState state(*fx->window);
        RemoteToolbar *tb = makeToolbar(&state);
        tb->setAutoHideDelay(30);
        state.show.setValue(true); // expanding starts the countdown
        // The countdown does run, so what keeps the bar open below is the cursor not being over
        // the image, and not a missing timer.
        QVERIFY(tb->autoHidePending());
        QTest::qWait(80);
        QVERIFY(state.show.value());
    }

    void dragEndClampsAndStores_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<double>("dropAt");
        QTest::addColumn<double>("expected");
        QTest::newRow("far left") << ""
                                  << "" << -5000.0 << 0.0;
        QTest::newRow("far right") << ""
                                   << "" << 5000.0 << 1.0;
        QTest::newRow("custom bounds") << "0.2"
                                       << "0.7" << -5000.0 << 0.2;
        // With the bounds the wrong way round the lesser one acts as the left end, so the drop far
        // to the left stops at 0.3.
        QTest::newRow("left above right") << "0.8"
                                          << "0.3" << -5000.0 << 0.3;
    }
    void dragEndClampsAndStores()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(double, dropAt);
        QFETCH(double, expected);
        TessavonImpl &bind = fx->window->coreBridge().binding();
        awaitTask(bind.mainSetLocalOption(QStringLiteral("remote-menubar-drag-left"), left));
        awaitTask(bind.mainSetLocalOption(QStringLiteral("remote-menubar-drag-right"), right));
        ToolbarState state(*fx->window);
        RemoteToolbar *tb = makeToolbar(&state);
        // Without stored bounds the toolbar writes defaults of its own. Waiting for the left one
        // makes sure that has happened before the drag starts.
        if (left.isEmpty())
            QTRY_COMPARE(bind.mainGetLocalOption(QStringLiteral("remote-menubar-drag-left")), QStringLiteral("0.0"));
        tb->startDrag();
        QVERIFY(tb->dragging());
        // Takes the place of the drop, which may lie far outside the page; clamping to the bounds
        // happens here, and the result is both used and stored.
        tb->finishDrag(dropAt);
        QVERIFY(!tb->dragging());
        QCOMPARE(tb->fractionX(), expected);
        // Stored in QString::number's short form, so a bar at the far right is saved as "1" and
        // not "1.0".
        QTRY_COMPARE(awaitTask(session->bind().sessionGetOption(session->sessionId, QStringLiteral("remote-menubar-drag-x"))).value_or(QString()),
                     QString::number(expected));
    }

    // Only a drag clamps. A stored 1.5 is used as it stands, though it lies beyond the right end,
    // and text that isn't a number leaves the bar in the middle at 0.5.
    void storedDragXIsNotClamped()
    {
        awaitTask(session->bind().sessionPeerOption(session->sessionId, QStringLiteral("remote-menubar-drag-x"), QStringLiteral("1.5")));
        ToolbarState state(*fx->window);
        RemoteToolbar *tb = makeToolbar(&state);
        QTRY_COMPARE(tb->fractionX(), 1.5);
        awaitTask(session->bind().sessionPeerOption(session->sessionId, QStringLiteral("remote-menubar-drag-x"), QStringLiteral("abc")));
        // The position is read when a toolbar is made, so the new value needs a second one.
        RemoteToolbar *tb2 = makeToolbar(&state);
        // A fixed wait, because polling for 0.5 would pass at once if the bar stood there before
        // the stored value had been read.
        QTest::qWait(20);
        QCOMPARE(tb2->fractionX(), 0.5);
    }

    void rowButtons_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("displays");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("windows, one display") << "Windows" << 1 << ""
                                              << "" << QStringList{"pinButton", "controlMenu",  "displayMenu", "keyboardMenu",
                                                                   "chatMenu",  "recordButton", "closeButton"};
        QTest::newRow("android, two displays") << "Android" << 2 << ""
                                               << ""
                                               << QStringList{"pinButton",    "mobileActionButton", "monitorMenu",  "controlMenu", "displayMenu",
                                                              "keyboardMenu", "chatMenu",           "recordButton", "closeButton"};
        QTest::newRow("privacy mode hides the chooser")
            << "Windows" << 2 << ""
            << "mag" << QStringList{"pinButton", "controlMenu", "displayMenu", "keyboardMenu", "chatMenu", "recordButton", "closeButton"};
        QTest::newRow("no keyboard, no recording") << "Linux" << 1 << "keyboard,recording"
                                                   << "" << QStringList{"pinButton", "controlMenu", "displayMenu", "chatMenu", "closeButton"};
    }
    void rowButtons()
    {
        QFETCH(QString, platform);
        QFETCH(int, displays);
        QFETCH(QString, refused);
        QFETCH(QString, privacy);
        QFETCH(QStringList, expected);
        QMap<QString, bool> perms;
        // Only refusals are entered. A permission missing from the map counts as granted, which is
        // why the rows without refusals still have the keyboard and record buttons.
        for (const QString &p : refused.split(QLatin1Char(','), Qt::SkipEmptyParts))
            perms.insert(p, false);
        session->sessionState()->setPermissions(perms);
        // Any text here means that privacy mode is on; an empty one means it is off.
        fx->window->sharedValues().sessionState(peer, &SessionStates::privacyMode)->setValue(privacy);
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        // Comes after the toolbar was made, so the row has to be built again for the new peer.
        setPeer(platform, displays);
        QCOMPARE(tb->rowButtons(), expected);
        // The chooser comes back when privacy mode ends, without a new toolbar.
        if (!privacy.isEmpty()) {
            fx->window->sharedValues().sessionState(peer, &SessionStates::privacyMode)->setValue(QString());
            QVERIFY(tb->rowButtons().contains(QStringLiteral("monitorMenu")));
        }
    }

    // Some new tabs once came up with no toolbar at all: the page laid out a bar that had no
    // size hint.
    void theBarTellsThePageItsSize()
    {
        ToolbarState state(*fx->window);
        RemoteToolbar *tb = makeToolbar(&state);
        QCOMPARE(tb->sizeHint(), QSize(page->width(), 20)); // collapsed: the handle alone
        state.show.setValue(true);
        const QSize expanded = tb->sizeHint();
        QCOMPARE(expanded.width(), page->width());
        // The handle's 20 and a button box of 32, with something on top for the space around the
        // row.
        QCOMPARE_GT(expanded.height(), 20 + 32);
        // A page that gives the bar its hint shows it whole.
        tb->setGeometry(QRect(QPoint(0, 0), expanded));
        // Only the page is resized. The bar has to take over the new width by itself and keep its
        // expanded height.
        page->resize(900, 500);
        QTRY_COMPARE(tb->geometry().size(), QSize(900, expanded.height()));
        QVERIFY(tb->findChild<QWidget *>(QStringLiteral("menuBar"))->isVisible());
    }

    // A bar the page adopts after it was made follows the page's width (it sat off-centre on a
    // tab that was resized while hidden).
    void anAdoptedBarStaysCentredWhenThePageResizes()
    {
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        // Made without makeToolbar(), because here the parent has to come afterwards.
        auto *tb = new RemoteToolbar(*fx->window, peer, session.get(), &state);
        tb->setParent(page.get());
        // setParent() hides a widget, so it must be shown after the change and not before.
        tb->show();
        auto *row = tb->findChild<QWidget *>(QStringLiteral("menuBar"));
        for (int width : {700, 1400}) {
            page->resize(width, 600);
            QTRY_COMPARE(tb->width(), width);
            // One pixel of play, since the centre of a whole-number rectangle is rounded.
            QCOMPARE_LE(qAbs(row->geometry().center().x() - width / 2), 1);
        }
    }

    // In a page narrower than the row (a window narrowed beside the connection manager's
    // column at a large scale), every button of the row keeps its size and stands whole inside
    // the page, clear of the others (on as many lines as they need), with the handle below
    // them. They were pressed over each other.
    void aNarrowPageKeepsEveryButtonWholeAndApart_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("displays");
        QTest::newRow("one display") << "Windows" << 1;
        QTest::newRow("a phone of two displays") << "Android" << 2;
    }
    void aNarrowPageKeepsEveryButtonWholeAndApart()
    {
        QFETCH(QString, platform);
        QFETCH(int, displays);
        setPeer(platform, displays);
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        auto *row = tb->findChild<QWidget *>(QStringLiteral("menuBar"));
        auto *handle = tb->findChild<QWidget *>(QStringLiteral("dragHandle"));
        // Only the visible direct children of the row are its buttons; parts inside a button are
        // left out.
        const auto buttons = [row] {
            QList<QWidget *> out;
            for (QWidget *b : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (b->isVisible())
                    out << b;
            return out;
        };
        // The width the row would like for itself, taken before the page is narrowed.
        const int full = row->sizeHint().width();
        // With 40 to spare the buttons stand as they like. Their sizes here are the measure for
        // the narrower pages.
        page->resize(full + 40, 600);
        QTRY_COMPARE(tb->width(), full + 40);
        QMap<QString, QSize> own;
        int widest = 0;
        for (QWidget *b : buttons()) {
            own.insert(b->objectName(), b->size());
            widest = std::max(widest, b->width());
        }
        // Guards against a row that came up empty, for which the checks below would pass without
        // looking at anything.
        QCOMPARE_GE(own.size(), 5);
        // Starts with room to spare, then exactly enough, then one pixel too few, and ends at
        // little more than the widest button alone.
        for (int width : {full + 40, full, full - 1, full * 2 / 3, full / 2, widest + 8}) {
            page->resize(width, 600);
            QTRY_COMPARE(tb->width(), width);
            QList<QRect> placed;
            for (QWidget *b : buttons()) {
                // In page coordinates, so the buttons can be held against the page's edges.
                const QRect r(b->mapTo(page.get(), QPoint(0, 0)), b->size());
                QVERIFY2(b->size() == own.value(b->objectName()), qPrintable(b->objectName()));
                QVERIFY2(QRect(0, 0, width, tb->height()).contains(r), qPrintable(QStringLiteral("%1 at %2 wide").arg(b->objectName()).arg(width)));
                // Compares with the buttons placed so far, which covers each pair once.
                for (const QRect &other : placed)
                    QVERIFY2(!r.intersects(other), qPrintable(QStringLiteral("%1 at %2 wide").arg(b->objectName()).arg(width)));
                placed << r;
            }
            // As many as in the wide page: a button may not be hidden to make room.
            QCOMPARE(placed.size(), own.size());
            QVERIFY(handle->isVisible());
            QCOMPARE_GT(handle->geometry().top(), row->geometry().bottom());
            // The page leaves the bar as much room as it asks for.
            QCOMPARE(tb->sizeHint().height(), tb->height());
        }
    }

    // After auto-hide the arrow once still said "Hide Toolbar".
    void theShowHideArrowFollowsAutoHide()
    {
        ToolbarState state(*fx->window);
        RemoteToolbar *tb = makeToolbar(&state);
        tb->setAutoHideDelay(30);
        state.show.setValue(true);
        // Looks the button up at each call, so a button replaced in the meantime does no harm.
        // Without one it gives an empty text, and the polling goes on.
        auto arrow = [tb] {
            auto *b = tb->findChild<QAbstractButton *>(QStringLiteral("showHideButton"));
            return b ? b->toolTip() : QString();
        };
        QTRY_COMPARE(arrow(), QStringLiteral("Hide Toolbar"));
        // Lets the countdown hide the bar. The arrow is then checked for a change that no click on
        // it has caused.
        tb->setCursorOverImage(true);
        QTRY_VERIFY(!state.show.value());
        QTRY_COMPARE(arrow(), QStringLiteral("Show Toolbar"));
    }

    // The phone peer's button and the floating bar once went out of step: both follow the
    // session's one flag now, whoever changes it.
    void mobileActionsButtonFollowsTheBar()
    {
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        setPeer(QStringLiteral("Android"), 1);
        // Starts from a known state, with the flag off, so the click below has to turn it on.
        session->dialogManager().setMobileActionsOverlayVisible(false, false);
        QVERIFY(!tb->mobileActionsVisible());
        // Found anew at each use, because the row may be built again when the peer changes.
        auto button = [tb] { return tb->findChild<QAbstractButton *>(QStringLiteral("mobileActionButton")); };
        QTRY_VERIFY(button() && button()->isVisible());
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(session->dialogManager().mobileActionsOverlayVisible().value());
        QVERIFY(tb->mobileActionsVisible());
        // The bar's own hide button clears the flag: the toolbar's button follows.
        session->dialogManager().setMobileActionsOverlayVisible(false, false);
        QVERIFY(!tb->mobileActionsVisible());
    }

    // The bar kept its light colours after a switch to the dark look.
    void followsASwitchToDarkAndBack()
    {
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        auto *row = tb->findChild<QWidget *>(QStringLiteral("menuBar"));
        // Sets the light look explicitly, so the first style sheet doesn't depend on what was
        // applied earlier.
        MyTheme::apply(*testServices(), ThemeMode::light);
        const QString light = row->styleSheet();
        QVERIFY(light.contains(MyTheme::lightTheme().menuBarBackground.name(QColor::HexArgb)));
        MyTheme::apply(*testServices(), ThemeMode::dark);
        QVERIFY(row->styleSheet().contains(MyTheme::darkTheme().menuBarBackground.name(QColor::HexArgb)));
        // Makes sure that the look really changed; otherwise getting the light sheet back below
        // would prove nothing.
        QCOMPARE_NE(row->styleSheet(), light);
        MyTheme::apply(*testServices(), ThemeMode::light);
        QCOMPARE(row->styleSheet(), light);
    }

    void recordingRunningShowsStopWhateverThePermission()
    {
        session->sessionState()->setPermissions({{QStringLiteral("recording"), false}});
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        setPeer(QStringLiteral("Windows"), 1);
        QVERIFY(!tb->rowButtons().contains(QStringLiteral("recordButton")));
        // Reaches the toolbar through the recording model's own signal, without a new peer or a
        // new toolbar. The refused permission stays as it is.
        session->recordingModel()->updateStatus(true);
        QVERIFY(tb->rowButtons().contains(QStringLiteral("recordButton")));
        auto *b = tb->findChild<QAbstractButton *>(QStringLiteral("recordButton"));
        QCOMPARE(b->toolTip(), translate(*fx->window, QStringLiteral("Stop session recording")));
    }

    void voiceCallButtonFollowsStatus()
    {
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        setPeer(QStringLiteral("Windows"), 1);
        // The three states give nothing, a plain button and a menu. The last has a different
        // object name, so the tests can tell waiting from connected.
        tb->setVoiceCallStatus(VoiceCallStatus::incoming);
        QVERIFY(!tb->rowButtons().contains(QStringLiteral("voiceCallButton")));
        tb->setVoiceCallStatus(VoiceCallStatus::waitingForResponse);
        QVERIFY(tb->rowButtons().contains(QStringLiteral("voiceCallButton")));
        tb->setVoiceCallStatus(VoiceCallStatus::connected);
        QVERIFY(tb->rowButtons().contains(QStringLiteral("voiceCallMenu")));
    }

    void closeAndCycle()
    {
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        setPeer(QStringLiteral("Windows"), 3);
        QList<int> switched;
        // Replaces the real switching with a note of the display asked for. The clicks still go on
        // to 1, 2 and 0, so the step to the next display doesn't depend on the hook.
        tb->hooks().openMonitorInTheSameTab = [&](int d, bool) { switched << d; };
        QSignalSpy closed(tb, &RemoteToolbar::closeRequested);
        tb->findChild<QAbstractButton *>(QStringLiteral("closeButton"))->click();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().toString(), peer);
        // Looked up again for each click, since the bar may have replaced the button after a
        // switch.
        auto stepper = [tb] { return tb->findChild<QAbstractButton *>(QStringLiteral("cycleMonitorButton")); };
        // Shows the current display counted from one, so display 0 of three reads 1/3.
        QCOMPARE(stepper()->property("stepperText").toString(), QStringLiteral("  1/3"));
        for (int i = 0; i < 3; ++i) {
            stepper()->click();
            // Gives work the click has put off a chance to run before the next click.
            QApplication::processEvents();
        }
        QCOMPARE(switched, (QList<int>{1, 2, 0}));
        // With -1 the same counting gives 0/3, and the next step leads to display 0.
        fx->window->sharedValues().sessionState(peer, &SessionStates::currentDisplay)->setValue(-1);
        QCOMPARE(stepper()->property("stepperText").toString(), QStringLiteral("  0/3"));
        stepper()->click();
        QCOMPARE(switched.last(), 0);
    }

    // The close button closed the tab twice: the tab page closed it on the button's signal,
    // deleting the toolbar with the tab, and the button then closed it again by itself with the
    // deleted toolbar's peer ID.
    void theCloseButtonClosesTheTabOnceThroughItsSignal_data()
    {
        QTest::addColumn<bool>("deletedWithTheTab");
        QTest::newRow("the toolbar stays") << false;
        QTest::newRow("the tab page deletes the toolbar") << true;
    }
    void theCloseButtonClosesTheTabOnceThroughItsSignal()
    {
        QFETCH(bool, deletedWithTheTab);
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        setPeer(QStringLiteral("Windows"), 1);
        QStringList closedTabs;
        // Notes which tab is asked to close instead of closing one. A call without a key is noted
        // as "(all)", so it can't pass for the peer's own tab.
        fx->window->setCloseTabHandler([&closedTabs](const std::optional<QString> &key) { closedTabs << key.value_or(QStringLiteral("(all)")); });
        // As the tab page does.
        connect(tb, &RemoteToolbar::closeRequested, page.get(), [this, tb, deletedWithTheTab](const QString &peerId) {
            closeConnection(*fx->window, peerId);
            // Deletes the toolbar while its button's click is still being handled, so after the
            // signal the toolbar must not touch itself any more.
            if (deletedWithTheTab)
                delete tb;
        });
        // Becomes null when the button is deleted, so it can be asked after the click even if the
        // toolbar is gone. The plain pointer to the toolbar isn't used from there on.
        QPointer<QAbstractButton> close = tb->findChild<QAbstractButton *>(QStringLiteral("closeButton"));
        QVERIFY(close);
        close->click();
        // Exactly one entry, with the right peer: a second close would make the list longer.
        QCOMPARE(closedTabs, QStringList{peer});
        QCOMPARE(close.isNull(), deletedWithTheTab);
    }

    // The voice-call menu showed only "End call": the audio inputs came after the menu was
    // laid out and the menu kept its first size.
    void theVoiceCallMenuShowsTheInputsOnceTheyArrive()
    {
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        setPeer(QStringLiteral("Windows"), 1);
        tb->setVoiceCallStatus(VoiceCallStatus::connected);
        // Keeps the core's answer back, so the menu opens and is laid out before any input is
        // known. It has to come before openMenu().
        core().hold("main_get_sound_inputs", true);
        QMenu *menu = awaitTask(tb->openMenu(QStringLiteral("voiceCallMenu")));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QAction *end = nullptr;
        for (QAction *a : menu->actions())
            if (a->objectName() == QLatin1String("End call"))
                end = a;
        QVERIFY(end);
        // Measured while the answer is still held, as the height to grow from.
        const int before = menu->height();
        core().hold("main_get_sound_inputs", false);
        QList<QRadioButton *> radios;
        // The search is part of the polled expression, so the list is refreshed with each try and
        // is complete when the loop below uses it.
        QTRY_COMPARE_GE((radios = menu->findChildren<QRadioButton *>()).size(), 2);
        QTRY_COMPARE_GT(menu->height(), before);
        // Every input is a row of its own inside the menu, above "End call".
        for (QRadioButton *radio : radios) {
            QTRY_VERIFY(radio->isVisible() && radio->height() > 0);
            // In the menu's coordinates, so it can be compared with the menu's area and with the
            // place of "End call".
            const QRect r(radio->mapTo(menu, QPoint()), radio->size());
            QVERIFY2(menu->rect().contains(r), qPrintable(QStringLiteral("%1 outside the menu").arg(radio->text())));
            QCOMPARE_LT(r.bottom(), menu->actionGeometry(end).top());
        }
        menu->close();
    }

    void menusHoldTheirEntries()
    {
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        RemoteToolbar *tb = makeToolbar(&state);
        setPeer(QStringLiteral("Windows"), 2);
        // Sets the count of default sessions for the rest of this test; it is cleared again at the
        // end.
        core().override(QStringLiteral("peer_get_default_sessions_count"), QStringLiteral("[1, true]"), -1);
        QMenu *control = awaitTask(tb->openMenu(QStringLiteral("controlMenu")));
        QVERIFY(control);
        QCOMPARE(actionNames(control).first(), QStringLiteral("OS Password"));
        QVERIFY(actionNames(control).contains(QStringLiteral("Refresh")));
        control->close();
        QMenu *display = awaitTask(tb->openMenu(QStringLiteral("displayMenu")));
        QVERIFY(display);
        const QStringList d = actionNames(display);
        QVERIFY(d.contains(QStringLiteral("Scale original")));
        QVERIFY(d.contains(QStringLiteral("Show quality monitor")));
        display->close();
        QMenu *chat = awaitTask(tb->openMenu(QStringLiteral("chatMenu")));
        // The full list in its order, while the longer menus above are only checked for a few
        // entries.
        QCOMPARE(actionNames(chat), (QStringList{"Text chat", "Voice call"}));
        QSignalSpy chatSpy(tb, &RemoteToolbar::textChatRequested);
        chat->actions().first()->trigger();
        QCOMPARE(chatSpy.count(), 1);
        core().clearOverride(QStringLiteral("peer_get_default_sessions_count"));
    }

    // Renders the toolbar with each menu open, for a person to look at.
    void renderPictures()
    {
        ToolbarState state(*fx->window);
        state.show.setValue(true);
        page->resize(900, 520);
        page->setObjectName(QStringLiteral("page"));
        // Names the page by its object name, so the dark ground isn't passed on to the toolbar and
        // its buttons.
        page->setStyleSheet(QStringLiteral("QWidget#page{background:#2b2f38;}"));
        RemoteToolbar *tb = makeToolbar(&state);
        PeerInfo pi = session->sessionState()->peerInfo();
        // Turns on optional features so that the menus have more to show. setPeer() further down
        // keeps these fields, because it changes a copy of the present info.
        pi.isSupportMultiUiSession = true;
        pi.features.privacyMode = true;
        pi.resolutions = {{1920, 1080}, {1600, 900}, {1280, 720}};
        session->sessionState()->setPeerInfo(pi);
        session->sessionState()->setRect(QRectF(0, 0, 1920, 1080));
        setPeer(QStringLiteral("Windows"), 2);
        // Draws the page and, on top of it, the open menu. A menu is a window of its own and isn't
        // part of what the page renders, so it is grabbed separately and placed where it stands
        // over the page.
        auto shot = [&](const QString &name, QMenu *menu) {
            // Lets layouts and repaints that are still waiting finish before the picture is taken.
            QApplication::processEvents();
            QImage img(page->size(), QImage::Format_ARGB32);
            img.fill(QColor(0x2b, 0x2f, 0x38));
            QPainter p(&img);
            page->render(&p);
            if (menu) {
                menu->adjustSize();
                const QPoint at = page->mapFromGlobal(menu->pos());
                p.drawPixmap(at, menu->grab());
            }
            p.end();
            saveShot(img, name);
        };
        shot(QStringLiteral("toolbar"), nullptr);
        for (const QString &name : {QStringLiteral("controlMenu"), QStringLiteral("displayMenu"), QStringLiteral("keyboardMenu"),
                                    QStringLiteral("chatMenu"), QStringLiteral("monitorMenu")}) {
            QMenu *m = awaitTask(tb->openMenu(name));
            QVERIFY2(m, qPrintable(name));
            shot(name, m);
            // Closed before the next one opens, so a picture holds one menu at most.
            m->close();
        }
        state.show.setValue(false);
        shot(QStringLiteral("collapsed"), nullptr);
    }
};

TESSAVON_TEST_MAIN(RemoteToolbarTest)
#include "remote_toolbar_test.moc"
