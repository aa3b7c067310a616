/*
 * Drives the credential, two-factor, elevation, session-choice and error dialogs of one session
 * inside a real test window. A case opens a dialog either by a message handed to the session state
 * or event decoder, or by calling the function that opens it, then looks widgets up by object name
 * and clicks as a user would. The outcome is read from the calls recorded for the core, from the
 * dialog manager's tags or from the tabs asked to close. Dialogs that appear asynchronously are
 * polled for with QTRY macros before their children are touched.
 */
#include "support/session_dialogs_fixture.h"
#include "foundation/root_overlay.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/session/session_login_dialogs.h"
#include "widgets/session/session_state_dialogs.h"
#include "widgets/account/verification_code_field.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "base/detached_task.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// The session dialogs as a user meets them: what they show and what they send to the core.
class SessionDialogsTest : public QObject, SessionDialogsFixture {
    Q_OBJECT

    static bool hasColour(const QImage &image, const QColor &colour)
    {
        // Matches the exact RGB value in fully opaque pixels, so the blended, half-transparent
        // edge pixels of an icon don't count. One such pixel is enough, and an empty image gives
        // false.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() == 255 && c.rgb() == colour.rgb())
                    return true;
        return false;
    }

private slots:
    // Qt Test runs this once before the first case, while init and cleanup run around each case,
    // so the window is shared and the per-case state is not.
    void initTestCase() { startWindow(); }
    void init() { startCase(); }
    void cleanup() { endCase(); }

    void passwordMessageOpensTheLoginDialogAndOkSendsTheTrimmedPassword()
    {
        // Enters by the same message handler that session events use, so the choice of dialog is
        // tested along with the dialog itself.
        session->sessionState()->handleMsgBox(QJsonObject{{"type", "input-password"}, {"title", ""}, {"text", ""}}, session->sessionId);
        QTRY_VERIFY(find<QWidget>("loginDialog"));
        // The password-only variant must not ask for an account on the remote system.
        QVERIFY(!find<QLineEdit>("osUsername"));
        auto *password = find<QLineEdit>("password");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QTRY_VERIFY(password->hasFocus());
        saveShot(root, QStringLiteral("sm-login-dialog"));
        // The refused OK leaves the dialog open: the same field pointer is filled again below and
        // the second OK goes through.
        password->setText("   ");
        button("OK")->click();
        QVERIFY(SessionFixture::args("session_login").isEmpty()); // blanks count as empty
        password->setText("  demo ");
        find<QCheckBox>("rememberPassword")->setChecked(true);
        button("OK")->click();
        const auto login = SessionFixture::args("session_login");
        QCOMPARE(login.size(), 1);
        QCOMPARE(login[0].value("password").toString(), QStringLiteral("demo"));
        QCOMPARE(login[0].value("remember").toBool(), true);
        // Closing may delete the dialog or merely hide it until a later deletion, so both outcomes
        // are accepted.
        QVERIFY(!find<QWidget>("loginDialog") || !find<QWidget>("loginDialog")->isVisible());
        QCOMPARE(session->dialogManager().tags().size(), 1); // "Logging in..."
    }

    void accountVariantStoresTheAccountOnlyWhenRemembered()
    {
        // Opens the variant with all three fields: system user, system password and session
        // password.
        QCoro::waitFor(enterUserLoginAndPasswordDialog(*fx->window, session->sessionId, session->dialogManager()));
        auto *user = find<QLineEdit>("osUsername");
        QTRY_VERIFY(user->hasFocus());
        user->setText(" admin ");
        find<QLineEdit>("osPassword")->setText(" secret ");
        find<QLineEdit>("password")->setText("pw");
        button("OK")->click();
        // The remember box was left unchecked, so the account must travel with the login alone and
        // no peer option may be written.
        QVERIFY(SessionFixture::args("session_peer_option").isEmpty());
        const auto login = SessionFixture::args("session_login");
        QCOMPARE(login[0].value("osUsername").toString(), QStringLiteral("admin"));
        QCOMPARE(login[0].value("osPassword").toString(), QStringLiteral("secret"));
    }

    // Each credential dialog's title carries the password symbol in the accent blue.
    void loginTitlesShowThePasswordSymbol()
    {
        using Open = Task<void> (*)(WindowContext &, QUuid, OverlayDialogManager &);
        // The casts give the three functions one common pointer type, which the initializer list
        // needs to deduce its element type.
        for (Open open : {Open(&enterPasswordDialog), Open(&enterUserLoginDialog), Open(&enterUserLoginAndPasswordDialog)}) {
            QCoro::waitFor(open(*fx->window, session->sessionId, session->dialogManager()));
            QWidget *dialog = nullptr;
            // The assignment is inside the polled condition, so the pointer is looked up afresh on
            // each try and is set once the dialog is visible.
            QTRY_VERIFY((dialog = find<QWidget>("loginDialog")) && dialog->isVisible());
            auto *icon = dialog->findChild<QLabel *>(QStringLiteral("dialogTitleIcon"));
            QVERIFY(icon && icon->isVisible());
            QVERIFY(hasColour(icon->pixmap().toImage(), QColor(0x00, 0x71, 0xFF)));
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Password Required"));
            session->dialogManager().dismissAll();
            // Delivers pending deleteLater requests now. Otherwise a dismissed dialog could still
            // be in the tree on the next pass and be found under the same object name.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void cancelClosesTheTab()
    {
        QCoro::waitFor(enterPasswordDialog(*fx->window, session->sessionId, session->dialogManager()));
        button("Cancel")->click();
        // Cancel gives up the session as a whole, so the request recorded is for the selected tab
        // and not just for the dialog.
        QCOMPARE(closedTabs, QStringList{"(selected)"});
    }

    void wrongPasswordRetryOpensThePasswordDialog()
    {
        // The title and text don't select the dialog here; the message type does, and Retry then
        // leads on to the ordinary password dialog.
        session->sessionState()->handleMsgBox(
            QJsonObject{{"type", "re-input-password"}, {"title", "Wrong Password"}, {"text", "Do you want to enter again?"}}, session->sessionId);
        QTRY_VERIFY(find<QWidget>("wrongPasswordDialog"));
        button("Retry")->click();
        QTRY_VERIFY(find<QWidget>("loginDialog"));
    }

    void twoFactorOkFollowsTheCode()
    {
        enter2FaDialog(*fx->window, session->sessionId, session->dialogManager());
        // Looked up without polling, so the dialog must have built its fields by the time the call
        // above returns.
        auto *code = find<QLineEdit>("twoFactorCode");
        QVERIFY(code);
        auto *ok = button("OK");
        QVERIFY(!ok->isEnabled());
        // Key clicks take the path of real typing, which setText would bypass for a validator.
        // From "12a3456" the letter is dropped and six digits remain, enough to enable OK.
        QTest::keyClicks(code, "12a3456");
        QCOMPARE(code->text(), QStringLiteral("123456")); // letters cannot be typed
        QVERIFY(ok->isEnabled());
        // A seventh digit is accepted into the field but makes the code invalid; removing it
        // enables OK again.
        QTest::keyClicks(code, "7");
        QVERIFY(!ok->isEnabled());
        QTest::keyClick(code, Qt::Key_Backspace);
        QVERIFY(ok->isEnabled());
        QVERIFY(find<QCheckBox>("trustThisDevice")); // the stand-in supports trusted devices
        saveShot(root, QStringLiteral("sm-2fa-dialog"));
        ok->click();
        const auto sent = SessionFixture::args("session_send2fa");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("code").toString(), QStringLiteral("123456"));
        QCOMPARE(sent[0].value("trustThisDevice").toBool(), false);
    }

    void twoFactorFieldMessages()
    {
        // Tests the field without a dialog. Seven digits raise the error, deleting down to six
        // makes the field ready though the error remains, and deleting down to five clears it.
        Dialog2FaField field(*fx->window, {});
        QTest::keyClicks(field.lineEdit(), "1234567");
        QCOMPARE(field.shownError(), std::optional<QString>("2FA code must be 6 digits."));
        QTest::keyClick(field.lineEdit(), Qt::Key_Backspace);
        QVERIFY(field.isReady());
        QCOMPARE(field.shownError(), std::optional<QString>("2FA code must be 6 digits.")); // stays at six
        QTest::keyClick(field.lineEdit(), Qt::Key_Backspace);
        QCOMPARE(field.shownError(), std::nullopt);
    }

    void elevationRequestChecksTheFieldsAndWaits()
    {
        showRequestElevationDialog(*fx->window, session->sessionId, session->dialogManager());
        QTRY_VERIFY(find<QWidget>("requestElevationDialog"));
        // The logon fields belong to this choice and become visible after it is made.
        find<QRadioButton>("transmitCredentials")->setChecked(true);
        QTRY_VERIFY(find<QWidget>("logonSection")->isVisible());
        QTest::qWait(50);
        saveShot(root, QStringLiteral("sm-elevation-dialog"));
        // Both fields are still empty, so OK must send nothing and keep the dialog open for the
        // steps below.
        button("OK")->click();
        QVERIFY(SessionFixture::args("session_elevate_with_logon").isEmpty());
        // an "on-uac" message while the request is open shows nothing new
        showOnBlockDialog(*fx->window, session->sessionId, "on-uac", "Prompt", "x", session->dialogManager());
        QVERIFY(!find<QWidget>("onBlockDialog"));
        find<QLineEdit>("elevationUsername")->setText(" admin ");
        // A user name without a password is refused as well; both are required before the request
        // goes out.
        button("OK")->click();
        QVERIFY(SessionFixture::args("session_elevate_with_logon").isEmpty());
        find<QLineEdit>("elevationPassword")->setText(" pw");
        button("OK")->click();
        const auto sent = SessionFixture::args("session_elevate_with_logon");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("username").toString(), QStringLiteral(" admin ")); // as typed
        // After sending, a waiting dialog takes over under a tag built from the session id and
        // "-wait-uac".
        QTRY_VERIFY(session->dialogManager().existing(session->sessionIdText() + "-wait-uac"));
    }

    void elevationErrorNoPermissionOffersCancelOnly()
    {
        showElevationError(*fx->window, session->sessionId, "elevation-error", "Error", "No permission", session->dialogManager());
        QTRY_VERIFY(find<QWidget>("elevationErrorDialog"));
        // The text "No permission" decides this: trying again can't help, so no Retry button is
        // made.
        QVERIFY(!button("Retry"));
        QVERIFY(button("Cancel"));
    }

    void windowsSessionsConnectSendsTheFirstByDefault()
    {
        // Started without waiting, so the test can go on to press Connect while the handling may
        // still be pending. The session list travels as JSON text inside the event, not as an
        // array.
        runDetached(session->eventDecoder()->handleEvent(
            QJsonObject{{"name", "set_multiple_windows_session"}, {"windows_sessions", R"([{"sid":"1","name":"Console"},{"sid":"7","name":"RDP"}])"}},
            session->sessionId, "p"));
        QTRY_VERIFY(find<QComboBox>("windowsSessions"));
        QCOMPARE(find<QComboBox>("windowsSessions")->count(), 2);
        // No entry is picked, so the first one in the list, sid "1", must be sent.
        button("Connect")->click();
        const auto sent = SessionFixture::args("session_send_selected_session_id");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("sid").toString(), QStringLiteral("1"));
    }

    void retryableErrorBoxReconnects()
    {
        // No button is pressed below: the reconnect has to come from the retry timer. A new
        // session's first wait is one second, well within the three allowed.
        session->sessionState()->handleMsgBox(
            QJsonObject{{"type", "error"}, {"title", "Connection Error"}, {"text", "Connection reset by peer"}, {"link", ""}, {"hasRetry", "true"}},
            session->sessionId);
        QTRY_VERIFY(find<QWidget>("msgBox"));
        saveShot(root, QStringLiteral("sm-error-box"));
        QTRY_COMPARE_WITH_TIMEOUT(SessionFixture::args("session_reconnect").size(), 1, 3000);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included here,
// after the class, for its meta-object code to be built.
TESSAVON_TEST_MAIN(SessionDialogsTest)
#include "session_dialogs_test.moc"
