// The login dialog: local checks, the answers that open no code step, the code step's
// cancel and "Verify" rule, closing with the "x", provider names and icons, the provider
// column's look and a running login's layout.
#include "support/test_support.h"
#include "support/account_server_fixture.h"
#include "support/authenticator_code.h"

#include "foundation/color_helpers.h"
#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/account/login.h"
#include "foundation/window_context.h"
#include "models/account/account_models.h"
#include "foundation/core_bridge.h"
#include "models/account/user_model.h"
#include "tessavon_impl.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

namespace {
// The token of the scenario's external sign-in, known to the account server as demo's.
const QString kExternalToken = QStringLiteral("external-token-1");
// Gives the SHA-256 of the token's UTF-8 bytes as 64 lowercase hex digits. The server's "tokens"
// table is keyed by this hash, not by the token.
QString tokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}
} // namespace

// One window, account server and root widget serve all tests, as initTestCase() makes them once.
// cleanup() removes dialogs, faults and the signed-in user between tests, and a test that needs an
// account puts its own data on the server first.
class LoginTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _window;
    std::unique_ptr<AccountServer> _server;
    std::unique_ptr<QWidget> _root;

    QWidget *find(const char *name) const { return _root->findChild<QWidget *>(name); }
    // Hidden and empty labels are left out, so a missing text means that the user does not see it,
    // even if its label exists.
    QStringList visibleTexts(QWidget *w) const
    {
        QStringList texts;
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                texts << l->text();
        return texts;
    }
    // The named widgets are wrappers around the actual line edits, hence the second lookup. The
    // dialog must be open, as the results are used without a null check.
    void type(QWidget *dialog, const QString &user, const QString &password)
    {
        auto *name = dialog->findChild<QWidget *>("loginUsername")->findChild<QLineEdit *>();
        auto *pass = dialog->findChild<QWidget *>("loginPassword")->findChild<QLineEdit *>();
        name->setText(user);
        pass->setText(password);
    }
    // Sends a real mouse click to the middle of the button, so a disabled button would not react.
    void clickLogin(QWidget *dialog)
    {
        auto *b = dialog->findChild<QPushButton *>("loginButton");
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    }

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        _window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(_window->coreBridge().init(QStringLiteral("main")));
        // The server has to exist before its address can be stored as the "api-server" option,
        // which sends the dialog's requests to it.
        _server = std::make_unique<AccountServer>();
        awaitTask(_window->coreBridge().binding().mainSetOption("api-server", _server->url()));
        _root = std::make_unique<QWidget>();
        _root->resize(900, 700);
        _root->show();
        QApplication::setActiveWindow(_root.get());
        _window->rootOverlay().setOverlay(_root.get());
    }
    // Qt Test calls this after each test, also after a failed one, so a dialog, a delayed answer
    // or a signed-in user does not carry over into the next.
    void cleanup()
    {
        _window->dialogManager().dismissAll();
        _server->clearFaults();
        awaitTask(AccountModels::of(*_window).user().reset(true));
    }
    void cleanupTestCase()
    {
        // The root goes first, while the window that was given it as overlay host still exists.
        _root.reset();
        _server.reset();
        _window.reset();
    }

    void emptyFieldsShowOnlyTheUserNameError()
    {
        // The task stays pending while the dialog is open and is awaited only after it has been
        // closed.
        auto result = loginDialog(*_window);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = find("loginDialog")));
        clickLogin(d);
        QTRY_VERIFY(visibleTexts(d).contains("Username missed"));
        // Checked once the first message is visible, so it shows that validation stops at the user
        // name instead of reporting both fields.
        QVERIFY(!visibleTexts(d).contains("Password missed"));
        // The refusal is local: no login request reached the server.
        QVERIFY(_server->requestsTo("/api/login").isEmpty());
        // The "x" closes with false.
        auto *x = d->findChild<QToolButton *>("loginClose");
        QTest::mouseClick(x, Qt::LeftButton, Qt::NoModifier, x->rect().center());
        QCOMPARE(awaitTask(std::move(result)), std::optional<bool>(false));
    }

    void answersWithoutCodeStep_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        // Both rows are valid JSON sent with status 200, so the errors come from how the dialog
        // reads the type fields, not from a failed request.
        QTest::newRow("bad tfa type") << R"({"type":"email_check","tfa_type":"sms"})"
                                      << "Failed, bad tfa type from server";
        QTest::newRow("bad type") << R"({"type":"other"})"
                                  << "Failed, bad response from server";
    }
    void answersWithoutCodeStep()
    {
        QFETCH(QString, body);
        QFETCH(QString, error);
        // The fault replaces the server's own answer to the login, so no account data is needed
        // and the typed password does not matter.
        _server->fault({{"path", "/api/login"}, {"status", 200}, {"body", body}});
        auto result = loginDialog(*_window);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = find("loginDialog")));
        type(d, "demo", "secret-1");
        clickLogin(d);
        QTRY_VERIFY(visibleTexts(d).contains(error));
        QVERIFY(!find("verificationCodeDialog"));
        _window->dialogManager().dismissAll();
        // A dismissed dialog gives an empty optional, unlike the "x", which gives false.
        QCOMPARE(awaitTask(std::move(result)), std::optional<bool>());
    }

    // The e-mail field of the code dialog had no icon, unlike the other login fields.
    void theEmailOfTheCodeStepShowsItsIcon()
    {
        // An account with "login" set to "email" answers a correct password with a request for a
        // mailed code, which opens the second dialog.
        _server->putData({{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"login", "email"}, {"email", "demo@example.org"}}}}}});
        auto result = loginDialog(*_window);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = find("loginDialog")));
        type(d, "demo", "secret-1");
        clickLogin(d);
        QWidget *code = nullptr;
        QTRY_VERIFY((code = find("verificationCodeDialog")));
        auto *email = code->findChild<QWidget *>("codeEmail")->findChild<QLineEdit *>();
        QCOMPARE(email->text(), QStringLiteral("demo@example.org"));
        QVERIFY(email->isReadOnly());
        // The icon is attached to the line edit as a QAction, so exactly one action means one
        // icon.
        QCOMPARE(email->actions().size(), 1);
        const QImage icon = email->actions().first()->icon().pixmap(36, 36).toImage();
        QVERIFY(!icon.isNull());
        // Drawn: some of it is ink, and it differs from the user-name field's mark.
        auto *userEdit = d->findChild<QWidget *>("loginUsername")->findChild<QLineEdit *>();
        QCOMPARE_NE(icon, userEdit->actions().first()->icon().pixmap(36, 36).toImage());
        // Counts the pixels that are not fully transparent. A blank pixmap is not a null image, so
        // isNull() alone would accept an icon that was never drawn; more than 30 inked pixels are
        // required.
        int ink = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                ink += qAlpha(icon.pixel(x, y)) > 0;
        QCOMPARE_GT(ink, 30);
        _window->dialogManager().dismissAll();
        // Lets the dialog's coroutine finish before the next test opens its own.
        awaitTask(std::move(result));
    }

    void cancellingTheCodeStepKeepsTheLoginDialog()
    {
        // With "login" set to "tfa", the password alone is not enough, and the code dialog opens
        // over the login dialog.
        _server->putData(
            {{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"login", "tfa"}, {"tfa_secret", "JBFHX9CSUMMI2IFV"}}}}}});
        auto result = loginDialog(*_window);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = find("loginDialog")));
        type(d, "demo", "secret-1");
        clickLogin(d);
        QWidget *code = nullptr;
        QTRY_VERIFY((code = find("verificationCodeDialog")));
        // Two-factor: only six digits enable "Verify".
        auto *field = code->findChild<QWidget *>("codeField")->findChild<QLineEdit *>();
        auto *verify = code->findChild<QPushButton *>("verifyButton");
        // Five digits, one short of the required six.
        field->setText("12345");
        QTRY_VERIFY(!verify->isEnabled());
        auto *cancel = code->findChild<QPushButton *>("codeCancel");
        QTest::mouseClick(cancel, Qt::LeftButton, Qt::NoModifier, cancel->rect().center());
        QTRY_VERIFY(!find("verificationCodeDialog"));
        QVERIFY(find("loginDialog"));
        // The spinner has stopped, so the login dialog behind is ready for another try.
        QVERIFY(!d->findChild<QProgressBar *>("progress")->isVisible());
        _window->dialogManager().dismissAll();
        awaitTask(std::move(result));
    }

    // The first answer of a code step named the user, and that user was stored and shown at
    // once: the address-book tab behind the code dialog left "Login" for an empty book, and a
    // crash during the code step left the user stored without a token.
    void theUserIsStoredWithTheTokenAfterTheCodeStep()
    {
        _server->putData({{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"login", "email"}, {"email", "demo@example.org"}}}}}});
        UserModel &user = AccountModels::of(*_window).user();
        TessavonImpl &bind = _window->coreBridge().binding();
        // The spy is set up before the dialog opens, so that even a brief change of the user name
        // during the code step is counted.
        QSignalSpy names(&user.userName, &ObservableString::changed);
        auto result = loginDialog(*_window);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = find("loginDialog")));
        type(d, "demo", "secret-1");
        clickLogin(d);
        QWidget *code = nullptr;
        QTRY_VERIFY((code = find("verificationCodeDialog")));
        // With the code dialog open the password has been accepted but there is no token yet, so
        // neither the model nor the stored options may show a user.
        QVERIFY(!user.isLogin());
        QCOMPARE(names.count(), 0);
        QCOMPARE(bind.mainGetLocalOption("user_info"), QString());
        QCOMPARE(bind.mainGetLocalOption("access_token"), QString());
        // The code comes from the test server. Filling the field is enough: "Verify" is not
        // clicked, and the login goes on by itself.
        code->findChild<QWidget *>("codeField")->findChild<QLineEdit *>()->setText(_server->emailCode("demo"));
        // A login finished through the code step also gives false, like the "x", so success is
        // read from the user name and the stored token below.
        QCOMPARE(awaitTask(std::move(result)), std::optional<bool>(false));
        QCOMPARE(user.userName.value(), QStringLiteral("demo"));
        QVERIFY(!bind.mainGetLocalOption("access_token").isEmpty());
        QCOMPARE(bind.mainGetLocalOption("user_info"), QStringLiteral("{\"name\":\"demo\",\"status\":1}"));
    }

    // A login cancelled while the server was slow logged the user in when the late answer came.
    void cancelledLoginStoresNothing_data()
    {
        QTest::addColumn<bool>("twoFactor");
        QTest::newRow("password step") << false;
        QTest::newRow("two-factor step") << true;
    }
    void cancelledLoginStoresNothing()
    {
        QFETCH(bool, twoFactor);
        const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        if (twoFactor)
            _server->putData({{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"login", "tfa"}, {"tfa_secret", secret}}}}}});
        else
            _server->putData({{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}}}}}});
        // The server is shared by all tests, so old requests are dropped to make the counts below
        // start at zero.
        _server->clearRequests();
        LogCapture log;
        auto result = loginDialog(*_window);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = find("loginDialog")));
        type(d, "demo", "secret-1");
        // The password step delays its only request. In the two-factor case the delay is set after
        // the code dialog has opened, so the first answer comes quickly and only the second is
        // late.
        if (!twoFactor)
            _server->fault({{"path", "/api/login"}, {"delay_ms", 1500}});
        clickLogin(d);
        if (twoFactor) {
            QWidget *code = nullptr;
            QTRY_VERIFY((code = find("verificationCodeDialog")));
            _server->fault({{"path", "/api/login"}, {"delay_ms", 1500}});
            // Computed from the same secret that the server was given, so the late answer would be
            // a successful login if it were not dropped.
            code->findChild<QWidget *>("codeField")->findChild<QLineEdit *>()->setText(authenticator::codeNow(secret));
            // One request for the password and one for the code. Waiting for the second makes sure
            // that the login is cancelled while its answer is still due.
            QTRY_COMPARE(_server->requestsTo("/api/login").size(), 2);
            auto *cancel = code->findChild<QPushButton *>("codeCancel");
            QTest::mouseClick(cancel, Qt::LeftButton, Qt::NoModifier, cancel->rect().center());
            QTRY_VERIFY(!find("verificationCodeDialog"));
            // Cancelling the code returns to the login dialog, which then has to be closed as well
            // to end the task.
            auto *x = d->findChild<QToolButton *>("loginClose");
            QTest::mouseClick(x, Qt::LeftButton, Qt::NoModifier, x->rect().center());
        } else {
            QTRY_COMPARE(_server->requestsTo("/api/login").size(), 1);
            auto *x = d->findChild<QToolButton *>("loginClose");
            QTest::mouseClick(x, Qt::LeftButton, Qt::NoModifier, x->rect().center());
        }
        QCOMPARE(awaitTask(std::move(result)), std::optional<bool>(false));
        UserModel &user = AccountModels::of(*_window).user();
        TessavonImpl &bind = _window->coreBridge().binding();
        // The request is stopped (or its late answer dropped), or (the fault) it logs in.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains("login: cancelled before the server answered") || !bind.mainGetLocalOption("access_token").isEmpty() || user.isLogin(), 20000);
        // The wait also ends when the login goes through, so these checks decide which of the
        // outcomes it was.
        QVERIFY(!user.isLogin());
        QCOMPARE(bind.mainGetLocalOption("access_token"), QString());
        QCOMPARE(bind.mainGetLocalOption("user_info"), QString());
    }

    // Opens the dialog on a server offering two external sign-ins and waits for them.
    QWidget *openWithProviders()
    {
        // The caller has already called loginDialog(); the data is put on the server before this
        // method first waits. The token hash lets the server recognise the external sign-in's
        // token as demo's.
        _server->putData({{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}}}}},
                          {"tokens", QJsonObject{{tokenHash(kExternalToken), "demo"}}},
                          {"login_options", QJsonArray{"oidc/github", "oidc/google"}}});
        QWidget *d = nullptr;
        // Failure is reported as nullptr for the caller to check, because the QTRY macros return
        // without a value and cannot be used here.
        if (!QTest::qWaitFor([&] { return (d = find("loginDialog")) && d->findChild<QWidget *>("thirdAuth")->isVisible(); }, scaledTimeout(10000)))
            return nullptr;
        // The dialog has grown to hold them.
        auto inside = [&d] {
            // Both buttons must be visible and lie wholly inside the dialog, as they can be shown
            // before it has finished growing.
            const QList<QPushButton *> buttons = d->findChildren<QPushButton *>("providerButton");
            return buttons.size() == 2 && std::all_of(buttons.begin(), buttons.end(), [&d](QPushButton *b) {
                       return b->isVisible() && d->rect().contains(QRect(b->mapTo(d, QPoint(0, 0)), b->size()));
                   });
        };
        if (!QTest::qWaitFor(inside, scaledTimeout(10000)))
            return nullptr;
        return d;
    }

    // The divider between providers ran across the whole dialog, both provider buttons had
    // the same pale green, and the user-name field had no icon.
    void providersSitInTheirColumnWithTheirOwnTints()
    {
        auto result = loginDialog(*_window);
        QWidget *d = openWithProviders();
        QVERIFY(d);
        auto *column = d->findChild<QWidget *>("providerColumn");
        QTRY_COMPARE(column->width(), 200);
        const QList<QFrame *> dividers = d->findChildren<QFrame *>("providerDivider");
        QCOMPARE(dividers.size(), 1);
        const QRect columnBox(column->mapTo(d, QPoint(0, 0)), column->size());
        const QRect dividerBox(dividers.first()->mapTo(d, QPoint(0, 0)), dividers.first()->size());
        // The divider is inset by 5 pixels on each side. For a column 200 wide starting at x = 0,
        // QRect::right() is 199, so the divider runs from 5 to 194 and is 190 wide.
        QCOMPARE(dividerBox.left(), columnBox.left() + 5);
        QCOMPARE(dividerBox.right(), columnBox.right() - 5);

        // Each button shows its provider's colour (half opaque) over the dialog.
        const QImage shot = _root->grab().toImage();
        // The picture is of the root widget, so all points sampled below are mapped to the root,
        // not to the dialog.
        const QPoint columnAt = column->mapTo(_root.get(), QPoint(0, 0));
        QSet<QRgb> tints;
        for (const QString name : {"github", "google"}) {
            auto *button = d->findChild<QWidget *>("provider:" + name)->findChild<QPushButton *>("providerButton");
            // Half way across and 3 pixels below the top edge, where the button's background shows
            // rather than its icon or text.
            const QPoint at = button->mapTo(_root.get(), QPoint(button->width() / 2, 3));
            // Taken 20 pixels left of the column at the same height, this is the dialog's own
            // colour, on which the half-opaque tint lies.
            const QColor under = shot.pixelColor(columnAt.x() - 20, at.y());
            const QColor tint = str2color(name, 127);
            // Alpha 127 of 255 is about 0.498. A tint channel of 200 over a background of 255
            // gives 200 * 0.498 + 255 * 0.502, about 227.6, so with the tolerance of 3 the values
            // 225 to 230 pass.
            const double a = tint.alphaF();
            const QColor shown = shot.pixelColor(at);
            QVERIFY2(std::abs(shown.red() - (tint.red() * a + under.red() * (1 - a))) <= 3 &&
                         std::abs(shown.green() - (tint.green() * a + under.green() * (1 - a))) <= 3 &&
                         std::abs(shown.blue() - (tint.blue() * a + under.blue() * (1 - a))) <= 3,
                     qPrintable(name + " shows " + shown.name() + ", its tint is " + tint.name(QColor::HexArgb)));
            tints << shown.rgb();
        }
        // The set drops equal colours, so two entries mean that the providers look different.
        QCOMPARE(tints.size(), 2);

        auto *userEdit = d->findChild<QWidget *>("loginUsername")->findChild<QLineEdit *>();
        QCOMPARE(userEdit->actions().size(), 1);
        QVERIFY(!userEdit->actions().first()->icon().isNull());
        _window->dialogManager().dismissAll();
        awaitTask(std::move(result));
    }

    // The dialog grew a scroll bar while a login ran: the provider column kept its first
    // height when the running entry showed its status line and "Cancel".
    void aRunningLoginShowsNoScrollBar_data()
    {
        QTest::addColumn<bool>("external");
        QTest::newRow("password login") << false;
        QTest::newRow("external sign-in") << true;
    }
    void aRunningLoginShowsNoScrollBar()
    {
        QFETCH(bool, external);
        auto result = loginDialog(*_window);
        QWidget *d = openWithProviders();
        QVERIFY(d);
        if (external) {
            // GitHub is used because the scenario set up in the entry point ends Google's sign-in
            // after 300 ms, which would close the dialog during the check.
            auto *button = d->findChild<QWidget *>("provider:github")->findChild<QPushButton *>("providerButton");
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            QTRY_VERIFY(d->findChild<QWidget *>("provider:github")->findChild<QWidget *>("providerCancel")->isVisible());
        } else {
            type(d, "demo", "secret-1");
            // The delay keeps the login running long enough to measure the layout with the
            // progress bar visible.
            _server->fault({{"path", "/api/login"}, {"delay_ms", 3000}});
            clickLogin(d);
            QTRY_VERIFY(d->findChild<QProgressBar *>("progress")->isVisible());
        }
        // Every scroll area of the dialog holds all it shows, without a scroll bar.
        auto fits = [d] {
            for (QScrollArea *area : d->findChildren<QScrollArea *>())
                if (area->isVisible() && (area->verticalScrollBar()->isVisible() || area->widget()->sizeHint().height() > area->viewport()->height()))
                    return false;
            return true;
        };
        // Retried, as the dialog may need a few turns to grow after the status line or progress
        // bar appears.
        QTRY_VERIFY(fits());
        _window->dialogManager().dismissAll();
        awaitTask(std::move(result));
        _server->clearFaults();
    }

    // Fault: an external sign-in that ended while a log-out was still clearing the books (seconds
    // on a loaded machine) was undone by the log-out's last steps: the user was shown signed out
    // with the new token stored, and the books were never read.
    void anExternalSignInDuringALogOutStays()
    {
        UserModel &user = AccountModels::of(*_window).user();
        TessavonImpl &bind = _window->coreBridge().binding();
        _server->putData({{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}}}}}});
        // Token and user name are set directly, which makes the model count as signed in without
        // going through the dialog.
        awaitTask(bind.mainSetLocalOption("access_token", _server->token()));
        user.userName.setValue(QStringLiteral("demo"));
        // Holding this core call keeps the log-out suspended in the middle of its work until the
        // hold is taken back.
        CoreTestApi::instance().hold(QStringLiteral("main_clear_ab"), true);
        // A failing check returns from the test early; the guard then still lifts the hold, which
        // would otherwise block the same call in later tests.
        auto release = qScopeGuard([] { CoreTestApi::instance().hold(QStringLiteral("main_clear_ab"), false); });
        Task<void> out = user.logOut(_server->url());
        // The user already counts as signed out while the task is still pending, and this is the
        // gap in which the new sign-in has to happen.
        QTRY_VERIFY(!user.isLogin());
        auto result = loginDialog(*_window);
        QWidget *d = openWithProviders();
        QVERIFY(d);
        auto *button = d->findChild<QWidget *>("provider:google")->findChild<QPushButton *>("providerButton");
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        // The sign-in's answer closes the dialog; the log-out is still clearing, then let go.
        QTRY_VERIFY(!find("loginDialog"));
        // Released only after the sign-in has closed the dialog, so the log-out's last steps run
        // after the new token was stored.
        CoreTestApi::instance().hold(QStringLiteral("main_clear_ab"), false);
        awaitTask(std::move(out));
        // An external sign-in gives true, unlike a login that ends in the code step.
        QCOMPARE(awaitTask(std::move(result)), std::optional<bool>(true));
        QCOMPARE(user.userName.value(), QStringLiteral("demo"));
        // Read after both tasks have ended, so it shows that the log-out did not remove the token
        // that came in meanwhile.
        QCOMPARE(bind.mainGetLocalOption("access_token"), kExternalToken);
        QCOMPARE(bind.mainGetLocalOption("user_info"), QStringLiteral("{\"name\":\"demo\",\"status\":1}"));
    }

    void providerNamesAndIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("icon");
        // The upper-case input shows that name and icon are found regardless of case, and "GitHub"
        // has its own spelling, not just a capital first letter.
        QTest::newRow("github") << "GITHUB"
                                << "GitHub"
                                << ":/assets/auth-github.svg";
        QTest::newRow("gitlab") << "gitlab"
                                << "GitLab"
                                << ":/assets/auth-gitlab.svg";
        QTest::newRow("Google") << "Google"
                                << "Google"
                                << ":/assets/auth-google.svg";
        // A provider without an entry of its own gets its name with a capital first letter and the
        // default icon.
        QTest::newRow("sso") << "sso"
                             << "Sso"
                             << ":/assets/auth-default.svg";
    }
    void providerNamesAndIcons()
    {
        QFETCH(QString, name);
        QFETCH(QString, display);
        QFETCH(QString, icon);
        QCOMPARE(providerDisplayName(name), display);
        QCOMPARE(providerIconAsset(name), icon);
        // The path starts with ":/", so this checks that the icon is really built into the
        // program's resources.
        QVERIFY(QFile::exists(icon));
    }
};

// The demo scenario with an external sign-in that ends with a login: "google" answers after
// 300 ms with a token the account server knows (kExternalToken).
TESSAVON_TEST_ENTRY(LoginTest)
{
    // QTemporaryFile deletes its file when destroyed. Being static, it keeps the scenario on disk
    // until the program ends.
    static QTemporaryFile scenario;
    scenario.open();
    QFile demo(QStringLiteral(TESSAVON_DEMO_SCENARIO));
    demo.open(QIODevice::ReadOnly);
    QJsonObject s = QJsonDocument::fromJson(demo.readAll()).object();
    // Replaces the whole "account_auth" entry if the demo scenario has one, so Google is the only
    // provider with a scripted sign-in.
    s.insert(QStringLiteral("account_auth"),
             QJsonObject{
                 {QStringLiteral("google"),
                  QJsonObject{{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/sign-in")},
                              {QStringLiteral("delay_ms"), 300},
                              {QStringLiteral("auth_body"), QJsonObject{{QStringLiteral("access_token"), kExternalToken},
                                                                        {QStringLiteral("type"), QStringLiteral("access_token")},
                                                                        {QStringLiteral("user"), QJsonObject{{QStringLiteral("name"), "demo"}}}}}}}});
    scenario.write(QJsonDocument(s).toJson());
    // Writes out the buffered JSON, as the file is passed on by name and a reader could otherwise
    // find it empty or cut short.
    scenario.flush();
    // Comes before the application and the test object, so that the scenario is in place when
    // initTestCase() starts the core bridge.
    prepareTestEnvironment(scenario.fileName());
    QApplication app(argc, argv);
    LoginTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "login_test.moc"
