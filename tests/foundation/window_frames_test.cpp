/*
 * Checks how window frames are stored as text, fitted to the screens and given back to windows.
 * Some cases try the calculating functions on plain numbers. Others build a WindowsFixture, give
 * CoreTestApi a record as the core's answer, call restoreWindowPosition or saveWindowPosition, and
 * compare the window's frame or the text sent to the core. Answers and recorded calls are shared
 * by the whole process, so init resets them before each case. A case that reopens a window from
 * what it saved hands the saved text back as the answer itself.
 */
#include "support/test_support.h"

#include "support/windows_fixture.h"
#include "support/printable.h"
#include "foundation/window_frames.h"

#include <QApplication>
#include <QScreen>

// The stored frame record, and saving and restoring the frames of the main window and of
// sub-windows (cascade, per-peer frames, clamping to the screens that exist now).
class WindowFramesTest : public QObject {
    Q_OBJECT

    static void storeShared(const QString &text)
    {
        // The record is itself JSON, but the core hands it over as a string, so it goes through
        // jsonText to have its quotes escaped. A later call replaces the answer, which lets one
        // case restore from several records in turn.
        CoreTestApi::instance().override(QStringLiteral("get_local_ui_option"), QStringLiteral("[%1, true]").arg(jsonText(text)), -1);
    }
    static void storePerPeer(const QString &text)
    {
        // The answer does not depend on the peer: whichever peer a case names, it gets this
        // record.
        CoreTestApi::instance().override(QStringLiteral("main_get_peer_ui_option_sync"), QStringLiteral("[%1, true]").arg(jsonText(text)), -1);
    }
    static QString jsonText(const QString &text)
    {
        // The text is wrapped in an array because toJson writes whole documents, not single
        // strings. Cutting the first and the last character, the brackets, leaves the quoted and
        // escaped string.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    }
    static QStringList storedTexts(const QString &op)
    {
        // The texts come in the order of the calls, and from all calls since the last clearing. A
        // case that wants only its latest save has to clear the calls before it.
        QStringList texts;
        for (const auto &call : CoreTestApi::instance().callsOf(op))
            texts << call.value(QStringLiteral("args")).toObject().value(QStringLiteral("v")).toString();
        return texts;
    }
    static int newSubWindow(WindowsFixture &f, const QRect &frame)
    {
        // Windows get their ids in the order they are made, starting at 1 in a new fixture; the
        // cascade cases count on that. The frame is set before the window is shown, so it first
        // appears there.
        const int id = QCoro::waitFor(f.facility->createWindow(QStringLiteral("{}")));
        f.facility->setFrame(id, frame);
        f.facility->show(id);
        return id;
    }

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        // One case sets this variable and leaves it set; without this line the restoring cases
        // after it would move nothing.
        qunsetenv("DISABLE_TESSAVON_RESTORE_WINDOW_POSITION");
    }

    void recordTextHasFixedKeyOrderAndRealNumbers()
    {
        // isFullscreen is left unset on purpose, to see it written as null and read back as unset
        // rather than as false.
        LastWindowPosition p;
        p.width = 1280;
        p.height = 720;
        p.offsetWidth = -10;
        p.offsetHeight = 20.5;
        p.isMaximized = false;
        // The .0 matters: loadFromString refuses a plain 1280, so a record written without it
        // could not be read again.
        QCOMPARE(p.toString(), QStringLiteral("{\"width\":1280.0,\"height\":720.0,\"offsetWidth\":-10.0,\"offsetHeight\":20.5,"
                                              "\"isMaximized\":false,\"isFullscreen\":null}"));
        const auto back = LastWindowPosition::loadFromString(p.toString());
        QVERIFY(back);
        QCOMPARE(back->offsetHeight, std::optional(20.5));
        QVERIFY(!back->isFullscreen);
    }

    void loadRejectsRecordsThatAreNotWellTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("real numbers") << R"({"width":800.0,"height":600.0,"offsetWidth":1.5,"offsetHeight":2.0,"isMaximized":true,"isFullscreen":false})"
                                      << true;
        // The form of the literal decides, not its value: 8e2 is the whole number 800 and still
        // passes, while 1280 in a row below does not.
        QTest::newRow("exponent counts as real") << R"({"width":8e2})" << true;
        QTest::newRow("missing and null keys") << R"({"width":null,"isMaximized":false})" << true;
        // A key that is not part of the record is skipped whatever it holds, even an object with a
        // width of its own.
        QTest::newRow("other keys ignored") << R"({"extra":{"width":1},"height":2.0})" << true;
        // One badly typed member refuses the whole record; the good height is not kept.
        QTest::newRow("integer literal") << R"({"width":1280,"height":720.0})" << false;
        QTest::newRow("number as text") << R"({"width":"1280.0"})" << false;
        QTest::newRow("flag as number") << R"({"isMaximized":1})" << false;
        QTest::newRow("flag as text") << R"({"isFullscreen":"true"})" << false;
        QTest::newRow("a list") << R"([1.0])" << false;
        QTest::newRow("broken JSON") << R"({"width":1.0)" << false;
    }
    void loadRejectsRecordsThatAreNotWellTyped()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        LogCapture log;
        QCOMPARE(LastWindowPosition::loadFromString(text).has_value(), accepted);
        // Checked both ways: a refused record must leave a message, and an accepted one must not.
        QCOMPARE(log.contains(QStringLiteral("Failed to load LastWindowPosition")), !accepted);
    }

    void emptyTextIsNoRecordAndNoLog()
    {
        LogCapture log;
        QVERIFY(!LastWindowPosition::loadFromString(QString()));
        QVERIFY(log.lines().isEmpty());
    }

    void restoreSize_data()
    {
        QTest::addColumn<QJsonValue>("width");
        QTest::addColumn<QJsonValue>("height");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("kept") << QJsonValue(900.0) << QJsonValue(500.0) << QSizeF(900, 500);
        // Width and height are judged separately. A missing width becomes 1280, a missing height
        // 720.
        QTest::newRow("missing") << QJsonValue() << QJsonValue() << QSizeF(1280, 720);
        // 0.5 is below the least size of 1, so the width falls back to 1280 while the good height
        // of 600 stays.
        QTest::newRow("below one") << QJsonValue(0.5) << QJsonValue(600.0) << QSizeF(1280, 600);
        QTest::newRow("too tall") << QJsonValue(800.0) << QJsonValue(7000.0) << QSizeF(800, 720);
        // The limit itself is allowed: 6480 is kept and 6481 is not. A value past the limit is
        // replaced by the default, not cut down to the limit.
        QTest::newRow("too wide") << QJsonValue(6481.0) << QJsonValue(6480.0) << QSizeF(1280, 6480);
    }
    void restoreSize()
    {
        QFETCH(QJsonValue, width);
        QFETCH(QJsonValue, height);
        QFETCH(QSizeF, size);
        // Turns a null value of the table into an empty optional, which is how a member absent
        // from the record reaches the function.
        auto opt = [](const QJsonValue &v) { return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt; };
        QCOMPARE(adjustRestoreWindowSize(opt(width), opt(height)), size);
    }

    void restoreOffsetIsClampedToTheScreens_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("kept");
        // Two screens side by side: (0,0)-(1920,1080) and (1920,0)-(3200,1024).
        QTest::newRow("on the first screen") << 100.0 << 100.0 << true;
        QTest::newRow("on the second screen") << 2500.0 << 900.0 << true;
        // Only 3200 - 3195 = 5 pixels would be left on the second screen. The next row leaves 10,
        // which is enough.
        QTest::newRow("left edge beyond the right") << 3195.0 << 100.0 << false;
        QTest::newRow("just inside the right") << 3190.0 << 100.0 << true;
        // There is no tolerance at the top: one pixel above the screens is refused, since the
        // caption would start to leave the screen.
        QTest::newRow("above the top") << 100.0 << -1.0 << false;
        // 1080 - 1075 leaves 5 pixels, too few here as well.
        QTest::newRow("below the bottom") << 100.0 << 1075.0 << false;
        // With a width of 800 the right edge is at 10, so 10 pixels still show. In the next row it
        // is at 5, and the offset is refused.
        QTest::newRow("mostly left of the screens") << -790.0 << 100.0 << true;
        QTest::newRow("all left of the screens") << -795.0 << 100.0 << false;
    }
    void restoreOffsetIsClampedToTheScreens()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, kept);
        const QList<QRectF> screens{QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)};
        // The function gets a width but no height, so downwards it can judge only the top edge of
        // the window.
        const auto offset = adjustRestoreWindowOffset(x, y, 800, screens);
        QCOMPARE(offset.has_value(), kept);
        // A refused offset comes back empty, not moved to the nearest edge. The caller has to find
        // a place itself; restoring the main window then centres it.
        if (kept)
            QCOMPARE(*offset, QPointF(x, y));
    }

    // A stored frame that does not fit the screens there are now comes back inside one of them,
    // with the user's size kept where it fits; one that fits comes back as it was.
    void aStoredFrameIsFittedToTheWorkAreas_data()
    {
        QTest::addColumn<QRect>("stored");
        // Width and height that come on top of the stored size; they have to fit into the area
        // too.
        QTest::addColumn<QSize>("decorations");
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QRect>("fitted");
        const QList<QRect> hd{QRect(0, 0, 1920, 1080)};
        // The same monitor at scale 2, in the toolkit's pixels.
        const QList<QRect> hdAt2{QRect(0, 0, 960, 540)};
        // The second monitor is lower than the first, so right of x = 1920 nothing below y = 720
        // belongs to an area.
        const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 720)};
        const QSize none(0, 0);
        QTest::newRow("fits: kept") << QRect(320, 180, 1280, 720) << none << hd << QRect(320, 180, 1280, 720);
        QTest::newRow("as large as the area: kept") << QRect(0, 0, 1920, 1080) << none << hd << QRect(0, 0, 1920, 1080);
        QTest::newRow("across two monitors, on them: kept") << QRect(1500, 100, 800, 600) << none << two << QRect(1500, 100, 800, 600);
        // Without an area there is nothing to fit to, so even an absurd frame is handed back
        // unchanged.
        QTest::newRow("no screens known: kept") << QRect(-50, 2000, 5000, 4000) << none << QList<QRect>{} << QRect(-50, 2000, 5000, 4000);
        // The size is first cut to 960 by 540. That is the whole area, so one pixel of height
        // goes, leaving 539. The old y of 180 is then too low and becomes 540 - 539 = 1.
        QTest::newRow("scale 1 to 2: larger both ways") << QRect(320, 180, 1280, 720) << none << hdAt2 << QRect(0, 1, 960, 539);
        // The width of 605 is less than the area's 960, so the window cannot be taken for a
        // full-screen one and its height may use all 540.
        QTest::newRow("scale 1 to 2: too high, left of the screen") << QRect(-345, 180, 605, 720) << none << hdAt2 << QRect(0, 0, 605, 540);
        // The size fits, so the frame is only moved: x becomes 960 - 600 = 360.
        QTest::newRow("scale 1 to 2: past the right, width kept") << QRect(700, 100, 600, 300) << none << hdAt2 << QRect(360, 100, 600, 300);
        QTest::newRow("too high beside a column: width kept") << QRect(1000, 0, 520, 1480) << none << hd << QRect(1000, 0, 520, 1080);
        // 1080 - 30 leaves 1050 for the height, and a window that high fits only at y = 0.
        QTest::newRow("decorations counted") << QRect(100, 10, 800, 1060) << QSize(0, 30) << hd << QRect(100, 0, 800, 1050);
        QTest::newRow("caption above a top panel") << QRect(100, 0, 800, 600) << none << QList<QRect>{QRect(0, 30, 1920, 1050)}
                                                   << QRect(100, 30, 800, 600);
        // The size is cut to the area less one pixel of height, 1920 by 1079; the negative corner
        // moves to the area's own corner.
        QTest::newRow("larger and above the left top") << QRect(-100, -50, 2500, 1400) << none << hd << QRect(0, 0, 1920, 1079);
        // Fitted to the whole area, a window would be taken for a full-screen one.
        QTest::newRow("fitted to the area's size, decorations counted") << QRect(0, 0, 1920, 1080) << QSize(0, 30) << hdAt2 << QRect(0, 0, 960, 509);
        QTest::newRow("fitted to the area's width only") << QRect(0, 0, 1920, 400) << none << hdAt2 << QRect(0, 0, 960, 400);
        // The frame touches no area any more. On the one that is left its right edge has to come
        // in, which gives x = 1920 - 1000 = 920.
        QTest::newRow("monitor removed: onto the nearest") << QRect(2500, 200, 1000, 700) << none << hd << QRect(920, 200, 1000, 700);
        // The frame lies in the columns of the second monitor and is cut to its height of 720. The
        // width of 1000 stays below 1280, so no extra pixel is taken.
        QTest::newRow("lower monitor: fitted to it") << QRect(2000, 100, 1000, 900) << none << two << QRect(2000, 0, 1000, 720);
        // 520 of the 800 columns lie on the first monitor, so that one is chosen: x = 1920 - 800 =
        // 1120 and y = 1080 - 900 = 180.
        QTest::newRow("mostly on the first monitor: onto it") << QRect(1400, 300, 800, 900) << none << two << QRect(1120, 180, 800, 900);
    }
    void aStoredFrameIsFittedToTheWorkAreas()
    {
        QFETCH(QRect, stored);
        QFETCH(QSize, decorations);
        QFETCH(QList<QRect>, areas);
        QFETCH(QRect, fitted);
        QCOMPARE(fitFrameToWorkAreas(stored, decorations, areas), fitted);
    }

    // A new window is never larger than its screen, and never exactly as large as the whole of it
    // (a window manager takes that for full screen and stacks it over the windows kept above).
    void aNewWindowNeverFillsItsScreen_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("size");
        // Both sides are cut to 800, which would be the whole screen, so the height gives up one
        // pixel.
        QTest::newRow("larger than the screen") << QSize(1300, 900) << QSize(0, 0) << QSize(800, 799);
        QTest::newRow("as large as the screen") << QSize(800, 800) << QSize(0, 0) << QSize(800, 799);
        // 800 - 30 = 770 would fill the screen together with the decorations; one pixel less is
        // 769.
        QTest::newRow("decorations counted") << QSize(1280, 900) << QSize(0, 30) << QSize(800, 769);
        QTest::newRow("smaller: kept") << QSize(640, 480) << QSize(0, 0) << QSize(640, 480);
        // Only a window filling the screen both ways loses the pixel; this one is as wide as the
        // screen and keeps its 300 of height.
        QTest::newRow("as wide, lower: kept") << QSize(1280, 300) << QSize(0, 0) << QSize(800, 300);
    }
    void aNewWindowNeverFillsItsScreen()
    {
        QFETCH(QSize, wanted);
        QFETCH(QSize, frame);
        QFETCH(QSize, size);
        const QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // The offscreen platform's own screen, all of it a work area.
        QCOMPARE(screen->geometry(), QRect(0, 0, 800, 800));
        // The expected sizes are worked out for a screen of 800 by 800 without panels. On another
        // screen the case stops here, not at a puzzling size.
        QCOMPARE(screen->availableGeometry(), screen->geometry());
        QCOMPARE(newWindowSizeOn(wanted, screen, frame), size);
    }

    // Each kind of window comes back inside the screen from a stored frame larger than it (kept
    // at another scale), or centred from one whose place is off every screen (its monitor gone),
    // in the normal state or maximised; saved untouched, it keeps the user's frame stored, not
    // the fitted one; moved by the user, the frame it has there. (A frame centred from off the
    // screens was stored at the centre.)
    void aWindowRestoredFittedStoresOnlyWhatTheUserDid_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("offScreens");
        // Four kinds, two states and two places make sixteen rows, named after what they combine.
        for (const WindowType type : {WindowType::Main, WindowType::RemoteDesktop, WindowType::FileTransfer, WindowType::PortForward})
            for (const bool maximised : {false, true})
                for (const bool offScreens : {false, true})
                    QTest::addRow("%s%s%s", qPrintable(windowTypeName(type)), maximised ? ", maximised" : "", offScreens ? ", off the screens" : "")
                        << int(type) << maximised << offScreens;
    }
    void aWindowRestoredFittedStoresOnlyWhatTheUserDid()
    {
        QFETCH(int, type);
        QFETCH(bool, maximised);
        QFETCH(bool, offScreens);
        const WindowType kind = WindowType(type);
        WindowsFixture f;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The main window has no id and is reached through the fixture; the other kinds are found
        // in the facility by theirs. An empty id stands for the main window from here on.
        const std::optional<int> id = kind == WindowType::Main ? std::nullopt : std::optional(newSubWindow(f, QRect(10, 10, 200, 150)));
        if (id)
            f.remoteLists[*id] = QStringList{QStringLiteral("A")};
        WindowsFixture::settle();
        WindowShell *shell = id ? f.facility->window(*id) : f.main->hostWindow();
        HostWindow *host = HostWindow::of(shell);
        // Without the window manager's bar, as the program shows every window (its tab bar draws
        // the caption).
        host->setTitleBarVisible(false);
        // Stored on a larger monitor (or at scale 1 on one now at scale 2), reaching past its
        // right and bottom edges here.
        const QRect users = offScreens ? QRect(area.right() + 400, area.y() + 80, area.width() / 2, area.height() / 2)
                                       : QRect(area.x() + 100, area.y() + 80, area.width() + 300, area.height() + 200);
        // The numbers are whole, so .0 is written after each of them; without it the loader would
        // refuse the record and nothing would be restored.
        const QString stored =
            QStringLiteral(R"({"width":%1.0,"height":%2.0,"offsetWidth":%3.0,"offsetHeight":%4.0,"isMaximized":%5,"isFullscreen":false})")
                .arg(users.width())
                .arg(users.height())
                .arg(users.x())
                .arg(users.y())
                .arg(maximised ? QStringLiteral("true") : QStringLiteral("false"));
        storeShared(stored);
        storePerPeer(QString());
        // Remote-desktop windows are cascaded by their id from the shared record.
        const QPoint cascade = kind == WindowType::RemoteDesktop ? QPoint(*id, *id) * int(kNewWindowOffset) : QPoint();
        QCoro::waitFor(restoreWindowPosition(f.main, kind, id, id ? std::optional(QStringLiteral("P")) : std::nullopt));
        shell->show();
        // The fitted frame can be seen only on the normal window, so a maximised one is brought
        // back first.
        if (maximised) {
            // The main window has to be maximised by the time show returns. A sub-window may get
            // there later, while events are handled, so its check waits.
            if (kind == WindowType::Main)
                QVERIFY(host->isMaximized());
            else
                QTRY_VERIFY(host->isMaximized());
            host->unmaximizeWindow();
            QTRY_VERIFY(!host->isMaximized());
        }
        // frameGeometry takes in what the window manager draws around the window, so the whole
        // window has to be inside, not just its content.
        QTRY_VERIFY2(area.contains(host->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4").arg(host->x()).arg(host->y()).arg(host->width()).arg(host->height())));

        // Saves the window and gives back the frame that was sent to the core, as a place on the
        // screen. The calls are cleared first, so a frame from an earlier save cannot be taken for
        // this one.
        const auto storedFrame = [&] {
            CoreTestApi::instance().clearCalls();
            QCoro::waitFor(saveWindowPosition(f.main, kind, id));
            const QStringList texts = storedTexts(QStringLiteral("set_local_ui_option"));
            // If nothing was sent, the empty rectangle makes the comparison fail, where last() on
            // an empty list would be an error in the test itself.
            if (texts.isEmpty())
                return QRect();
            // A remote-desktop record is stored without the window's cascade, so it is added again
            // here; for the other kinds it is zero.
            const auto record = LastWindowPosition::loadFromString(texts.last());
            return QRect(int(*record->offsetWidth), int(*record->offsetHeight), int(*record->width), int(*record->height)).translated(cascade);
        };
        // The window stands fitted inside the screen, yet the record still has the user's frame.
        // On the 800 by 800 screen the larger one is 1100 by 1000 at (100, 80).
        QCOMPARE(storedFrame(), users.translated(cascade));

        // The user moves it: that is the frame now, at the size it has.
        const QRect moved(host->pos() + QPoint(30, 20), host->size());
        host->move(moved.topLeft());
        QTRY_COMPARE(host->frame(), moved);
        // With the move the fitted size becomes the user's too; the larger size stored before is
        // given up.
        QCOMPARE(storedFrame(), moved);
    }

    void restoreOffsetWithoutScreensUsesA3840Square()
    {
        QVERIFY(adjustRestoreWindowOffset(3000.0, 3000.0, 800, {}));
        // Only 3840 - 3835 = 5 pixels would be left in the square, too few as on a real screen.
        QVERIFY(!adjustRestoreWindowOffset(3835.0, 0.0, 800, {}));
        // One missing coordinate is enough to have no offset; the other one is not used alone.
        QVERIFY(!adjustRestoreWindowOffset(std::nullopt, 0.0, 800, {}));
    }

    void disabledByEnvironmentMovesNothing()
    {
        WindowsFixture f;
        qputenv("DISABLE_TESSAVON_RESTORE_WINDOW_POSITION", "1");
        // The record is complete and would fit the screen, so only the variable can keep the
        // window where it is.
        storeShared(QStringLiteral(R"({"width":400.0,"height":300.0,"offsetWidth":10.0,"offsetHeight":10.0})"));
        f.mainHost->setGeometry(50, 60, 200, 100);
        // The result is false when nothing was restored, which tells the caller that the window
        // still has the place it had.
        QVERIFY(!QCoro::waitFor(restoreWindowPosition(f.main, WindowType::Main)));
        QCOMPARE(f.mainHost->frame(), QRect(50, 60, 200, 100));
    }

    void mainWindowRestoredAndCentredWhenOffScreen()
    {
        WindowsFixture f;
        storeShared(QStringLiteral(R"({"width":400.0,"height":300.0,"offsetWidth":20.0,"offsetHeight":30.0,"isMaximized":false})"));
        QVERIFY(QCoro::waitFor(restoreWindowPosition(f.main, WindowType::Main)));
        QCOMPARE(f.mainHost->frame(), QRect(20, 30, 400, 300));
        storeShared(QStringLiteral(R"({"width":400.0,"height":300.0,"offsetWidth":9000.0,"offsetHeight":30.0})"));
        // The result is still true: the size of the record is used, and only the place is chosen
        // anew.
        QVERIFY(QCoro::waitFor(restoreWindowPosition(f.main, WindowType::Main)));
        // The exact centre depends on the screen, so it is enough that the window has left x =
        // 9000.
        QCOMPARE_LT(f.mainHost->frame().x(), 9000);
        QCOMPARE(f.mainHost->size(), QSize(400, 300));
    }

    void remoteWindowsCascadeByIdAndDisplay()
    {
        WindowsFixture f;
        // Three windows are made so that the ids 2 and 3 exist; the shift below is worked out from
        // the id.
        for (int i = 0; i < 3; ++i)
            newSubWindow(f, QRect(0, 0, 100, 100));
        storeShared(QStringLiteral(R"({"width":300.0,"height":200.0,"offsetWidth":10.0,"offsetHeight":20.0})"));
        storePerPeer(QString());
        // No display is given, so the id alone shifts the frame: 3 * 56 = 168 both ways.
        QCoro::waitFor(restoreWindowPosition(f.main, WindowType::RemoteDesktop, 3, QStringLiteral("p")));
        QCOMPARE(HostWindow::of(f.facility->window(3))->frame(), QRect(10 + 168, 20 + 168, 300, 200));
        // The id gives 2 * 56 = 112, and display 1 adds one more step of 56. The sum is again 168,
        // reached another way.
        QCoro::waitFor(restoreWindowPosition(f.main, WindowType::RemoteDesktop, 2, QStringLiteral("p"), 1));
        QCOMPARE(HostWindow::of(f.facility->window(2))->frame(), QRect(10 + 112 + 56, 20 + 112 + 56, 300, 200));
    }

    void peerFrameShiftsOnlyByDisplay()
    {
        WindowsFixture f;
        for (int i = 0; i < 3; ++i)
            newSubWindow(f, QRect(0, 0, 100, 100));
        storeShared(QStringLiteral(R"({"width":300.0,"height":200.0,"offsetWidth":10.0,"offsetHeight":20.0})"));
        storePerPeer(QStringLiteral(R"({"width":350.0,"height":250.0,"offsetWidth":40.0,"offsetHeight":50.0})"));
        // The peer's own record wins over the shared one, and the id adds nothing: 40 + 56 = 96
        // and 50 + 56 = 106 come from display 1 alone. The id 3 would have added another 168.
        QCoro::waitFor(restoreWindowPosition(f.main, WindowType::RemoteDesktop, 3, QStringLiteral("p"), 1));
        QCOMPARE(HostWindow::of(f.facility->window(3))->frame(), QRect(96, 106, 350, 250));
    }

    // A remote window saved and reopened used to move one cascade step further each time.
    void remoteWindowSavedAndReopenedDoesNotDrift()
    {
        WindowsFixture f;
        // This window only takes the first id, so the window under test has id 2 and a cascade of
        // 2 * 56 = 112.
        newSubWindow(f, QRect(0, 0, 100, 100));
        const int id = newSubWindow(f, QRect(250, 180, 420, 300));
        f.remoteLists[id] = QStringList{QStringLiteral("A"), QStringLiteral("B")};
        // The test windows answer calls only once launched.
        WindowsFixture::settle();
        QCoro::waitFor(saveWindowPosition(f.main, WindowType::RemoteDesktop, id));
        const QStringList shared = storedTexts(QStringLiteral("set_local_ui_option"));
        QCOMPARE(shared.size(), 1);
        const QStringList perPeer = storedTexts(QStringLiteral("main_set_peer_ui_option_sync"));
        // One record for each of the peers A and B in the window's list, beside the single shared
        // one.
        QCOMPARE(perPeer.size(), 2);
        // A peer's record has the place on the screen, as restoring it adds no cascade for the id.
        // The shared record has the cascade taken off: 250 - 112 = 138.
        QCOMPARE(LastWindowPosition::loadFromString(perPeer[0])->offsetWidth, std::optional(250.0));

        for (int round = 0; round < 3; ++round) {
            storeShared(shared[0]);
            storePerPeer(QString());
            // The window is put elsewhere first, so that finding it at the old frame proves the
            // restore and not that nobody moved it.
            f.facility->setFrame(id, QRect(0, 0, 50, 50));
            QCoro::waitFor(restoreWindowPosition(f.main, WindowType::RemoteDesktop, id, QStringLiteral("C")));
            QCOMPARE(HostWindow::of(f.facility->window(id))->frame(), QRect(250, 180, 420, 300));
            CoreTestApi::instance().clearCalls();
            QCoro::waitFor(saveWindowPosition(f.main, WindowType::RemoteDesktop, id));
            // The whole text has to be the same in every round. If saving did not take off what
            // restoring adds, x would grow by 112 each time.
            QCOMPARE(storedTexts(QStringLiteral("set_local_ui_option")), shared);
        }
        // The next window still opens one step further on.
        storeShared(shared[0]);
        // This window has id 3, so the shared x of 138 gives 138 + 168 = 306, which is one step of
        // 56 beside the old window.
        const int third = newSubWindow(f, QRect(0, 0, 50, 50));
        QCoro::waitFor(restoreWindowPosition(f.main, WindowType::RemoteDesktop, third, QStringLiteral("C")));
        QCOMPARE(HostWindow::of(f.facility->window(third))->frame().topLeft(), QPoint(250 + 56, 180 + 56));
    }

    void savingNeedsAFrame()
    {
        WindowsFixture f;
        LogCapture log;
        // A sub-window is saved by its id; without one there is no window to ask, and only the
        // message is left.
        QCoro::waitFor(saveWindowPosition(f.main, WindowType::FileTransfer));
        QVERIFY(log.contains(QStringLiteral("Error: windowId cannot be null when saving positions for sub window")));
        // Made but not shown, the window has no frame to report yet, so the save ends with a
        // message that names its id.
        const int id = QCoro::waitFor(f.facility->createWindow(QStringLiteral("{}")));
        QCoro::waitFor(saveWindowPosition(f.main, WindowType::FileTransfer, id));
        QVERIFY(log.contains(QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(id)));
        // Now the window is shown and has a frame, but x = 20000 is past every screen, so the
        // place is refused.
        f.facility->setFrame(id, QRect(20000, 10, 300, 300));
        f.facility->show(id);
        QCoro::waitFor(saveWindowPosition(f.main, WindowType::FileTransfer, id));
        QVERIFY(log.contains(QStringLiteral("Invalid position: ")));
        // None of the three attempts may reach the core, or a useless record would replace the one
        // the user has.
        QVERIFY(storedTexts(QStringLiteral("set_local_ui_option")).isEmpty());
    }

    void maximisedMainWindowFirstSaveKeepsItsFrame()
    {
        WindowsFixture f;
        f.mainHost->setGeometry(30, 40, 500, 400);
        f.mainHost->showMaximized();
        QTRY_VERIFY(f.mainHost->isMaximized());
        QCoro::waitFor(saveWindowPosition(f.main, WindowType::Main));
        const QStringList texts = storedTexts(QStringLiteral("set_local_ui_option"));
        QCOMPARE(texts.size(), 1);
        const auto record = LastWindowPosition::loadFromString(texts[0]);
        QCOMPARE(record->isMaximized, std::optional(true));
        // All four numbers have to be there although the window is maximised; without them there
        // would be no normal frame to come back to after the next start.
        QVERIFY(record->width && record->height && record->offsetWidth && record->offsetHeight);
        const auto keys = CoreTestApi::instance().callsOf(QStringLiteral("set_local_ui_option"));
        // The record is kept under a key that carries the kind of window, so the kinds do not
        // overwrite each other.
        QCOMPARE(keys[0].value(QStringLiteral("args")).toObject().value(QStringLiteral("k")).toString(), QStringLiteral("wm_Main"));
    }

    // The user maximises a window that stands at the program's default frame (a first start):
    // the maximise is the user's and is kept, the frame is not (none stored: the window opens
    // at its default frame again, maximised). Back from maximised, the state is kept alone as
    // well; the user's move then stores the frame. (The maximise was lost: "the program placed
    // it, not the user".)
    void theUsersMaximiseOfADefaultFrameIsKeptWithoutTheFrame_data()
    {
        QTest::addColumn<int>("type");
        for (const WindowType type : {WindowType::Main, WindowType::RemoteDesktop, WindowType::FileTransfer, WindowType::PortForward})
            QTest::addRow("%s", qPrintable(windowTypeName(type))) << int(type);
    }
    void theUsersMaximiseOfADefaultFrameIsKeptWithoutTheFrame()
    {
        QFETCH(int, type);
        const WindowType kind = WindowType(type);
        WindowsFixture f;
        const std::optional<int> id = kind == WindowType::Main ? std::nullopt : std::optional(newSubWindow(f, QRect(10, 10, 300, 200)));
        if (id)
            f.remoteLists[*id] = QStringList{QStringLiteral("A")};
        WindowShell *shell = id ? f.facility->window(*id) : f.main->hostWindow();
        HostWindow *host = HostWindow::of(shell);
        // Gives the main window the size the sub-windows are made with, so the rows start from the
        // same default.
        if (!id)
            host->resize(300, 200);
        storeShared(QString());
        storePerPeer(QString());
        QCoro::waitFor(restoreWindowPosition(f.main, kind, id, id ? std::optional(QStringLiteral("A")) : std::nullopt));
        shell->show();
        WindowsFixture::settle();
        // Taken only after the window is shown and its events are handled; before that the frame
        // could still change, and the later comparison would fail.
        const QRect placed = host->frame();
        // Saves and gives back the shared record that was sent, or nothing if the save sent none.
        // Calls from earlier saves are cleared first.
        const auto save = [&] {
            CoreTestApi::instance().clearCalls();
            QCoro::waitFor(saveWindowPosition(f.main, kind, id));
            const QStringList texts = storedTexts(QStringLiteral("set_local_ui_option"));
            return texts.isEmpty() ? std::nullopt : LastWindowPosition::loadFromString(texts.last());
        };
        // Placed by the program, nothing of the user's to keep.
        QVERIFY(!save());

        host->maximizeWindow();
        QTRY_VERIFY(host->isMaximized());
        std::optional<LastWindowPosition> kept = save();
        QVERIFY(kept);
        QCOMPARE(kept->isMaximized, std::optional(true));
        // The state is written as false, not left out, so a maximised window is told apart from a
        // full-screen one.
        QCOMPARE(kept->isFullscreen, std::optional(false));
        QVERIFY(!kept->width && !kept->height && !kept->offsetWidth && !kept->offsetHeight);
        if (kind == WindowType::RemoteDesktop) {
            // Each peer keeps the state too, and no frame it never had.
            const QStringList peers = storedTexts(QStringLiteral("main_set_peer_ui_option_sync"));
            // The window's list has the one peer A, so one record is sent for it.
            QCOMPARE(peers.size(), 1);
            QCOMPARE(LastWindowPosition::loadFromString(peers[0])->isMaximized, std::optional(true));
            QVERIFY(!LastWindowPosition::loadFromString(peers[0])->width);
        }

        // Restored by the user: that state is kept alone too, while the stored record has no frame.
        storeShared(kept->toString());
        host->unmaximizeWindow();
        QTRY_VERIFY(!host->isMaximized());
        // Leaving the maximised state may report its new state before its new frame; saving before
        // both have arrived could take the frame for one the user chose.
        QTRY_COMPARE(host->frame(), placed);
        kept = save();
        QVERIFY(kept);
        QCOMPARE(kept->isMaximized, std::optional(false));
        QVERIFY(!kept->width && !kept->offsetWidth);

        // The user moves it: that frame is the one kept now.
        const QRect moved(placed.topLeft() + QPoint(30, 20), placed.size());
        host->move(moved.topLeft());
        QTRY_COMPARE(host->frame(), moved);
        kept = save();
        QVERIFY(kept && kept->offsetWidth && kept->width);
        // The remote-desktop record is stored without the cascade, so it has to be added before
        // the frame is compared with the one on the screen.
        const QPoint cascade = kind == WindowType::RemoteDesktop ? QPoint(*id, *id) * int(kNewWindowOffset) : QPoint();
        QCOMPARE(QRect(int(*kept->offsetWidth), int(*kept->offsetHeight), int(*kept->width), int(*kept->height)).translated(cascade), moved);
    }

    // The state alone comes back at the program's default frame: maximised, and restored to the
    // default frame, which stays the program's (nothing of it is kept).
    void aStoredStateAloneOpensAtTheDefaultFrame_data()
    {
        QTest::addColumn<int>("type");
        for (const WindowType type : {WindowType::Main, WindowType::FileTransfer})
            QTest::addRow("%s", qPrintable(windowTypeName(type))) << int(type);
    }
    void aStoredStateAloneOpensAtTheDefaultFrame()
    {
        QFETCH(int, type);
        const WindowType kind = WindowType(type);
        WindowsFixture f;
        const std::optional<int> id = kind == WindowType::Main ? std::nullopt : std::optional(newSubWindow(f, QRect(10, 10, 300, 200)));
        WindowShell *shell = id ? f.facility->window(*id) : f.main->hostWindow();
        HostWindow *host = HostWindow::of(shell);
        if (!id)
            host->resize(300, 200);
        // The four numbers are null, which the loader takes as missing and not as a wrong type, so
        // the record is accepted with its states alone.
        const QString alone =
            QStringLiteral(R"({"width":null,"height":null,"offsetWidth":null,"offsetHeight":null,"isMaximized":true,"isFullscreen":false})");
        storeShared(alone);
        QCoro::waitFor(restoreWindowPosition(f.main, kind, id));
        shell->show();
        QTRY_VERIFY(host->isMaximized());
        host->unmaximizeWindow();
        QTRY_VERIFY(!host->isMaximized());
        // The default size of 300 by 200 has to come back, not the 1280 by 720 that stands in for
        // missing numbers elsewhere.
        QTRY_COMPARE(host->size(), QSize(300, 200));
        // The frame must not count as the user's, or the next save would store the program's
        // default as if it had been chosen.
        QVERIFY(!shell->userFrame());
    }

    // Started maximised, the main window came back from maximised at the program's first size,
    // not at the one stored: the next save then replaced the user's size with it.
    void maximisedMainWindowComesBackAtItsStoredFrame()
    {
        WindowsFixture f;
        // This differs from the stored frame in every number, so the last comparison can tell
        // which of the two the window came back to.
        f.mainHost->setGeometry(50, 60, 640, 480);
        storeShared(QStringLiteral(R"({"width":400.0,"height":300.0,"offsetWidth":20.0,"offsetHeight":30.0,"isMaximized":true})"));
        QVERIFY(QCoro::waitFor(restoreWindowPosition(f.main, WindowType::Main)));
        QTRY_VERIFY(f.mainHost->isMaximized());
        f.mainHost->unmaximizeWindow();
        QTRY_VERIFY(!f.mainHost->isMaximized());
        QTRY_COMPARE(f.mainHost->frame(), QRect(20, 30, 400, 300));
    }

    void incomingOnlyBuildUsesItsOwnKey()
    {
        WindowsFixture f;
        CoreTestApi::instance().override(QStringLiteral("is_incoming_only"), QStringLiteral("[true, true]"), -1);
        // The key has its own prefix, so such a build does not share a record with the ordinary
        // one, which uses wm_Main.
        QCOMPARE(windowFrameKey(f.main->coreBridge().binding(), WindowType::Main), QStringLiteral("wm_incoming_Main"));
        storeShared(QStringLiteral(R"({"width":400.0,"height":300.0,"offsetWidth":20.0,"offsetHeight":30.0,"isMaximized":true})"));
        QVERIFY(QCoro::waitFor(restoreWindowPosition(f.main, WindowType::Main)));
        // The record says maximised and is restored, but in this build that part of it is left
        // out.
        QVERIFY(!f.mainHost->isMaximized());
    }

    // "Move tab to new window" opened the new window exactly on top of the old one (the
    // peer's saved frame is the old window's).
    void aMovedTabsWindowStandsBesideTheSource_data()
    {
        QTest::addColumn<QRect>("source");
        QTest::addColumn<QRect>("own");
        QTest::addColumn<QPoint>("expected");
        const QRect area(0, 0, 1920, 1080);
        QTest::newRow("on top: a step right and down") << QRect(310, 170, 1300, 740) << QRect(310, 170, 1300, 740) << QPoint(366, 226);
        // The step is counted from the source, not from the window's own frame: 310 + 56 = 366,
        // where 300 + 56 would give 356.
        QTest::newRow("nearly on top") << QRect(310, 170, 1300, 740) << QRect(300, 160, 1320, 760) << QPoint(366, 226);
        // A step right would end at 656 + 1300 = 1956, past 1920, and a step down at 356 + 760 =
        // 1116, past 1080. Both therefore go the other way: 600 - 56 = 544 and 300 - 56 = 244.
        QTest::newRow("past the right and bottom: up and left") << QRect(600, 300, 1300, 760) << QRect(600, 300, 1300, 760) << QPoint(544, 244);
        // There is no room to the right or below, and a step back would give -36 and -46, so both
        // stop at 0. The windows then stand less than a full step apart.
        QTest::newRow("never past the area's top left") << QRect(20, 10, 1900, 1070) << QRect(20, 10, 1900, 1070) << QPoint(0, 0);
        // The frames overlap, but their corners are far enough apart to see both windows, so the
        // own place is kept.
        QTest::newRow("already apart stays") << QRect(310, 170, 1300, 740) << QRect(800, 300, 1000, 600) << QPoint(800, 300);
    }
    void aMovedTabsWindowStandsBesideTheSource()
    {
        QFETCH(QRect, source);
        QFETCH(QRect, own);
        QFETCH(QPoint, expected);
        QCOMPARE(besideSourceWindow(source, own, QRect(0, 0, 1920, 1080)), expected);
    }
};

TESSAVON_TEST_MAIN(WindowFramesTest)
#include "window_frames_test.moc"
