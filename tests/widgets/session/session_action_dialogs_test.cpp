/*
 * Drives each dialog against a real window and a core whose calls are recorded, then compares the
 * recorded calls with what was typed or clicked. A typical test opens a dialog, polls with the
 * QTRY macros until its widgets can be found by object name, clicks a button looked up by its
 * caption, and reads the arguments of the resulting core call. The fixture supplies the window,
 * the session and the dialog manager, and is set up anew around each test. The last tests need no
 * dialog: they check the starting values for custom quality and frame rate, and the sender that
 * passes them on.
 */
#include "support/session_dialogs_fixture.h"
#include "foundation/root_overlay.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/audit_dialog.h"
#include "widgets/session/custom_image_quality_dialog.h"
#include "widgets/session/os_account_dialog.h"
#include "widgets/session/os_password_dialog.h"
#include "widgets/dialogs/password_widget.h"
#include "widgets/session/restart_remote_device_dialog.h"
#include "widgets/session/switch_sides_dialog.h"
#include "models/session/toolbar_menus.h"
#include "models/shared/session_state.h"
#include "base/detached_task.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

// The dialogs opened from a session's toolbar: what they show and what they send.
class SessionActionDialogsTest : public QObject, SessionDialogsFixture {
    Q_OBJECT
    static QJsonObject lastArgs(const char *op)
    {
        // With no call recorded yet this gives an empty object, whose missing values read as an
        // empty string or 0. A QTRY_COMPARE can therefore poll it from before the call is made, as
        // long as the expected value is not itself empty or 0.
        const auto all = SessionFixture::args(QLatin1String(op));
        return all.isEmpty() ? QJsonObject() : all.last();
    }

    // The dialog's title carries the password symbol in the accent blue.
    static bool titleHasPasswordSymbol(QWidget *dialog)
    {
        auto *icon = dialog->findChild<QLabel *>(QStringLiteral("dialogTitleIcon"));
        if (!icon || !icon->isVisible())
            return false;
        const QImage image = icon->pixmap().toImage();
        // One fully opaque pixel of exactly this blue is enough. Antialiased edges blend into
        // other values, so the scan looks for the solid inside of the symbol rather than a share
        // of the picture.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() == 255 && c.rgb() == QColor(0x00, 0x71, 0xFF).rgb())
                    return true;
        return false;
    }

private slots:
    // Qt Test calls initTestCase once before the first test, but init and cleanup around every
    // test function and every data row. The window is thus started once, while startCase and
    // endCase run for each row.
    void initTestCase() { startWindow(); }
    void init() { startCase(); }
    void cleanup() { endCase(); }

    void restartAsksAndRestarts()
    {
        QCOMPARE(restartRemoteDeviceTarget("alice", "alice-pc", "123"), QStringLiteral("alice@alice-pc(123) ?"));
        PeerInfo pi;
        pi.username = "alice";
        pi.hostname = "alice-pc";
        runDetached(showRestartRemoteDevice(fx->window.get(), pi, "123", session->sessionId, &session->dialogManager()));
        QTRY_VERIFY(find<QLabel>("restartText"));
        // Only the end of the label is compared, so the question before the line break may be
        // worded freely. The blank before the break and the target after it are fixed.
        QVERIFY(find<QLabel>("restartText")->text().endsWith(QStringLiteral(" \nalice@alice-pc(123) ?")));
        // The warning sign is red, not the style's yellow one.
        QVERIFY(find<QLabel>("restartWarningIcon"));
        const QImage sign = find<QLabel>("restartWarningIcon")->pixmap().toImage();
        int red = 0, yellow = 0;
        for (int y = 0; y < sign.height(); ++y)
            for (int x = 0; x < sign.width(); ++x) {
                const QColor c = sign.pixelColor(x, y);
                // Pixels less than half opaque are left out, since the colour of a faint edge says
                // little about the sign.
                if (c.alpha() < 128)
                    continue;
                // A pixel of (220, 40, 40) counts as red and one of (255, 220, 0) as yellow. An
                // orange such as (255, 140, 0) counts as neither, because its green is too high
                // for the first test and too low for the second.
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                    ++red;
                else if (c.red() > 150 && c.green() > 150 && c.blue() < 100)
                    ++yellow;
            }
        QVERIFY2(red > 20 && yellow == 0, qPrintable(QStringLiteral("red %1, yellow %2").arg(red).arg(yellow)));
        saveShot(root, QStringLiteral("restart-dialog"));
        button("Cancel")->click();
        // A call that must not happen can't be polled for, so the event loop runs for a fixed 20
        // ms before the record is checked.
        QTest::qWait(20);
        QVERIFY(SessionFixture::args("session_restart_remote_device").isEmpty());
        runDetached(showRestartRemoteDevice(fx->window.get(), pi, "123", session->sessionId, &session->dialogManager()));
        QTRY_VERIFY(button("OK"));
        button("OK")->click();
        QTRY_COMPARE(SessionFixture::args("session_restart_remote_device").size(), 1);
    }

    void switchSidesClosesTheTabAfterTheCoreAnswered()
    {
        showConfirmSwitchSidesDialog(*fx->window, session->sessionId, "123", session->dialogManager());
        QTRY_VERIFY(button("OK"));
        // Holding the call keeps the dialog waiting after OK. The tab must still be open during
        // the hold and may close only once the hold is lifted.
        CoreTestApi::instance().hold("session_switch_sides", true);
        button("OK")->click();
        QTest::qWait(20);
        QVERIFY(closedTabs.isEmpty());
        CoreTestApi::instance().hold("session_switch_sides", false);
        QTRY_COMPARE(closedTabs, QStringList{"123"});
    }

    void auditNoteKeepsLineBreaksAndBlanks()
    {
        session->auditNote = QString();
        showAuditDialog(session.get());
        QTRY_VERIFY(find<QPlainTextEdit>("auditNote"));
        auto *edit = find<QPlainTextEdit>("auditNote");
        edit->setFocus();
        QTest::keyClicks(edit, " a");
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, "b ");
        QVERIFY(find<QWidget>("auditDialog")->isVisible()); // Enter did not submit
        // The typed text has 5 characters, counting the line break, so this sets 305 and the edit
        // has to cut them to 256.
        edit->setPlainText(edit->toPlainText() + QString(300, QLatin1Char('x')));
        QCOMPARE(edit->toPlainText().size(), 256);
        edit->setPlainText(" a\nb ");
        button("OK")->click();
        QTRY_COMPARE(lastArgs("session_send_note").value("note").toString(), QStringLiteral(" a\nb "));
        // Compared without polling: the session must already hold the note when the recorded call
        // is seen. The reopened dialog below starts from it.
        QCOMPARE(session->auditNote, QStringLiteral(" a\nb "));
        showAuditDialog(session.get());
        QTRY_VERIFY(find<QPlainTextEdit>("auditNote") && find<QPlainTextEdit>("auditNote")->isVisible());
        QCOMPARE(find<QPlainTextEdit>("auditNote")->toPlainText(), QStringLiteral(" a\nb "));
    }

    void osPasswordEmptyWithLoginTypesNothing()
    {
        int closes = 0;
        runDetached(showSetOSPassword(fx->window.get(), session->sessionId, true, &session->dialogManager(), QString(), [&closes] { ++closes; }));
        QTRY_VERIFY(find<QWidget>("osPasswordDialog"));
        QVERIFY(titleHasPasswordSymbol(find<QWidget>("osPasswordDialog")));
        QVERIFY(find<QCheckBox>("autoLogin")->isChecked()); // nothing stored counts as on
        saveShot(root, QStringLiteral("os-password-dialog"));
        button("OK")->click();
        // OK stores two options in a fixed order, first the password and then the automatic login,
        // and the indexes below rely on it. The empty password is stored too, but not typed on the
        // remote side.
        QTRY_COMPARE(SessionFixture::args("session_peer_option").size(), 2);
        QCOMPARE(SessionFixture::args("session_peer_option")[0].value("value").toString(), QString());
        QCOMPARE(SessionFixture::args("session_peer_option")[1].value("value").toString(), QStringLiteral("Y"));
        QVERIFY(SessionFixture::args("session_input_os_password").isEmpty());
        QCOMPARE(closes, 1);
    }

    void osPasswordTypedWithLoginAndCancelStillCloses()
    {
        int closes = 0;
        runDetached(showSetOSPassword(fx->window.get(), session->sessionId, true, &session->dialogManager(), QString(), [&closes] { ++closes; }));
        QTRY_VERIFY(find<PasswordWidget>("osPassword"));
        find<PasswordWidget>("osPassword")->lineEdit()->setText("  pw  ");
        button("OK")->click();
        QTRY_COMPARE(lastArgs("session_input_os_password").value("value").toString(), QStringLiteral("pw"));
        runDetached(showSetOSPassword(fx->window.get(), session->sessionId, false, &session->dialogManager(), std::nullopt, [&closes] { ++closes; }));
        QTRY_VERIFY(button("Cancel"));
        QCOMPARE(find<PasswordWidget>("osPassword")->text(), QStringLiteral("pw")); // the stored one
        button("Cancel")->click();
        // One close came from OK and one from Cancel. Nothing polls here, so the callback must
        // have run by the time click() returns.
        QCOMPARE(closes, 2);
    }

    void osAccountStoresTrimmedFields()
    {
        runDetached(showSetOSAccount(fx->window.get(), session->sessionId, &session->dialogManager()));
        QTRY_VERIFY(find<QWidget>("osAccountDialog"));
        QVERIFY(titleHasPasswordSymbol(find<QWidget>("osAccountDialog")));
        // The named widget is a wrapper, so the edit to fill is looked up among its children.
        find<QWidget>("osUsername")->findChild<QLineEdit *>()->setText(" admin ");
        find<PasswordWidget>("osPassword")->lineEdit()->setText(" secret ");
        button("OK")->click();
        QTRY_COMPARE(SessionFixture::args("session_peer_option").size(), 2);
        QCOMPARE(SessionFixture::args("session_peer_option")[0].value("name").toString(), QStringLiteral("os-username"));
        QCOMPARE(SessionFixture::args("session_peer_option")[0].value("value").toString(), QStringLiteral("admin"));
        QCOMPARE(SessionFixture::args("session_peer_option")[1].value("value").toString(), QStringLiteral("secret"));
    }

    void customQualityStartingValues_data()
    {
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<double>("expected");
        QTest::newRow("none") << QList<int>{} << false << 50.0;
        QTest::newRow("5") << QList<int>{5} << false << 50.0;
        QTest::newRow("1500 offered") << QList<int>{1500} << false << 1500.0;
        QTest::newRow("1500 hidden") << QList<int>{1500} << true << 50.0;
        QTest::newRow("100 hidden") << QList<int>{100} << true << 100.0;
    }
    void customQualityStartingValues()
    {
        QFETCH(QList<int>, stored);
        QFETCH(bool, hidden);
        QFETCH(double, expected);
        // An empty list in a row stands for nothing stored and is passed as nullopt. The flag
        // narrows what is accepted: a stored 1500 is kept without it but falls back to 50 with it,
        // while 100 is kept even then.
        QCOMPARE(initialCustomQuality(stored.isEmpty() ? std::nullopt : std::optional(stored), hidden), expected);
    }

    void customFpsStartingValues()
    {
        QCOMPARE(initialCustomFps(std::nullopt), 30.0);
        QCOMPARE(initialCustomFps(QStringLiteral("abc")), 30.0);
        // 121 and 4 are numbers but out of range, and fall back to 30 just as a missing or
        // unreadable value does.
        QCOMPARE(initialCustomFps(QStringLiteral("121")), 30.0);
        QCOMPARE(initialCustomFps(QStringLiteral("4")), 30.0);
        QCOMPARE(initialCustomFps(QStringLiteral("60")), 60.0);
    }

    void customValuesSendTheOtherOnce()
    {
        auto sender = std::make_shared<CustomImageQualitySender>(session.get(), 50, 30, false);
        // Only the quality changed, yet the frame rate goes out too, with its starting value of
        // 30. The second send changes the frame rate alone, and the quality count stays at 1
        // because that value has already been sent.
        awaitTask(CustomImageQualitySender::send(sender, 70.0, std::nullopt));
        QCOMPARE(SessionFixture::args("session_set_custom_image_quality").size(), 1);
        QCOMPARE(SessionFixture::args("session_set_custom_fps").size(), 1);
        QCOMPARE(lastArgs("session_set_custom_fps").value("fps").toInt(), 30);
        awaitTask(CustomImageQualitySender::send(sender, std::nullopt, 60.0));
        QCOMPARE(SessionFixture::args("session_set_custom_image_quality").size(), 1);
        QCOMPARE(lastArgs("session_set_custom_fps").value("fps").toInt(), 60);

        // The counts below start from zero again, for a second sender with its own state.
        CoreTestApi::instance().clearCalls();
        auto hidden = std::make_shared<CustomImageQualitySender>(session.get(), 50, 30, true);
        // Neither value was touched, but the quality is still sent once. The last constructor
        // argument, true here, keeps the frame rate from going with it.
        awaitTask(CustomImageQualitySender::send(hidden, std::nullopt, std::nullopt)); // Close
        QCOMPARE(SessionFixture::args("session_set_custom_image_quality").size(), 1);
        QVERIFY(SessionFixture::args("session_set_custom_fps").isEmpty());
    }
};

// The class uses Q_OBJECT inside a .cpp, so its moc output has to be included after the class
// definition, as done below.
TESSAVON_TEST_MAIN(SessionActionDialogsTest)
#include "session_action_dialogs_test.moc"
