// The program's full screen under a window manager, with the connection manager up: it ends in
// the state the window had before.
#include "window_caption_stage.h"

class WindowCaptionFullScreenJourneyTest : public QObject {
    Q_OBJECT
    static constexpr QSize kScreen = kCaptionScreen;

private slots:
    // The program's own full-screen button, pressed twice, brings the session window back to
    // the state it had: a maximised window came back at its normal frame. The window manager
    // tells a normal window for a moment on its way from maximised into full screen and back
    // (the toolkit leaves the one state before it asks for the other), and a loaded program may
    // read it just then: taken for full screen left by the user, that moment lost the way back
    // to maximised, and the maximised frame became the frame the window went back to (restored
    // from maximised, a normal window as large as the screen); on the way out, the program put
    // back the normal frame over the maximised one.
    void theProgramsFullScreenGoesBackToTheStateBefore_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("movedFirst");
        QTest::addColumn<QString>("toldNormal");
        // Into full screen and out of it: the program's button, or the window manager's own toggle.
        QTest::addColumn<bool>("inByWindowManager");
        QTest::addColumn<bool>("outByWindowManager");
        // The window manager's request turns the state over instead of naming it.
        QTest::addColumn<bool>("turnedOver");
        QTest::newRow("from its normal frame") << false << false << QString() << false << false << false;
        QTest::newRow("from maximised") << true << false << QString() << false << false << false;
        QTest::newRow("from maximised, normal told on the way in") << true << false << QStringLiteral("in") << false << false << false;
        QTest::newRow("from maximised, normal told on the way out") << true << false << QStringLiteral("out") << false << false << false;
        QTest::newRow("moved, from maximised, normal told on the way in") << true << true << QStringLiteral("in") << false << false << false;
        QTest::newRow("from its normal frame, the window manager's toggle in, the button out") << false << false << QString() << true << false << false;
        QTest::newRow("from maximised, the window manager's toggle in, the button out") << true << false << QString() << true << false << false;
        QTest::newRow("from maximised, the window manager's toggle in and out") << true << false << QString() << true << true << false;
        QTest::newRow("moved, from maximised, the button in, the window manager's toggle out") << true << true << QString() << false << true << false;
        QTest::newRow("from its normal frame, the window manager's request turned over in and out")
            << false << false << QString() << true << true << true;
        QTest::newRow("from maximised, the window manager's request turned over in and out") << true << false << QString() << true << true << true;
    }
    void theProgramsFullScreenGoesBackToTheStateBefore()
    {
        QFETCH(bool, maximised);
        QFETCH(bool, movedFirst);
        QFETCH(QString, toldNormal);
        QFETCH(bool, inByWindowManager);
        QFETCH(bool, outByWindowManager);
        QFETCH(bool, turnedOver);
        CAPTION_STAGE(x, wm, kScreen);
        ProgramHome home(journey::kScenario);
        // The toolbar stays open (pinned): hiding itself after five seconds, it moved the
        // handle under the pointer.
        QVERIFY(journey::pinToolbar(home));
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        const QString peer = QStringLiteral("222333444");
        Program ask(home, {QStringLiteral("--connect"), peer}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        QString sessionId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(sessionId = shownWindowTitled(x, QStringLiteral(" - Remote Desktop - "))).isEmpty(),
                                  qPrintable(program.log().right(2000)), 30000);
        const Window w = Window(sessionId.toULong());
        QVERIFY(x.activate(sessionId));
        QTRY_COMPARE_WITH_TIMEOUT(wm.active(), w, 10000);
        if (movedFirst) {
            // Moved by the user before: the frame to go back to is the user's.
            const QPoint to = wm.frame(w).topLeft() - QPoint(150, 100);
            x.xdotool({QStringLiteral("windowmove"), sessionId, QString::number(to.x()), QString::number(to.y())});
            QTRY_COMPARE_WITH_TIMEOUT(wm.frame(w).topLeft(), to, 10000);
        }
        const QRect normal = wm.frame(w);

        // The handle's buttons as the program last told their places in the window.
        const QString handlePrefix = QStringLiteral("toolbar handle %1: ").arg(peer);
        const auto handleLine = [&] {
            const QString log = program.log();
            const qsizetype at = log.lastIndexOf(handlePrefix);
            return at < 0 ? QString() : log.mid(at + handlePrefix.size()).section(u'\n', 0, 0).trimmed();
        };
        // The row of the pinned toolbar as last told (it comes up once the session has said
        // whether it was collapsed).
        const QString rowPrefix = QStringLiteral("toolbar row %1: ").arg(peer);
        const auto rowLine = [&] {
            const QString log = program.log();
            const qsizetype at = log.lastIndexOf(rowPrefix);
            return at < 0 ? QString() : log.mid(at + rowPrefix.size()).section(u'\n', 0, 0).trimmed();
        };
        const auto placesIn = [](const QString &line, QRect *button) {
            QRect all;
            for (const QString &item : line.split(QStringLiteral("; "))) {
                const QStringList parts = item.split(u' ');
                if (parts.size() != 5)
                    continue;
                const QRect r(parts.at(1).toInt(), parts.at(2).toInt(), parts.at(3).toInt(), parts.at(4).toInt());
                all = all.united(r);
                if (button && parts.at(0) == QLatin1String("fullscreenButton"))
                    *button = r;
            }
            return all;
        };
        // The full-screen button where the handle stands for the window as it is now: centred in
        // its width, right under the row (at the top in full screen, under the tab bar else),
        // with the minimise button in full screen only. A line logged while the window was still
        // on its way has other places: the row not up yet, the tab bar not yet gone.
        const auto fullScreenButton = [&](bool fullScreen) -> std::optional<QPoint> {
            QRect button;
            const QString line = handleLine();
            const QRect handle = placesIn(line, &button);
            const QRect row = placesIn(rowLine(), nullptr);
            const QRect frame = wm.frame(w);
            if (button.isEmpty() || row.isEmpty() || qAbs(handle.center().x() - frame.width() / 2) > 16 ||
                qAbs(row.center().x() - frame.width() / 2) > 16 || handle.top() < row.bottom() || handle.top() > row.bottom() + 4 ||
                (row.top() < 8) != fullScreen || line.contains(QLatin1String("minimizeButton")) != fullScreen)
                return std::nullopt;
            return frame.topLeft() + button.center();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(fullScreenButton(false), qPrintable(rowLine() + QLatin1Char('\n') + handleLine()), 20000);
        // What was seen when a step did not come: the frame and its states (against the frame
        // from the start), where the pointer was and over which window, and the program's last
        // lines.
        const auto seen = [&] {
            return describe(wm.frame(w)) + (wm.fullScreen(w) ? QStringLiteral(" full screen") : QString()) +
                   (wm.maximized(w) ? QStringLiteral(" maximised") : QString()) + QStringLiteral(" (normal ") + describe(normal) +
                   QStringLiteral("); pointer ") + x.xdotool({QStringLiteral("getmouselocation")}) + QStringLiteral("\n") + program.log().right(600);
        };

        if (maximised) {
            QVERIFY(journey::doubleClick(x, QPoint(normal.center().x(), normal.top() + 13)));
            QTRY_VERIFY2_WITH_TIMEOUT(wm.maximized(w) && wm.frame(w).height() > normal.height(), qPrintable(describe(wm.frame(w))), 10000);
        }
        // A press of the full-screen button; with `tellNormal`, the window manager tells a normal
        // window after the program asked it for `asked`, before it answers that.
        const Window main = Window(shownWindowTitled(x, QStringLiteral("^Tessavon$")).toULong());
        const auto press = [&](const QPoint &button, bool tellNormal, const QString &asked) {
            if (!tellNormal) {
                x.click(button);
                return;
            }
            const qsizetype logBefore = program.log().size();
            const pid_t programPid = pid_t(program.process().processId());
            const pid_t wmPid = pid_t(wm.processId());
            QCOMPARE(::kill(programPid, SIGSTOP), 0);
            auto resumeProgram = qScopeGuard([programPid] { ::kill(programPid, SIGCONT); });
            x.click(button);
            // The window manager passes the press on to the window before it answers a later
            // request: the press waits for the program. Then the window manager stops, and the
            // program's request waits for it.
            QCOMPARE_NE(main, 0);
            wm.askAbove(main, true);
            QTRY_VERIFY_WITH_TIMEOUT(wm.above(main), 10000);
            wm.askAbove(main, false);
            QTRY_VERIFY_WITH_TIMEOUT(!wm.above(main), 10000);
            QCOMPARE(::kill(wmPid, SIGSTOP), 0);
            auto resumeWindowManager = qScopeGuard([wmPid] { ::kill(wmPid, SIGCONT); });
            resumeProgram.dismiss();
            QCOMPARE(::kill(programPid, SIGCONT), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().mid(logBefore).contains(QStringLiteral("' asks the window manager for ") + asked),
                                      qPrintable(program.log().mid(logBefore)), 10000);
            const qsizetype askedAt = program.log().size();
            wm.tellNormal(w);
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().mid(askedAt).contains(QStringLiteral("': the window manager tells normal")),
                                      qPrintable(program.log().mid(logBefore)), 10000);
        };
        std::optional<QPoint> enter;
        QTRY_VERIFY2_WITH_TIMEOUT((enter = fullScreenButton(false)), qPrintable(seen()), 10000);
        if (inByWindowManager)
            wm.askFullScreen(w, true, turnedOver);
        else
            press(*enter, toldNormal == QLatin1String("in"), QStringLiteral("full screen"));
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(wm.fullScreen(w) && wm.frame(w) == QRect(QPoint(0, 0), kScreen), qPrintable(seen()), 10000);
        // Full screen, the handle stands at the top (no tab bar) and also offers to minimise.
        std::optional<QPoint> leave;
        QTRY_VERIFY2_WITH_TIMEOUT((leave = fullScreenButton(true)) && handleLine().contains(QLatin1String("minimizeButton")), qPrintable(seen()),
                                  10000);
        const QString before = maximised ? QStringLiteral("maximised") : QStringLiteral("normal");
        const qsizetype leftAt = program.log().size();
        if (outByWindowManager) {
            wm.askFullScreen(w, false, turnedOver);
            // The views leave full screen with the window: the bar and the handle under it again.
            QTRY_VERIFY2_WITH_TIMEOUT(fullScreenButton(false), qPrintable(seen()), 10000);
        } else {
            press(*leave, toldNormal == QLatin1String("out"), before);
            if (QTest::currentTestFailed())
                return;
            // The program asks for the state from before itself (a window manager that keeps no
            // maximised state under full screen would otherwise bring back a normal window).
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().mid(leftAt).contains(QStringLiteral("' asks the window manager for ") + before),
                                      qPrintable(program.log().mid(leftAt)), 10000);
        }
        // What is kept for the next start (once the user moved the window: a frame of the
        // program's own is not kept): the user's frame (without the cascade step of the first
        // session window), and whether the window is maximised.
        const auto keeps = [&](bool keptMaximised) {
            const QJsonObject stored = storedFrame(home.dataDir(), QStringLiteral("wm_RemoteDesktop"));
            return frameOf(stored) == normal.translated(-56, -56) && stored.value(QStringLiteral("isMaximized")).toBool() == keptMaximised &&
                   !stored.value(QStringLiteral("isFullscreen")).toBool();
        };
        const auto storedText = [&] {
            return QString::fromUtf8(QJsonDocument(storedFrame(home.dataDir(), QStringLiteral("wm_RemoteDesktop"))).toJson(QJsonDocument::Compact));
        };
        if (maximised) {
            QTRY_VERIFY2_WITH_TIMEOUT(!wm.fullScreen(w) && wm.maximized(w) && wm.frame(w).height() > normal.height(), qPrintable(seen()), 10000);
            if (movedFirst)
                QTRY_VERIFY2_WITH_TIMEOUT(keeps(true), qPrintable(storedText()), 10000);
            // Restored, it takes the frame it had before it was maximised.
            QVERIFY(journey::doubleClick(x, QPoint(wm.frame(w).center().x(), wm.frame(w).top() + 13)));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!wm.fullScreen(w) && !wm.maximized(w) && wm.frame(w) == normal, qPrintable(seen()), 10000);
        if (movedFirst)
            QTRY_VERIFY2_WITH_TIMEOUT(keeps(false), qPrintable(storedText()), 10000);
    }
};

TESSAVON_TEST_MAIN(WindowCaptionFullScreenJourneyTest)
#include "window_caption_full_screen_journey_test.moc"
