/*
 * Drives a session's cursor model with decoded events and direct calls, then its texture model
 * with display changes. Shape events pass through the session's event decoder into the cursor's
 * image and cache, from which buildCursorOfCache() registers native cursors under a key per size.
 * Mouse moves are checked through the calls recorded by the test core. The fixture is shared by
 * all tests, while each test gets its own session.
 */
#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "models/session/texture_model.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/session/build_cursor_of_cache.h"
#include "foundation/native/custom_cursor.h"
#include "support/session_fixture.h"

#include <QApplication>
#include <QSignalSpy>

// The remote cursor: shapes, keys per scale, the custom-cursor registry, display origin and
// touch moves; and the per-display textures.
class CursorModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    // Declared after the fixture, so it is destroyed before it should a session still be alive at
    // the end.
    std::unique_ptr<Session> session;
    // Borrowed from the session: init() fetches it anew, and it must not be used after cleanup().
    CursorModel *cur = nullptr;

    // Builds the event with its numbers as strings and the pixels as a textual list, four values
    // per pixel: 16x16 gives 1024 values.
    static QJsonObject cursorData(const QString &id, int w, int h, const QString &hotx = "4", const QString &hoty = "2")
    {
        QStringList colors;
        for (int i = 0; i < w * h * 4; ++i)
            colors << QString::number(i % 256);
        return QJsonObject{{"name", "cursor_data"},
                           {"id", id},
                           {"hotx", hotx},
                           {"hoty", hoty},
                           {"width", QString::number(w)},
                           {"height", QString::number(h)},
                           {"colors", "[" + colors.join(",") + "]"}};
    }
    // Blocks until the decoder's task has finished, so a test can check the model on the next
    // line.
    void handle(const QJsonObject &e) { QCoro::waitFor(session->eventDecoder()->handleEvent(e, session->sessionId, "P")); }

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init()
    {
        session = fx->makeSession();
        cur = session->cursorModel();
        // The peer id is the first part of the cursor keys, as in "P_7_...", so it is set before
        // any shape arrives.
        cur->peerId = "P";
        // Comes after makeSession(), so calls made while the session was set up don't enter the
        // counts the tests check.
        CoreTestApi::instance().reset();
    }
    void cleanup() { session.reset(); }

    void cursorDataIsCachedAndShown()
    {
        QSignalSpy changed(cur, &CursorModel::changed);
        handle(cursorData("7", 16, 16));
        QCOMPARE(cur->id, QStringLiteral("7"));
        QCOMPARE(cur->image.size(), QSize(16, 16));
        QCOMPARE(cur->hotx, 4.0);
        QCOMPARE(cur->hoty, 2.0);
        QVERIFY(cur->cache);
        QCOMPARE(changed.size(), 1);
        // A second shape with the same id replaces the first: one entry remains, with the new
        // size.
        handle(cursorData("7", 8, 8));
        QCOMPARE(cur->images.size(), 1);
        QCOMPARE(cur->image.size(), QSize(8, 8));
    }

    // A cursor_id event carries no pixels and can only select a shape received earlier. Here none
    // was, so the image stays null.
    void cursorIdWithoutShapeOnlyLogs()
    {
        LogCapture log;
        handle(QJsonObject{{"name", "cursor_id"}, {"id", "9"}});
        QVERIFY(log.contains("WARNING: updateCursorId 9, cache is null. without notifyListeners()"));
        QVERIFY(cur->image.isNull());
    }

    void shortColorsChangeNothing()
    {
        QJsonObject e = cursorData("7", 16, 16);
        // The colors hold 16 * 16 * 4 = 1024 values, while 32x16 needs 2048.
        e.insert("width", "32");
        handle(e);
        QVERIFY(cur->images.isEmpty());
        QVERIFY(!cur->cache);
    }

    void keysPerScale()
    {
        handle(cursorData("7", 32, 32));
        // A copy, so the rescaling below changes its scale, hotspot and data while the model's
        // cache keeps its own values.
        CursorData d = *cur->cache;
        QCOMPARE(d.updateGetKey(1), QStringLiteral("P_7_320000000_320000000"));
        QCOMPARE(d.resizeCount, 0);
        // A scale of 0.25 would make 32x32 into 8x8. The side is held at 12, so the scale becomes
        // 12 / 32 = 0.375, and hotspot, data and key follow that scale, not the requested one.
        QCOMPARE(d.updateGetKey(0.25), QStringLiteral("P_7_120000000_120000000"));
        QCOMPARE(d.scale, 0.375);
        QCOMPARE(d.hotx, 4 * 0.375);
        QCOMPARE(d.data.size(), 12 * 12 * 4);
        // The same scale again finds the data already at that size, so the resize count stays at
        // 1.
        d.updateGetKey(0.25);
        QCOMPARE(d.resizeCount, 1);
        // The shorter side sets the limit: 16 needs 12 / 16 = 0.75, which makes the shape 24x12.
        // Using 12 / 32 from the width would leave a height of 6.
        handle(cursorData("8", 32, 16));
        CursorData wide = *cur->cache;
        wide.updateGetKey(0.25);
        QCOMPARE(wide.scale, 0.75);
        QCOMPARE(wide.data.size(), 24 * 12 * 4);
    }

    // Scale 1 is asked for twice but registered once, and scale 2 adds a second key. clear() must
    // unregister both, since the registry is shared and outlives this model's cache.
    void cursorRegisteredOncePerSizeAndDeletedOnClear()
    {
        handle(cursorData("7", 32, 32));
        LogCapture log;
        QVERIFY(!buildCursorOfCache(*cur, nullptr, 1));
        QVERIFY(buildCursorOfCache(*cur, &*cur->cache, 1));
        QVERIFY(buildCursorOfCache(*cur, &*cur->cache, 1));
        QVERIFY(buildCursorOfCache(*cur, &*cur->cache, 2));
        QCOMPARE(log.count("Register custom cursor with key"), 2);
        QCOMPARE(cur->cachedKeys.size(), 2);
        QVERIFY(CustomCursors::instance().contains("P_7_320000000_320000000"));
        cur->clear();
        QCOMPARE(log.count("deleting cursor with key"), 2);
        QVERIFY(!CustomCursors::instance().contains("P_7_320000000_320000000"));
        QCOMPARE(cur->x, -10000.0);
    }

    void predefinedCursors()
    {
        QCOMPARE(preDefaultCursor().image.size(), QSize(32, 32));
        QCOMPARE(preDefaultCursor().cache->hotx, 16.0);
        QCOMPARE(preForbiddenCursor().image.format(), QImage::Format_RGBA8888);
        QCOMPARE(preForbiddenCursor().cache->hotx, 0.0);
    }

    // The cursor lands one unit inside the display's origin, 1920 + 1 = 1921, while the message
    // sent holds the origin itself, as strings. With false as last argument the cursor stays where
    // it was.
    void displayOriginMovesCursorAndSendsAMove()
    {
        QSignalSpy changed(cur, &CursorModel::changed);
        cur->updateDisplayOrigin(1920, 0, true);
        QCOMPARE(cur->x, 1921.0);
        QCOMPARE(cur->y, 1.0);
        const auto sent = SessionFixture::args("session_send_mouse");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("msg").toString(), QStringLiteral(R"({"x":"1920","y":"0"})"));
        QCOMPARE(changed.size(), 1);
        cur->updateDisplayOrigin(0, 0, false);
        QCOMPARE(cur->x, 1921.0);
    }

    void touchMovesStayInsideThePicture()
    {
        session->sessionState()->setRect(QRectF(0, 0, 1920, 1080));
        session->canvasModel()->setWindowEdges(0, 0);
        // The 1920x1080 picture is limited by the width: 960 / 1920 = 0.5. It is then 540 high,
        // leaving (700 - 540) / 2 = 80 above and below.
        session->canvasModel()->setWindowView(QSizeF(960, 700), 1);
        CoreTestApi::instance().override("session_get_view_style", R"([0,"adaptive"])", 1);
        QCoro::waitFor(session->canvasModel()->updateViewStyle(false)); // scale 0.5, offset (0, 80)
        CoreTestApi::instance().clearCalls();
        QVERIFY(!QCoro::waitFor(cur->moveToViewPoint(100, 20))); // on the border above the picture
        QVERIFY(SessionFixture::args("session_send_mouse").isEmpty());
        // View to picture: x is 100 / 0.5 = 200, and y is (180 - 80) / 0.5 = 200. The earlier
        // point at y 20 lies in the 80 high border, so it is refused and sends nothing.
        QVERIFY(QCoro::waitFor(cur->moveToViewPoint(100, 180)));
        QCOMPARE(cur->offset(), QPointF(200, 200));
        QCOMPARE(SessionFixture::args("session_send_mouse").size(), 1);
        // a pan past the right edge within the vertical span stays on the edge
        QCoro::waitFor(cur->updatePan(QPointF(2000, 0)));
        QCOMPARE(cur->x, 1920.0);
        // a pan that leaves on both axes changes nothing
        QSignalSpy changed(cur, &CursorModel::changed);
        QCoro::waitFor(cur->updatePan(QPointF(-5000, -5000)));
        QCOMPARE(changed.size(), 0);
    }

    // The set of textures follows the display asked for: 1 gives one texture, -1 one for each of
    // the three displays, and 0 drops the others along with their controls.
    void texturesFollowTheShownDisplays()
    {
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.displays = {RemoteDisplay{}, RemoteDisplay{}, RemoteDisplay{}};
            session->sessionState()->setPeerInfo(info);
        }
        TextureModel *t = session->textureModel();
        t->updateCurrentDisplay(1);
        QCOMPARE(int(t->pixelbufferTextures().size()), 1);
        QVERIFY(t->pixelbufferTextures().count(1));
        QVERIFY(t->controls().count(1));
        QCOMPARE(SessionFixture::args("session_register_pixelbuffer_texture").size(), 1);
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.currentDisplay = -1;
            session->sessionState()->setPeerInfo(info);
        }
        t->updateCurrentDisplay(-1);
        QCOMPARE(int(t->pixelbufferTextures().size()), 3);
        // The peer info still says -1 here, so it is the argument that narrows the set.
        t->updateCurrentDisplay(0);
        QCOMPARE(int(t->pixelbufferTextures().size()), 1);
        QVERIFY(!t->controls().count(1));
    }

    // Each display keeps a GPU id and an RGBA id side by side, and the type flag picks which one
    // is shown. The id is -1 until the chosen kind has one; RGBA id 3 is stored while GPU is
    // chosen and appears after the switch.
    void textureControlShowsTheChosenKind()
    {
        TextureModel *t = session->textureModel();
        t->setTextureType(0, true);
        QCOMPARE(t->ensureControl(0)->textureId(), -1);
        t->setGpuTextureId(0, 5);
        QCOMPARE(t->ensureControl(0)->textureId(), 5);
        t->setRgbaTextureId(0, 3);
        t->setTextureType(0, false);
        QCOMPARE(t->ensureControl(0)->textureId(), 3);
    }
};

TESSAVON_TEST_MAIN(CursorModelTest)
#include "cursor_model_test.moc"
