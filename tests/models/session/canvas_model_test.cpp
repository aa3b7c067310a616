/*
 * Lays out a canvas model with chosen view sizes, pixel ratios and display sizes, then checks the
 * scale, offsets, scroll positions and signals that result. One fixture serves the whole run,
 * while each test gets a fresh session from init. Tests that need a placed picture go through
 * layout, which plants the view style as the core's answer and waits for the model to read it.
 * They then move the mouse or lay out again and compare the outcome.
 */
#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "models/shared/session_state.h"
#include "models/session/remote_window_coords.h"
#include "support/session_fixture.h"

#include <QApplication>
#include <QSignalSpy>

// Canvas arithmetic of the view styles, the picture following the mouse, the saved canvas
// state and the window-coordinate records.
class CanvasModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    std::unique_ptr<Session> session;
    // Borrowed from the session and fetched anew by init, so it must not be used once cleanup has
    // reset the session.
    CanvasModel *c = nullptr;

    // The display rect, edges and view size are set before updateViewStyle runs, because the
    // result depends on them. The style is not handed to the model but planted as the core's
    // answer, a pair with the style name second. Waiting for the coroutine makes the new values
    // readable on return.
    void layout(const QString &style, QSizeF view, double dpr, QSizeF display)
    {
        session->sessionState()->setRect(QRectF(QPointF(0, 0), display));
        c->setWindowEdges(0, 0);
        c->setWindowView(view, dpr);
        CoreTestApi::instance().override("session_get_view_style", QStringLiteral(R"([0,"%1"])").arg(style), 1);
        QCoro::waitFor(c->updateViewStyle(false));
    }

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init()
    {
        session = fx->makeSession();
        c = session->canvasModel();
        CoreTestApi::instance().reset();
    }
    void cleanup() { session.reset(); }

    void viewStyles_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("overflow");
        // 960/1920 is 0.5 and 700/1080 about 0.65; the smaller wins, so the picture is 960 by 540
        // and the spare 160 of height leaves 80 above it.
        QTest::newRow("adaptive shrinks to fit") << "adaptive" << QSizeF(960, 700) << 1.0 << 0.5 << 0.0 << 80.0 << false;
        // At 1/1.5 the picture measures 1280 by 720, larger than the view, so centring gives
        // negative offsets: (1000 - 1280) / 2 = -140 and (700 - 720) / 2 = -10.
        QTest::newRow("original on a 1.5 screen") << "original" << QSizeF(1000, 700) << 1.5 << 2.0 / 3 << -140.0 << -10.0 << true;
        QTest::newRow("other styles draw 1:1 and centre") << "" << QSizeF(2000, 1200) << 2.0 << 1.0 << 40.0 << 60.0 << false;
        QTest::newRow("adaptive enlarges a small display") << "adaptive" << QSizeF(3840, 2160) << 1.0 << 2.0 << 0.0 << 0.0 << false;
    }
    void viewStyles()
    {
        QFETCH(QString, style);
        QFETCH(QSizeF, view);
        QFETCH(double, dpr);
        QFETCH(double, scale);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, overflow);
        layout(style, view, dpr, QSizeF(1920, 1080));
        QCOMPARE(c->scale(), scale);
        QCOMPARE(c->x(), x);
        QCOMPARE(c->y(), y);
        QCOMPARE(c->imageOverflow(), overflow);
    }

    void sameInputsChangeNothing()
    {
        layout("adaptive", QSizeF(960, 700), 1, QSizeF(1920, 1080));
        QSignalSpy changed(c, &CanvasModel::changed);
        c->setScrollPercent(0.3, 0.3);
        // A size off by a few thousandths counts as unchanged, so no signal goes out and the
        // scroll position set above survives.
        layout("adaptive", QSizeF(960.001, 700.004), 1, QSizeF(1920, 1080));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(c->scrollX, 0.3);
        layout("original", QSizeF(960, 700), 1, QSizeF(1920, 1080));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(c->scrollX, 0.0); // a new style resets the scroll positions
    }

    void noStoredStyleChangesNothing()
    {
        CoreTestApi::instance().override("session_get_view_style", "[0,null]", 1);
        QSignalSpy changed(c, &CanvasModel::changed);
        QCoro::waitFor(c->updateViewStyle());
        QCOMPARE(changed.size(), 0);
        // This test sets no display rect, so the size read here is the fallback.
        QCOMPARE(c->getDisplayWidth(), 1080);
        QCOMPARE(c->getDisplayHeight(), 720);
    }

    void pictureFollowsTheMouse()
    {
        layout("original", QSizeF(1000, 700), 1.5, QSizeF(1920, 1080));
        QSignalSpy changed(c, &CanvasModel::changed);
        // The pointer's share of the view picks the share of the overflow to hide: 250/1000 of 280
        // gives x = -70, and 350/700 of 20 gives y = -10, where it already was.
        c->moveDesktopMouse(250, 350);
        QCOMPARE(c->x(), -70.0);
        QCOMPARE(c->y(), -10.0);
        QCOMPARE(changed.size(), 1);
    }

    // The pointer leaving the view (its last position lies past an edge) pans the picture to that
    // edge, as a pointer on the edge does; further out it panned the picture out of the view,
    // which stayed black until the pointer came back.
    void aPointerPastTheEdgePansNoFurtherThanTheEdge_data()
    {
        QTest::addColumn<QPointF>("outside");
        QTest::addColumn<QPointF>("edge");
        QTest::newRow("right") << QPointF(1600, 350) << QPointF(1000, 350);
        QTest::newRow("left") << QPointF(-400, 350) << QPointF(0, 350);
        QTest::newRow("below") << QPointF(250, 1500) << QPointF(250, 700);
        QTest::newRow("above") << QPointF(250, -90) << QPointF(250, 0);
        QTest::newRow("far past a corner") << QPointF(90000, 90000) << QPointF(1000, 700);
    }
    void aPointerPastTheEdgePansNoFurtherThanTheEdge()
    {
        QFETCH(QPointF, outside);
        QFETCH(QPointF, edge);
        layout("original", QSizeF(1000, 700), 1.5, QSizeF(1920, 1080));
        c->moveDesktopMouse(edge.x(), edge.y());
        const QPointF atEdge(c->x(), c->y());
        // Going back to the middle first takes the picture off the edge, so the comparison cannot
        // pass merely because the second move did nothing.
        c->moveDesktopMouse(500, 350);
        c->moveDesktopMouse(outside.x(), outside.y());
        QCOMPARE(QPointF(c->x(), c->y()), atEdge);
    }

    void fittingPictureDoesNotMoveButClearsTheMovedState()
    {
        layout("adaptive", QSizeF(960, 700), 1, QSizeF(1920, 1080));
        QSignalSpy changed(c, &CanvasModel::changed);
        QSignalSpy moved(c, &CanvasModel::remoteCursorMovedStateChanged);
        // The 960 by 540 picture lies wholly within the 960 by 700 view, so there is no overflow
        // to pan.
        c->moveDesktopMouse(100, 100);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.at(0).at(1).toBool(), false);
    }

    void scrollStyleWithoutValueIsAuto()
    {
        QSignalSpy changed(c, &CanvasModel::changed);
        // No scroll style is planted here; the fallback is still announced with one changed
        // signal.
        QCoro::waitFor(c->updateScrollStyle());
        QCOMPARE(c->scrollStyle, ScrollStyle::scrollauto);
        QCOMPARE(changed.size(), 1);
    }

    void savedCanvasStateWritesReals()
    {
        // The comparison is on text, so key order counts, and whole reals must keep their ".0"
        // while the display index stays an integer.
        QCOMPARE(canvasConfigJson(0, 10, 20, 0, 80, 0.5),
                 QStringLiteral(R"({"xCursor":10.0,"yCursor":20.0,"xCanvas":0.0,"yCanvas":80.0,"scale":0.5,"currentDisplay":0})"));
    }
};

TESSAVON_TEST_MAIN(CanvasModelTest)
#include "canvas_model_test.moc"
