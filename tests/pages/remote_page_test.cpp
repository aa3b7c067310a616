#include "support/remote_tabs_host.h"
#include "support/printable.h"
#include "support/test_support.h"

#include "foundation/blockable_overlay_state.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/shared_state.h"
#include "widgets/session/overlay.h"
#include "widgets/session/remote_input.h"
#include "foundation/window_context.h"
#include "pages/remote_page.h"
#include "pages/connection_tab_page.h"
#include "pages/screen/image_paint.h"
#include "widgets/session/remote_tab_label.h"
#include "widgets/controls/tabbar_widget.h"
#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "models/session/input_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/session/quality_monitor_model.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QScrollBar>
#include <QPushButton>
#include <QToolButton>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <qcoro/qcorotask.h>

// A remote-desktop tab page in a real window, against the stand-in core's simulated peer.
class RemotePageTest : public QObject, RemoteTabsHost {
    Q_OBJECT

    // A session coming up through the stand-in core (its peer's information, then its first
    // frame): under 2 s alone; a first session of the process took over 8 s beside a stress of
    // four times the cores.
    static constexpr int kSessionUpMs = 30000;

    static QList<QJsonObject> args(const QString &op)
    {
        QList<QJsonObject> out;
        for (const QJsonObject &c : CoreTestApi::instance().callsOf(op))
            out << c.value(QStringLiteral("args")).toObject();
        return out;
    }
    static QStringList mouseTypes()
    {
        QStringList out;
        for (const QJsonObject &a : args(QStringLiteral("session_send_mouse"))) {
            const QJsonObject m = QJsonDocument::fromJson(a.value("msg").toString().toUtf8()).object();
            out << m.value("type").toString() + u' ' + m.value("buttons").toString();
        }
        return out;
    }
    static QList<QPair<QString, bool>> keyEvents()
    {
        QList<QPair<QString, bool>> out;
        for (const QJsonObject &a : args(QStringLiteral("session_handle_ui_key_event")))
            out << qMakePair(a.value("character").toString() + u'/' + QString::number(a.value("usbHid").toInt()), a.value("downOrUp").toBool());
        return out;
    }

    static QString keyCalls()
    {
        QJsonArray calls;
        for (const QJsonObject &a : args(QStringLiteral("session_handle_ui_key_event")))
            calls << a;
        return QString::fromUtf8(QJsonDocument(calls).toJson(QJsonDocument::Compact));
    }

    RemotePage *open(const QString &id) { return requestSession(id); }

    // Answers the password dialog with the peer's password and waits for frames.
    bool connectWithPassword(RemotePage *page, const QString &password)
    {
        QLineEdit *field = nullptr;
        if (!QTest::qWaitFor([&] { return (field = page->findChild<QLineEdit *>(QStringLiteral("password"))) != nullptr; },
                             scaledTimeout(kSessionUpMs))) {
            qWarning() << "no password dialog; the page is in phase" << page->phase();
            return false;
        }
        saveShot(page->window(), QStringLiteral("remote_page_password"));
        field->setText(password);
        QTest::keyClick(field, Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return page->phase() == RemotePage::showingFrames && page->session()->imageModel()->hasImage(); },
                             scaledTimeout(kSessionUpMs))) {
            qWarning() << "no frame after the password; the page is in phase" << page->phase()
                       << "with an image:" << page->session()->imageModel()->hasImage();
            return false;
        }
        return true;
    }

    static void pressKey(QWidget *w, QEvent::Type type, int key, const QString &text, quint32 scan, Qt::KeyboardModifiers mods = {})
    {
        QKeyEvent e(type, key, mods, scan, 0, 0, text);
        QApplication::sendEvent(w, &e);
    }

private slots:
    void initTestCase() { startWindow(); }
    void init() { showTabs(QSize(1280, 800)); }
    void cleanup() { closeTabs(); }

    // A member of the wrong type used to be taken as missing and the session opened without
    // it; now the request opens nothing and the error names the member. Members the page does
    // not know are left alone.
    void sessionRequestsAreCheckedMemberByMember_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("named");
        QTest::newRow("unknown member") << R"({"type":1,"id":"123456789","future":{"x":1}})"
                                        << "";
        QTest::newRow("password a number") << R"({"type":1,"id":"123456789","password":5})"
                                           << "\"password\"";
        QTest::newRow("relay a text") << R"({"type":1,"id":"123456789","forceRelay":"yes"})"
                                      << "\"forceRelay\"";
        QTest::newRow("session not a uuid") << R"({"type":1,"id":"123456789","session_id":"x"})"
                                            << "\"session_id\"";
        QTest::newRow("no peer") << R"({"type":1,"password":"pw"})"
                                 << "peer id";
    }
    void sessionRequestsAreCheckedMemberByMember()
    {
        QFETCH(QString, request);
        QFETCH(QString, named);
        QString thrown;
        try {
            // As a window's launch text arrives: decoded, then opened.
            QString error;
            const std::optional<SessionRequest> decoded = sessionRequestFromJson(QJsonDocument::fromJson(request.toUtf8()).object(), &error);
            if (!decoded)
                throw std::invalid_argument(error.toStdString());
            awaitTask(tabs->newSession(*decoded));
        } catch (const std::exception &e) {
            thrown = QString::fromUtf8(e.what());
        }
        if (named.isEmpty()) {
            QVERIFY2(thrown.isEmpty(), qPrintable(thrown));
            QVERIFY(tabs->pageOf(QStringLiteral("123456789")));
        } else {
            QVERIFY2(thrown.contains(named), qPrintable(thrown));
            QCOMPARE(tabs->controller()->length(), 0);
        }
    }

    void fullSessionIsShownAndTakesMouseAndKeys()
    {
        RemotePage *page = open(QStringLiteral("123456789"));
        QVERIFY(page);
        QVERIFY(connectWithPassword(page, QStringLiteral("demo")));
        page->session()->inputModel()->setInputSource(QStringLiteral("Input source 2"));
        QTRY_COMPARE_GT(page->session()->canvasModel()->size.width(), 0);

        // The picture is painted, and only from the session image.
        ImagePaint *paint = page->imagePaint();
        QVERIFY(paint->testAttribute(Qt::WA_OpaquePaintEvent));
        QTRY_VERIFY(!paint->imageRect().isEmpty());

        CoreTestApi::instance().clearCalls();
        const QPoint at = paint->imageRect().center();
        QTest::mouseMove(paint, at);
        QTest::mouseClick(paint, Qt::LeftButton, {}, at);
        QTRY_VERIFY(mouseTypes().contains(QStringLiteral("down left")));
        QVERIFY(mouseTypes().contains(QStringLiteral("up left")));
        // The press gave the page the keyboard focus.
        QTRY_VERIFY(page->keyScope()->hasFocus());

        QTest::keyClick(page->keyScope(), Qt::Key_A, {}, 1);
        QTRY_COMPARE(keyEvents().size(), 2);
        QCOMPARE(keyEvents().at(0).second, true);
        QCOMPARE(keyEvents().at(1).second, false);
        // The wheel goes out as one step.
        QWheelEvent wheel(QPointF(at), QPointF(paint->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(paint, &wheel);
        QVERIFY(mouseTypes().contains(QStringLiteral("wheel ")));

        QTest::qWait(400); // the peer draws what it received into its next frames
        saveShot(host, QStringLiteral("remote_page_session"));
    }

    void keyReleaseMatchesItsPressAndFocusLossReleasesHeldKeys()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, kSessionUpMs);
        page->session()->inputModel()->setInputSource(QStringLiteral("Input source 2"));
        RawKeyFocusScope *scope = page->keyScope();
        scope->setFocus();
        QTRY_VERIFY(scope->hasFocus());
        CoreTestApi::instance().clearCalls();

        // X11 scan codes: 50 left Shift, 38 "a".
        pressKey(scope, QEvent::KeyPress, Qt::Key_Shift, {}, 50, Qt::ShiftModifier);
        pressKey(scope, QEvent::KeyPress, Qt::Key_A, QStringLiteral("A"), 38, Qt::ShiftModifier);
        pressKey(scope, QEvent::KeyRelease, Qt::Key_Shift, {}, 50);
        // The release of "a" comes without Shift; the peer must see the release of "A".
        pressKey(scope, QEvent::KeyRelease, Qt::Key_A, QStringLiteral("a"), 38);
        const auto keys = keyEvents();
        QCOMPARE(keys.size(), 4);
        QCOMPARE(keys.at(1).first, keys.at(3).first);
        QVERIFY(keys.at(1).second && !keys.at(3).second);
        QCOMPARE(scope->tracker().heldCount(), 0);

        // A key and a modifier held while the view loses the focus are both released.
        CoreTestApi::instance().clearCalls();
        pressKey(scope, QEvent::KeyPress, Qt::Key_Control, {}, 37, Qt::ControlModifier);
        pressKey(scope, QEvent::KeyPress, Qt::Key_B, QStringLiteral("b"), 56, Qt::ControlModifier);
        QCOMPARE(scope->tracker().heldCount(), 2);
        scope->clearFocus();
        QCOMPARE(scope->tracker().heldCount(), 0);
        const auto after = keyEvents();
        QCOMPARE(after.size(), 4);
        QCOMPARE(after.at(2).second, false);
        QCOMPARE(after.at(3).second, false);
        QCOMPARE(after.at(2).first, after.at(1).first); // "b" first, then the modifier
        QCOMPARE(after.at(3).first, after.at(0).first);
        QVERIFY(!page->session()->inputModel()->ctrl);
    }

    // Tabs going while a remote view holds the keyboard focus and the pointer: the view's
    // focus-out and pointer-leave ran into the page that was already half gone (its session
    // object handed to the close) and crashed.
    void tabsGoingWhileAViewHasTheFocusAndThePointer()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, kSessionUpMs);
        QTest::mouseMove(page->imagePaint(), page->imagePaint()->rect().center());
        RawKeyFocusScope *scope = page->keyScope();
        scope->setFocus();
        QTRY_VERIFY(scope->hasFocus());
        QPointer<RemotePage> watched(page);
        delete tabs; // the tabs go with the page still shown and focused in its window
        QVERIFY(!watched);
        showTabs(QSize(1280, 800)); // for cleanup()
    }

    void keysDoNotReachWindowShortcuts()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, kSessionUpMs);
        page->keyScope()->setFocus();
        QTRY_VERIFY(page->keyScope()->hasFocus());
        QEvent::Type seen = QEvent::None;
        QShortcutEvent *dummy = nullptr;
        Q_UNUSED(dummy);
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QVERIFY(QApplication::sendEvent(page->keyScope(), &tab));
        QVERIFY(tab.isAccepted());
        // Tab did not move the focus away.
        QVERIFY(page->keyScope()->hasFocus());
        Q_UNUSED(seen);
    }

    // What took the keyboard from the shown session's picture without being a place to type
    // (the tab strip as the window came back, a button of the bar, a dialog that went) gave it
    // to nothing the peer hears of: every key was lost until the next click into the picture.
    void keyboardComesBackToThePicture_data()
    {
        QTest::addColumn<QString>("taker");
        QTest::newRow("tab strip") << QStringLiteral("tab strip");
        QTest::newRow("button of the bar") << QStringLiteral("button");
        QTest::newRow("dialog that went") << QStringLiteral("dialog");
    }
    void keyboardComesBackToThePicture()
    {
        QFETCH(QString, taker);
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, kSessionUpMs);
        page->session()->inputModel()->setInputSource(QStringLiteral("Input source 2"));
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QTRY_VERIFY(page->keyScope()->hasFocus());

        if (taker == QLatin1String("tab strip")) {
            auto *strip = tabs->findChild<QWidget *>(QStringLiteral("tabStrip"));
            QVERIFY(strip);
            strip->setFocus(Qt::ActiveWindowFocusReason);
        } else if (taker == QLatin1String("button")) {
            auto *button = new QPushButton(QStringLiteral("+"), host.get());
            button->show();
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), button);
        } else {
            // Opened from the tab menu, which holds no focus: there is nothing to hand back.
            page->keyScope()->clearFocus();
            QPointer<QPushButton> ok;
            runDetached(page->dialogManager()->show([&ok](auto, auto close, QWidget *) -> QWidget * {
                ok = new QPushButton(QStringLiteral("OK"));
                QObject::connect(ok, &QPushButton::clicked, [close] { close(std::nullopt); });
                return ok;
            }));
            QTRY_VERIFY(ok && ok->isVisible());
            ok->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(ok->hasFocus()); // the dialog keeps it while it is there
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        QTRY_VERIFY(page->keyScope()->hasFocus());
        CoreTestApi::instance().clearCalls();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, {}, 1);
        QTRY_COMPARE(keyEvents().size(), 2);
    }

    // A click on the bar and a key typed at once, with no turn of the event loop between them
    // (a quick user, a busy machine): the key reaches the peer of the tab shown after the
    // click, never the other. The strip took the keyboard on a click and dropped the key; a
    // click on another tab showed its page only 100 ms later, the keyboard still in the
    // session just left.
    void aKeyTypedRightAfterAClickOnTheBarReachesTheChosenPeer_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("toOther");
        QTest::newRow("beside the tabs") << QStringLiteral("tabStrip") << false;
        QTest::newRow("on the shown tab") << QStringLiteral("tab_222333444") << false;
        QTest::newRow("on the other tab") << QStringLiteral("tab_555666777") << true;
        QTest::newRow("on the bar's icon") << QStringLiteral("tabBarIcon") << false;
    }
    void aKeyTypedRightAfterAClickOnTheBarReachesTheChosenPeer()
    {
        QFETCH(QString, clicked);
        QFETCH(bool, toOther);
        RemotePage *shown = open(QStringLiteral("222333444"));
        RemotePage *other = open(QStringLiteral("555666777"));
        QVERIFY(shown && other);
        QTRY_VERIFY_WITH_TIMEOUT(shown->phase() == RemotePage::showingFrames && other->phase() == RemotePage::showingFrames, kSessionUpMs);
        for (RemotePage *page : {shown, other})
            page->session()->inputModel()->setInputSource(QStringLiteral("Input source 2"));
        tabs->controller()->jumpTo(0);
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QTRY_VERIFY(shown->isVisible() && !other->isVisible() && shown->keyScope()->hasFocus());

        QWidget *target = tabs->findChild<QWidget *>(clicked);
        QPoint at = target ? QPoint(target->width() / 3, target->height() / 2) : QPoint();
        if (clicked == QLatin1String("tabStrip")) {
            // Beside the tabs: the strip's right end, past the last tab.
            auto *strip = qobject_cast<QAbstractScrollArea *>(target);
            QVERIFY(strip);
            target = strip->viewport();
            at = QPoint(target->width() - 3, target->height() / 2);
            QVERIFY2(!tabs->findChild<QWidget *>(QStringLiteral("tabRow"))->geometry().contains(at), "the spot is beside the tabs");
        }
        QVERIFY(target && target->isVisible());
        CoreTestApi::instance().clearCalls();
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        // As the windowing system delivers it: to whatever has the keyboard now.
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : host.get();
        QTest::keyPress(to, Qt::Key_A);
        to = QApplication::focusWidget() ? QApplication::focusWidget() : host.get();
        QTest::keyRelease(to, Qt::Key_A);

        RemotePage *chosen = toOther ? other : shown;
        RemotePage *left = toOther ? shown : other;
        auto keysTo = [](RemotePage *page) {
            int n = 0;
            for (const QJsonObject &a : args(QStringLiteral("session_handle_ui_key_event")))
                n += QUuid::fromString(a.value(QStringLiteral("sessionId")).toString()) == page->session()->sessionId;
            return n;
        };
        QTRY_VERIFY2(keysTo(chosen) == 2, qPrintable(QStringLiteral("keys sent: ") + keyCalls()));
        QCOMPARE(keysTo(left), 0);
        QVERIFY(chosen->isVisible() && chosen->keyScope()->hasFocus());
    }

    // The shown tab closed (its close button, the peer gone) and a key typed at once, with no
    // turn of the event loop between: the key reaches the peer of the tab selected after the
    // close. Closing the middle one of three selects the first, while the page area alone
    // fell back on the page beside the closed one and kept showing it for 100 ms: a key
    // typed then went to that peer, whose tab was not selected.
    void aKeyTypedRightAfterTheShownTabClosesReachesTheNextSelectedPeer_data()
    {
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("next"); // index among the three before the close
        QTest::newRow("the first") << 0 << 1;
        QTest::newRow("the middle one") << 1 << 0;
        QTest::newRow("the last") << 2 << 1;
    }
    void aKeyTypedRightAfterTheShownTabClosesReachesTheNextSelectedPeer()
    {
        QFETCH(int, closed);
        QFETCH(int, next);
        RemotePage *a = open(QStringLiteral("222333444"));
        QVERIFY(a);
        QTRY_COMPARE_WITH_TIMEOUT(a->phase(), RemotePage::showingFrames, kSessionUpMs);
        RemotePage *b = open(QStringLiteral("123456789"));
        QVERIFY(b && connectWithPassword(b, QStringLiteral("demo")));
        RemotePage *c = open(QStringLiteral("555666777"));
        QVERIFY(c);
        QTRY_COMPARE_WITH_TIMEOUT(c->phase(), RemotePage::showingFrames, kSessionUpMs);
        const QList<QPointer<RemotePage>> pages{a, b, c};
        for (RemotePage *page : {a, b, c})
            page->session()->inputModel()->setInputSource(QStringLiteral("Input source 2"));
        const QList<QUuid> sessions{a->session()->sessionId, b->session()->sessionId, c->session()->sessionId};
        const QString closedId = tabs->controller()->state().tabs.at(closed).key;
        tabs->controller()->jumpToAtOnce(closed);
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QTRY_VERIFY(pages[closed]->isVisible() && pages[closed]->keyScope()->hasFocus());

        CoreTestApi::instance().clearCalls();
        tabs->controller()->closeBy(closedId);
        // As the windowing system delivers it: to whatever has the keyboard now.
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : host.get();
        QTest::keyPress(to, Qt::Key_A);
        to = QApplication::focusWidget() ? QApplication::focusWidget() : host.get();
        QTest::keyRelease(to, Qt::Key_A);

        auto keysTo = [](const QUuid &sessionId) {
            int n = 0;
            for (const QJsonObject &k : args(QStringLiteral("session_handle_ui_key_event")))
                n += QUuid::fromString(k.value(QStringLiteral("sessionId")).toString()) == sessionId;
            return n;
        };
        QTRY_VERIFY2(keysTo(sessions[next]) == 2, qPrintable(QStringLiteral("keys sent: ") + keyCalls()));
        for (int i = 0; i < 3; ++i)
            if (i != next)
                QVERIFY2(keysTo(sessions[i]) == 0, qPrintable(QStringLiteral("keys sent: ") + keyCalls()));
        QCOMPARE(tabs->controller()->state().tabs.at(tabs->controller()->state().selected).key,
                 QStringList({QStringLiteral("222333444"), QStringLiteral("123456789"), QStringLiteral("555666777")}).at(next));
        QVERIFY(pages[next]->isVisible() && pages[next]->keyScope()->hasFocus());
    }

    // A text field keeps what is typed into it, and a button held down keeps its press (taking
    // the focus from it then would lose the click).
    void keyboardStaysWhereTheUserTypesOrPresses()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, kSessionUpMs);
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QTRY_VERIFY(page->keyScope()->hasFocus());
        // The page looks again on the next turn of the event loop; a timer started after the
        // focus moved runs after that look.
        auto afterTheNextTurn = [] {
            bool ran = false;
            QTimer::singleShot(0, qApp, [&ran] { ran = true; });
            return QTest::qWaitFor([&ran] { return ran; }, scaledTimeout(5000));
        };

        auto *field = new QLineEdit(host.get());
        field->show();
        field->setFocus(Qt::MouseFocusReason);
        QVERIFY(afterTheNextTurn());
        QVERIFY(afterTheNextTurn());
        QVERIFY(field->hasFocus());
        delete field;

        auto *button = new QPushButton(QStringLiteral("Menu"), host.get());
        button->show();
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(button->hasFocus());
        QVERIFY(afterTheNextTurn());
        QVERIFY(afterTheNextTurn());
        QVERIFY(button->hasFocus());
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QTRY_VERIFY(page->keyScope()->hasFocus());
        delete button;
    }

    void viewOnlySendsNoInput()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, kSessionUpMs);
        QTRY_VERIFY(!page->imagePaint()->imageRect().isEmpty());
        page->session()->inputModel()->setInputSource(QStringLiteral("Input source 2"));
        page->session()->sessionState()->setViewOnlyState(true);
        CoreTestApi::instance().clearCalls();
        ImagePaint *paint = page->imagePaint();
        const QPoint at = paint->imageRect().center();
        QTest::mouseMove(paint, at);
        QTest::mouseClick(paint, Qt::LeftButton, {}, at);
        QTest::keyClick(page->keyScope(), Qt::Key_A);
        QWheelEvent wheel(QPointF(at), QPointF(paint->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(paint, &wheel);
        QTest::qWait(50);
        QVERIFY(mouseTypes().isEmpty());
        QVERIFY(keyEvents().isEmpty());
        // The press still gave the page the focus.
        QVERIFY(page->keyScope()->hasFocus());
    }

    void secondRequestForOpenPeerSelectsItsTab()
    {
        RemotePage *first = open(QStringLiteral("222333444"));
        RemotePage *other = open(QStringLiteral("555666777"));
        QVERIFY(first && other);
        QCOMPARE(tabs->controller()->length(), 2);
        QCOMPARE(tabs->controller()->state().selected, 1);
        RemotePage *again = open(QStringLiteral("222333444"));
        QCOMPARE(again, first);
        QCOMPARE(tabs->controller()->length(), 2);
        QCOMPARE(tabs->controller()->state().selected, 0);
        QCOMPARE(awaitTask(tabs->remoteList()), (QStringList{QStringLiteral("222333444"), QStringLiteral("555666777")}));
    }

    void badSessionIdFailsTheRequest()
    {
        auto attempt = [](ConnectionTabPage *page) -> Task<bool> {
            try {
                SessionRequest request;
                request.id = QStringLiteral("222333444");
                request.sessionId = QStringLiteral("x");
                co_await page->newSession(request);
            } catch (const std::exception &) {
                co_return true;
            }
            co_return false;
        };
        const bool failed = QCoro::waitFor(attempt(tabs));
        QVERIFY(failed);
        QCOMPARE(tabs->controller()->length(), 0);
        QCOMPARE(awaitTask(tabs->remoteList()), QStringList());
    }

    void cachedSessionDataWithCloseKeepsTheSessionOpen()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, kSessionUpMs);
        CoreTestApi::instance().clearCalls();
        const std::optional<QString> data = awaitTask(tabs->cachedSessionData(QStringLiteral("222333444"), true));
        QVERIFY(data && !data->isEmpty());
        QCOMPARE(tabs->controller()->length(), 0);
        QTest::qWait(200);
        QVERIFY(args(QStringLiteral("session_close")).isEmpty());
        QVERIFY(!closeSessionOnDispose(*window).contains(QStringLiteral("222333444")));
        // Unknown tabs answer null.
        QCOMPARE(awaitTask(tabs->cachedSessionData(QStringLiteral("nope"), false)), std::nullopt);
    }

    void tabMenuEntriesFollowPermissionsAndPlatform_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("windows peer, no secure attention")
            << "222333444" << false << QStringList{"Hide Toolbar", "Restart remote device", "Insert Lock", "", "Copy Fingerprint", "Close"};
        QTest::newRow("view-only") << "222333444" << true << QStringList{"Hide Toolbar", "Restart remote device", "", "Copy Fingerprint", "Close"};
    }
    void tabMenuEntriesFollowPermissionsAndPlatform()
    {
        QFETCH(QString, peer);
        QFETCH(bool, viewOnly);
        QFETCH(QStringList, labels);
        RemotePage *page = open(peer);
        QTRY_VERIFY_WITH_TIMEOUT(page->session()->sessionState()->peerInfo().isSet, kSessionUpMs);
        page->session()->sessionState()->setViewOnlyState(viewOnly);
        QStringList shown;
        for (const auto &item : tabs->tabMenuItems(peer, [] {}))
            shown << item.label;
        QCOMPARE(shown, labels);
        // A second tab brings "Move tab to new window" in as the second entry.
        open(QStringLiteral("555666777"));
        const auto two = tabs->tabMenuItems(peer, [] {});
        QCOMPARE(two.at(1).label, QStringLiteral("Move tab to new window"));
    }

    // The tab menu's restart showed a question of its own ("... restart\n222333444", no icon)
    // instead of the session's restart dialog.
    // Asked from the menu of a tab that is not the shown one, the question came up in that
    // hidden tab: the tab is brought forward with it.
    void tabMenuRestartAsksWithThePeersUserAndHost()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_VERIFY_WITH_TIMEOUT(page->session()->sessionState()->peerInfo().isSet, kSessionUpMs);
        open(QStringLiteral("555666777"));
        QTRY_VERIFY(!page->isVisible());
        bool closed = false;
        const auto items = tabs->tabMenuItems(QStringLiteral("222333444"), [&closed] { closed = true; });
        auto restart = std::find_if(items.begin(), items.end(), [](const auto &item) { return item.label == QLatin1String("Restart remote device"); });
        QCOMPARE_NE(restart, items.end());
        QVERIFY(restart->closeOnSelect);
        restart->action();
        auto shown = [](const QString &name) -> QLabel * {
            for (QWidget *w : QApplication::allWidgets())
                if (w->objectName() == name && w->isVisible())
                    return qobject_cast<QLabel *>(w);
            return nullptr;
        };
        QLabel *text = nullptr;
        QTRY_VERIFY((text = shown(QStringLiteral("restartText"))));
        QVERIFY2(text->text().endsWith(QStringLiteral(" \nalice@alice-pc(222333444) ?")), qPrintable(text->text()));
        QVERIFY(shown(QStringLiteral("restartWarningIcon")));
        QVERIFY(page->isVisible());
        QCOMPARE(tabs->controller()->state().selected, 0);
        page->session()->dialogManager().dismissAll();
    }

    // What the session's state tells of its peer lands in the window's states of that peer,
    // which the toolbar, its menus and the tab label read; what it tells of another peer
    // changes nothing of them. Each value is read back at once, before the simulated peer
    // can tell anything itself.
    void theSessionsStatesReachTheWindowsValuesOfItsPeer()
    {
        const QString peer = QStringLiteral("222333444"), other = QStringLiteral("555666777");
        RemotePage *page = open(peer);
        QVERIFY(page);
        const std::shared_ptr<SessionStates> states = window->sharedValues().sessionStates(peer);
        const std::shared_ptr<ConnectionType> type = window->sharedValues().connectionType(peer);
        QVERIFY(states && type);
        SessionState *m = page->session()->sessionState();

        emit m->currentDisplayStateChanged(peer, 2);
        QCOMPARE(states->currentDisplay.value(), 2);
        emit m->currentDisplayStateChanged(other, 3);
        QCOMPARE(states->currentDisplay.value(), 2);
        const bool keyboard = !states->keyboardEnabled.value();
        emit m->keyboardEnabledStateChanged(peer, keyboard);
        QCOMPARE(states->keyboardEnabled.value(), keyboard);
        const bool cursor = !states->showRemoteCursor.value();
        emit m->showRemoteCursorStateChanged(peer, cursor);
        QCOMPARE(states->showRemoteCursor.value(), cursor);
        const bool blocked = !states->blockInput.value();
        emit m->blockInputStateChanged(peer, blocked);
        QCOMPARE(states->blockInput.value(), blocked);
        emit m->privacyModeStateChanged(peer, QStringLiteral("privacy_mode_impl_virtual_display"));
        QCOMPARE(states->privacyMode.value(), QStringLiteral("privacy_mode_impl_virtual_display"));
        emit m->fingerprintStateChanged(peer, QStringLiteral("ab cd"));
        QCOMPARE(states->fingerprint.value(), QStringLiteral("ab cd"));
        emit m->connectionTypeStateChanged(peer, false, false);
        QCOMPARE(type->secure.value() + type->direct.value(), QStringLiteral("insecure_relay"));
        emit m->connectionTypeStateChanged(peer, true, true);
        QCOMPARE(type->secure.value() + type->direct.value(), QStringLiteral("secure"));
        // The pointer moved on the peer, as the cursor model and as the canvas tell it.
        emit page->session()->cursorModel()->remoteCursorMovedStateChanged(peer, true);
        QCOMPARE(states->remoteCursorMoved.value(), true);
        emit page->session()->canvasModel()->remoteCursorMovedStateChanged(peer, false);
        QCOMPARE(states->remoteCursorMoved.value(), false);
        page->session()->dialogManager().dismissAll();
    }

    void tabLabelShowsConnectionAndUnreadOnlyOnceKnown()
    {
        // Earlier tests' tabs were cleared without removal callbacks: their state stays.
        window->sharedValues().removeConnectionType(QStringLiteral("222333444"));
        RemotePage *page = open(QStringLiteral("222333444"));
        QVERIFY(page);
        // The tab bar rebuilds its tabs' content: look the label up anew each time.
        auto label = [this]() -> RemoteTabLabel * {
            for (RemoteTabLabel *l : tabs->findChildren<RemoteTabLabel *>())
                if (l->key() == QStringLiteral("222333444") && l->isVisible())
                    return l;
            return nullptr;
        };
        QTRY_VERIFY(label());
        QVERIFY(label()->connectionIcon()->isHidden());
        auto unread = window->sharedValues().sessionState(QStringLiteral("222333444"), &SessionStates::unreadChatCount);
        QVERIFY(unread);
        unread->setValue(3);
        QVERIFY(label()->unreadBadge()->isHidden()); // nothing until security and route are known
        QTRY_VERIFY_WITH_TIMEOUT(label() && !label()->connectionIcon()->isHidden(), kSessionUpMs);
        auto type = window->sharedValues().connectionType(QStringLiteral("222333444"));
        QVERIFY(type);
        type->setSecure(true);
        type->setDirect(false);
        QTRY_VERIFY(label() && label()->tooltipText().startsWith(QStringLiteral("Relayed and encrypted connection\nFingerprint:\n")));
        // A fingerprint from the peer is never read as markup.
        window->sharedValues().sessionStates(QStringLiteral("222333444"))->fingerprint.setValue(QStringLiteral("<b>x</b>"));
        QTRY_VERIFY(label() && label()->tooltipText().endsWith(QStringLiteral("<b>x</b>")));
        QVERIFY(label()->connectionIcon()->toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
        unread->setValue(4);
        QTRY_VERIFY(label() && !label()->unreadBadge()->isHidden());
        saveShot(host, QStringLiteral("remote_page_tabs"));
    }

    void androidPeerGetsTheSoftButtonsAndHidingIsStored()
    {
        RemotePage *page = open(QStringLiteral("555666777"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, kSessionUpMs);
        QTRY_VERIFY(page->mobileActions() && page->mobileActions()->isVisible());
        // The bar stays inside the page.
        QVERIFY(page->rect().contains(page->mobileActions()->geometry()));
        CoreTestApi::instance().clearCalls();
        page->mobileActions()->findChild<QToolButton *>(QStringLiteral("mobileBack"))->click();
        QTRY_VERIFY(!mouseTypes().isEmpty());

        // The quality monitor shows the session's figures in the top-right corner.
        QualityMonitorModel *q = page->session()->qualityMonitorModel();
        q->show = true;
        emit q->changed();
        QTRY_VERIFY(page->qualityMonitor()->isVisible());
        QCOMPARE_LE(page->qualityMonitor()->geometry().right(), page->width() - 10);
        QCOMPARE(page->qualityMonitor()->geometry().top(), 10);
        saveShot(host, QStringLiteral("remote_page_android"));

        page->mobileActions()->findChild<QToolButton *>(QStringLiteral("mobileHide"))->click();
        QTRY_VERIFY(!page->mobileActions()->isVisible());
        bool stored = false;
        for (const QJsonObject &a : args(QStringLiteral("set_local_ui_option")))
            stored |= a.value("k").toString() == QLatin1String("showMobileActions") && a.value("v").toString() == QLatin1String("N");
        QVERIFY(stored);
    }

    // After a switch to a smaller display a strip of the old picture once stayed on screen:
    // the paint after the new picture's first frame covers everything the old one covered.
    void aSmallerDisplayLeavesNothingOfTheOldPicture()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_VERIFY_WITH_TIMEOUT(page->phase() == RemotePage::showingFrames && page->session()->imageModel()->hasImage(), kSessionUpMs);
        ImagePaint *paint = page->imagePaint();
        QTRY_VERIFY(!paint->imageRect().isEmpty());
        QTest::qWait(100);
        const QRect before = paint->imageRect();
        QCOMPARE(page->session()->imageModel()->image().size(), QSize(1280, 720));
        QList<QPair<QRect, QRect>> paints; // dirty rectangle, picture's place
        paint->onPainted = [&paints, paint](const QRect &dirty) { paints << qMakePair(dirty, paint->imageRect()); };

        Session *session = page->session();
        awaitTask(session->bind().sessionSwitchDisplay(false, session->sessionId, {1}));
        session->sessionState()->switchToNewDisplay(1, session->sessionId, page->id());
        QTRY_COMPARE_WITH_TIMEOUT(session->imageModel()->image().size(), QSize(1024, 768), 5000);
        QTRY_VERIFY(!paints.isEmpty() && paints.last().second == paint->imageRect());
        QTest::qWait(150);
        const QRect after = paint->imageRect();
        QCOMPARE_NE(after, before);
        // Every place an earlier paint put a picture on is painted again once the new one is
        // in its place.
        QRegion stale;
        QRegion repainted;
        for (const auto &[dirty, target] : paints) {
            if (target != after)
                stale += target;
            else
                repainted += dirty;
        }
        stale += before;
        stale &= QRegion(paint->rect());
        QVERIFY2((stale - QRegion(after) - repainted).isEmpty(), "a strip of the old picture was never painted over");
        paint->onPainted = nullptr;
    }

    // The scroll-bar style once showed no scroll bars: a picture larger than the view gets them,
    // and moving them moves the picture and what the pointer points at.
    void scrollBarsMoveAnOverflowingPicture()
    {
        host->resize(800, 500);
        tabs->resize(host->size());
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_VERIFY_WITH_TIMEOUT(page->phase() == RemotePage::showingFrames && page->session()->imageModel()->hasImage(), kSessionUpMs);
        Session *session = page->session();
        CanvasModel *canvas = session->canvasModel();
        awaitTask(session->bind().sessionSetViewStyle(session->sessionId, QStringLiteral("original")));
        awaitTask(session->bind().sessionSetScrollStyle(session->sessionId, QStringLiteral("scrollbar")));
        awaitTask(canvas->updateScrollStyle());
        awaitTask(canvas->updateViewStyle());
        QTRY_VERIFY(canvas->imageOverflow());
        auto *h = page->findChild<QScrollBar *>(QStringLiteral("horizontalScrollBar"));
        auto *v = page->findChild<QScrollBar *>(QStringLiteral("verticalScrollBar"));
        QVERIFY(h && v);
        QTRY_VERIFY(h->isVisible() && v->isVisible());
        QCOMPARE(h->maximum(), int(std::ceil(1280 - canvas->size.width())));
        QCOMPARE(page->imagePaint()->imageRect().left(), 0);

        h->setValue(h->maximum());
        QTRY_COMPARE(page->imagePaint()->imageRect().right(), page->imagePaint()->width() - 1);
        QCOMPARE_GT(canvas->scrollX, 0);
        // The pointer at the view's left edge now points at the picture's scrolled-to column.
        session->inputModel()->setInputSource(QStringLiteral("Input source 2"));
        CoreTestApi::instance().clearCalls();
        session->inputModel()->onPointHoverImage(
            PointerInput{PointerInput::Device::mouse, page->imagePaint()->mapTo(page->window(), QPointF(2, 50)), 0});
        const auto moves = args(QStringLiteral("session_send_mouse"));
        QVERIFY(!moves.isEmpty());
        const int x = QJsonDocument::fromJson(moves.last().value("msg").toString().toUtf8()).object().value("x").toString().toInt();
        QVERIFY2(x >= h->maximum() - 2 && x <= h->maximum() + 4, qPrintable(QString::number(x)));

        // Back to fitting the view: the bars go.
        awaitTask(session->bind().sessionSetViewStyle(session->sessionId, QStringLiteral("adaptive")));
        awaitTask(canvas->updateViewStyle());
        QTRY_VERIFY(!h->isVisible() && !v->isVisible());
    }

    // The chooser once never came: the first picture's own clean-up closed it again.
    void macPeerAsksForTheKeyboardTypeAfterItsFirstPicture()
    {
        RemotePage *page = open(QStringLiteral("333444555"));
        QLineEdit *field = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((field = page->findChild<QLineEdit *>(QStringLiteral("password"))), 5000);
        field->setText(QStringLiteral("demo"));
        QTest::keyClick(field, Qt::Key_Return);
        // The peer asks for its second factor.
        QLineEdit *code = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((code = page->findChild<QLineEdit *>(QStringLiteral("twoFactorCode"))) && code->isVisible(), 5000);
        code->setText(QStringLiteral("123456"));
        QTest::keyClick(code, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(page->phase() == RemotePage::showingFrames && page->session()->imageModel()->hasImage(), kSessionUpMs);
        QTRY_VERIFY(page->dialogManager()->existing(QStringLiteral("kbLayoutTypeChooser")));
        QTest::qWait(300);
        QVERIFY(page->dialogManager()->existing(QStringLiteral("kbLayoutTypeChooser")));
        QWidget *chooser = page->findChild<QWidget *>(QStringLiteral("kbLayoutTypeChooser"));
        QVERIFY(chooser && chooser->isVisible());
    }

    void otherPeersGetNoKeyboardTypeChooser()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), RemotePage::showingFrames, kSessionUpMs);
        QTest::qWait(300);
        QVERIFY(!page->dialogManager()->existing(QStringLiteral("kbLayoutTypeChooser")));
    }

    void fingerprintTooltipBreaksAfter39Characters_data()
    {
        QTest::addColumn<QString>("fp");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString() << "N/A";
        QTest::newRow("40") << QString(40, u'a') << QString(40, u'a');
        QTest::newRow("41") << QString(39, u'a') + "XY" << QString(39, u'a') + "\nY";
    }
    void fingerprintTooltipBreaksAfter39Characters()
    {
        QFETCH(QString, fp);
        QFETCH(QString, shown);
        QCOMPARE(fingerprintTooltipText(fp), shown);
    }

    void closingTheLastTabClosesTheWindowLoopStops()
    {
        RemotePage *page = open(QStringLiteral("222333444"));
        QVERIFY(page);
        // Without a multi-window facility the loop ends at once.
        tabs->controller()->closeBy(QStringLiteral("222333444"));
        QCOMPARE(tabs->controller()->length(), 0);
        QCOMPARE(tabs->closeAttempts(), 0);
        QTRY_VERIFY(!args(QStringLiteral("session_close")).isEmpty());
    }
};

TESSAVON_TEST_MAIN(RemotePageTest)
#include "remote_page_test.moc"
