/*
 * Builds the login, verification-code and log-out dialogs and runs the sign-ins started from them.
 * The password form and the provider entries share one LoginState, whose current operation names
 * the running sign-in, so starting one disables the buttons of the others. A password answer goes
 * to handleLoginResponse while the dialog is still open; a provider's answer is kept aside, the
 * dialog closes, and loginDialog then passes it to the same function. That function either stores
 * the token or opens the code dialog, which sends a second login request and stores the result
 * itself. Shared open flags tell coroutines still waiting for the server that their dialog has
 * closed.
 */
#include "widgets/account/login.h"

#include "foundation/color_helpers.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/platform_image.h"
#include "foundation/text_format.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/dialogs/password_widget.h"
#include "widgets/controls/peer_icons.h"
#include "widgets/account/verification_code_field.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/account/account_models.h"
#include "foundation/core_bridge.h"
#include "models/account/user_model.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The comparison ignores case because the name comes from the login options: "GITHUB" and "github"
// both give "GitHub". These two need an entry of their own for the capital inside the word; other
// names go through toCapitalized.
QString providerDisplayName(const QString &name)
{
    if (name.compare(QLatin1String("github"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("GitHub");
    if (name.compare(QLatin1String("gitlab"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("GitLab");
    return toCapitalized(name);
}

// The result is a resource path built from the lower-cased name, so "Okta" gives
// ":/assets/auth-okta.svg". A name outside the list gives ":/assets/auth-default.svg" instead of a
// path to an asset that may not exist. A new provider icon therefore needs an entry in this list
// as well as the asset.
QString providerIconAsset(const QString &name)
{
    static const QStringList known{QStringLiteral("github"), QStringLiteral("gitlab"),   QStringLiteral("google"), QStringLiteral("apple"),
                                   QStringLiteral("okta"),   QStringLiteral("facebook"), QStringLiteral("azure"),  QStringLiteral("auth0")};
    const QString key = known.contains(name.toLower()) ? name.toLower() : QStringLiteral("default");
    return QStringLiteral(":/assets/auth-") + key + QStringLiteral(".svg");
}

namespace {

QLabel *loginLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // QLabel guesses the format by default and would render markup found in the text. Some of
    // these labels show text received from the core, so the format is fixed to plain.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Without onClose the title has no close button; the verification dialog uses it that way and
// leaves closing to its action buttons and the dialog's own cancel.
QWidget *dialogTitle(const QString &text, std::function<void()> onClose = {})
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    // The label is added with stretch 1, so it takes the spare width and pushes the close button
    // to the far end.
    auto *l = loginLabel(text, w);
    QFont f = l->font();
    f.setPixelSize(18);
    f.setBold(true);
    l->setFont(f);
    h->addWidget(l, 1);
    if (onClose) {
        auto *x = new QToolButton(w);
        x->setObjectName(QStringLiteral("loginClose"));
        x->setText(QStringLiteral("✕"));
        x->setAutoRaise(true);
        QObject::connect(x, &QToolButton::clicked, w, [onClose] { onClose(); });
        h->addWidget(x);
    }
    return w;
}

// The mark at the start of a field: the account on the user-name field, the envelope on the
// e-mail field.
QIcon fieldIcon(PeerIcon icon)
{
    // Painted at 36 by 36 on a transparent ground, in the theme's text colour at 60 percent
    // opacity. The colour is read when the icon is made, so an icon already handed out does not
    // follow a later theme change.
    QPixmap pm(36, 36);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QColor ink = MyTheme::current().text;
    ink.setAlphaF(0.6);
    paintPeerIcon(&p, icon, QRectF(0, 0, 36, 36), ink);
    return QIcon(pm);
}

// The providers' column: as tall as its entries up to a limit, then it scrolls. An entry
// grows while its sign-in runs (status line and "Cancel"): the column grows with it instead
// of showing a scroll bar, as a scroll area does not pass its content's size upward.
class ProviderColumn : public QScrollArea {
public:
    static constexpr int kWidth = 200;
    static constexpr int kMaxHeight = 220;
    explicit ProviderColumn(QWidget *parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // The list is resized with the viewport, so its layout gives the entries the column's
        // width and grows in height when one of them does.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedWidth(kWidth);
        setMaximumHeight(kMaxHeight);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        viewport()->setAutoFillBackground(false);
    }
    // QScrollArea installs itself as event filter on the widget given to setWidget, so no
    // installEventFilter call is needed here. A LayoutRequest reaches the list when one of its
    // entries changes size; updateGeometry then makes the surrounding layout ask sizeHint again.
    // The event is still passed on, as the scroll area needs it for its own scroll range.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        // A list that wants 90 pixels gives a column 90 high; one that wants 300 gives 220, and
        // the rest is reached by scrolling.
        return {kWidth, std::min(widget()->sizeHint().height(), kMaxHeight)};
    }
    // The minimum equals the hint, so a tight dialog layout cannot squeeze the column below the
    // height its entries need, up to the limit.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The running state of one login dialog.
class LoginState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Empty while nothing runs, "tessavon" during a password login, else the name of the provider
    // whose sign-in runs. Buttons compare it with their own name to decide whether they are
    // enabled.
    QString currentOp;
    // Drives the progress bar alone. It is separate from currentOp because the bar is hidden
    // during the code step while the operation still counts as running. Writing it does not emit
    // changed, so whoever sets it must see that the signal follows.
    bool inProgress = false;
    // Emits changed even when the value stays the same. Callers rely on this: they alter other
    // state first and let this call bring the widgets up to date.
    void setCurrentOp(const QString &op)
    {
        currentOp = op;
        emit changed();
    }
signals:
    void changed();
};

// `cancelled` answers true once the dialog that asked for the login has closed: nothing is
// stored and no code step opens after that.
Task<void> handleLoginResponse(QPointer<WindowContext> w, LoginResponse resp, bool store, std::function<void(bool)> closeWith,
                               std::function<void(QString)> setPasswordError, std::function<void()> progressOff, std::function<bool()> cancelled = {})
{
    // Asked again after steps during which the window or the dialog may have gone. An empty
    // cancelled function counts as not cancelled, which leaves the window as the one condition.
    auto gone = [&w, &cancelled] { return !w || (cancelled && cancelled()); };
    if (gone())
        co_return;
    if (resp.type == QLatin1String("access_token")) {
        // An answer of this type without a token ends here: nothing is stored and closeWith is not
        // called.
        if (!resp.access_token)
            co_return;
        if (store) {
            // The cancelled test is passed along because storing is itself a wait during which the
            // dialog can be closed. A false result means nothing was stored, so the dialog must
            // not be closed as if the login had succeeded.
            const bool stored = co_await whileAlive(w, AccountModels::of(*w).user().storeLogin(*resp.access_token, resp.user, cancelled));
            if (!stored)
                co_return;
        }
        if (closeWith)
            closeWith(true);
        co_return;
    }
    if (resp.type == QLatin1String("email_check")) {
        bool email = false;
        // The second factor is chosen here. A missing tfa_type or "email_check" asks for the code
        // sent by e-mail, "tfa_check" leaves email false and asks for the authenticator code, and
        // another value is reported as an error without opening a dialog.
        if (!resp.tfa_type || *resp.tfa_type == QLatin1String("email_check"))
            email = true;
        else if (*resp.tfa_type != QLatin1String("tfa_check")) {
            if (setPasswordError)
                setPasswordError(QStringLiteral("Failed, bad tfa type from server"));
            co_return;
        }
        // The bar is hidden while the user types the code. currentOp keeps its value, so the
        // provider buttons stay disabled until the whole login is over.
        if (progressOff)
            progressOff();
        if (gone())
            co_return;
        // The secret of this answer has to travel to the code dialog, which sends it back with the
        // code in the second request.
        auto awaited3 = verificationCodeDialog(*w, resp.user, resp.secret, email);
        const auto ok = co_await std::move(awaited3);
        // By now the code dialog has stored the login itself, so this just closes the login dialog
        // below it. A cancelled code step gives no value and leaves the login dialog open for
        // another try.
        if (ok && *ok && closeWith)
            closeWith(false);
        co_return;
    }
    if (setPasswordError)
        setPasswordError(QStringLiteral("Failed, bad response from server"));
}

// One provider entry: the "Continue with" button, the status line and "Cancel" while its
// sign-in runs; the sign-in is followed by a one-second poll of the core.
class ProviderEntry : public QWidget {
public:
    // The parts are built once and later only shown, hidden or relabelled by refresh. The entry
    // listens to the shared state, so it also reacts when another entry or the password form
    // starts or ends a sign-in.
    ProviderEntry(WindowContext &window, ConfigOP op, LoginState *state, std::function<void(QJsonObject)> onAuthBody, QWidget *parent)
        : QWidget(parent), _window(window), _op(std::move(op)), _state(state), _onAuthBody(std::move(onAuthBody))
    {
        setObjectName(QStringLiteral("provider:") + _op.name);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(0, 4, 0, 4);
        _button = new QPushButton(translate(window, QStringLiteral("Continue with")) + u' ' + providerDisplayName(_op.name), this);
        _button->setObjectName(QStringLiteral("providerButton"));
        _button->setFixedSize(ProviderColumn::kWidth, 36);
        // The icon sits in a 30 wide slot at the start; the text begins after it.
        auto *icon = new QLabel(_button);
        icon->setObjectName(QStringLiteral("providerIcon"));
        icon->setGeometry(5, 8, 20, 20);
        // The picture is rendered in device pixels and then marked with the ratio, so it stays
        // sharp: at a ratio of 2 it has 40 by 40 pixels and still covers 20 by 20 on screen.
        const qreal dpr = _button->devicePixelRatioF();
        const QSize pixels = QSize(20, 20) * dpr;
        // An icon delivered with the option is SVG text and is used as it is; without one, the
        // bundled asset for the provider's name is taken.
        QPixmap picture = QPixmap::fromImage(_op.icon ? readSvgDocument(_op.icon->toUtf8(), pixels) : readSvg(providerIconAsset(_op.name), pixels));
        picture.setDevicePixelRatio(dpr);
        icon->setPixmap(picture);
        // The label lies on top of the button and would otherwise swallow clicks made on the icon.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(_button, &QPushButton::clicked, this, [this] { start(); });
        v->addWidget(_button, 0, Qt::AlignHCenter);
        // The state text (size 12), then the failure text in red (size 14).
        _statusLine = new QWidget(this);
        auto *sl = new QHBoxLayout(_statusLine);
        sl->setContentsMargins(0, 0, 0, 0);
        sl->setSpacing(0);
        _status = loginLabel(QString(), _statusLine);
        _status->setObjectName(QStringLiteral("providerStatus"));
        _status->setWordWrap(true);
        _status->setFont(MyTheme::font(12));
        sl->addWidget(_status);
        _failure = loginLabel(QString(), _statusLine);
        _failure->setObjectName(QStringLiteral("providerFailure"));
        _failure->setWordWrap(true);
        _failure->setFont(MyTheme::font(14));
        _failure->setStyleSheet(QStringLiteral("color: red;"));
        sl->addWidget(_failure, 1);
        v->addWidget(_statusLine);
        _cancel = new QPushButton(translate(window, QStringLiteral("Cancel")), this);
        _cancel->setObjectName(QStringLiteral("providerCancel"));
        _cancel->setFlat(true);
        _cancel->setMaximumHeight(20);
        connect(_cancel, &QPushButton::clicked, this, [this] { cancel(); });
        v->addWidget(_cancel, 0, Qt::AlignHCenter);
        _timer.setInterval(1000);
        // Each tick starts a separate coroutine, so the timer does not wait for the previous
        // answer. updateState copes with repeated answers by comparing them with what is already
        // shown.
        connect(&_timer, &QTimer::timeout, this, [this] { runDetached(updateState(), QStringLiteral("external sign-in poll")); });
        connect(state, &LoginState::changed, this, [this] { refresh(); });
        // The state has not emitted anything yet, so this first call hides the status line and the
        // cancel button.
        refresh();
    }

    // Derives the whole look of the entry from currentOp and the stored texts, so it can be called
    // at any time and as often as needed. It has to run after either of them changes.
    void refresh()
    {
        const QString op = _state->currentOp;
        const bool mine = op == _op.name;
        // When another sign-in starts, an old failure here is dropped. An empty operation does not
        // clear it, which is why a failure stays readable after updateState has ended its own
        // sign-in.
        if (!op.isEmpty() && !mine)
            _failed.clear();
        // The button stays enabled while its own sign-in runs, so pressing it again starts that
        // sign-in afresh.
        const bool enabled = op.isEmpty() || mine;
        _button->setEnabled(enabled);
        _button->setStyleSheet(enabled ? QStringLiteral("QPushButton { background: %1; border: none; border-radius: 4px; padding-left: 30px; }")
                                             .arg(MyTheme::css(buttonColor()))
                                       : QStringLiteral("QPushButton { border: none; border-radius: 4px; padding-left: 30px; }"));
        const bool showStatus = mine || !_failed.isEmpty();
        _statusLine->setVisible(showStatus);
        // The status row has no spacing of its own, so two spaces keep the state text apart from
        // the failure text that follows it.
        _status->setText(_failed.isEmpty() ? _stateMsg : _stateMsg + QStringLiteral("  "));
        _status->setVisible(!_status->text().isEmpty());
        _failure->setText(_failed);
        _failure->setVisible(!_failed.isEmpty());
        _cancel->setVisible(mine);
    }

private:
public:
    // Each provider has its own tint, taken from its name.
    QColor buttonColor() const { return str2color(_op.name, 127); }

private:
    // Changes the stored texts without repainting. Both callers follow it with setCurrentOp, whose
    // signal runs refresh. Clearing _url matters too: with the old address still there, the next
    // attempt would not open its page.
    void reset()
    {
        _stateMsg.clear();
        _failed.clear();
        _url.clear();
    }
    void start()
    {
        reset();
        _state->setCurrentOp(_op.name);
        // The request runs detached and its own result is not used; progress, the address to open
        // and the final answer are picked up by the poll started on the next line.
        runDetached(_window.coreBridge().binding().mainAccountAuth(_op.name, true), QStringLiteral("account auth"));
        _timer.start();
    }
    void cancel()
    {
        // The timer stops first so that no further poll is started for a sign-in that is being
        // given up.
        _timer.stop();
        reset();
        _state->setCurrentOp({});
        runDetached(_window.coreBridge().binding().mainAccountAuthCancel(), QStringLiteral("account auth cancel"));
    }
    Task<void> updateState()
    {
        // Members are used after the wait, and the dialog can close during it, so the wait is tied
        // to this entry through a guarded pointer.
        QPointer<ProviderEntry> self(this);
        const QString text = co_await whileAlive(self, _window.coreBridge().binding().mainAccountAuthResult());
        // An empty answer, text that is not a JSON object, or one lacking either message as a
        // string is skipped without touching the display; the timer keeps running and the next
        // tick asks again.
        if (text.isEmpty())
            co_return;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject())
            co_return;
        const QJsonObject o = doc.object();
        if (!o.value(QLatin1String("state_msg")).isString() || !o.value(QLatin1String("failed_msg")).isString())
            co_return;
        const QString stateMsg = o.value(QLatin1String("state_msg")).toString();
        const QString failed = o.value(QLatin1String("failed_msg")).toString();
        // An answer is acted on only when one of the two messages differs from the stored one.
        // This also covers the address and the login body further down: they are read just for
        // answers that pass this test.
        if (stateMsg == _stateMsg && failed == _failed)
            co_return;
        const QString url = o.value(QLatin1String("url")).toString();
        // The address is remembered before it is opened, so later answers carrying it do not open
        // another browser page. It is remembered as well when the scheme test below refuses it,
        // which keeps the refusal from being logged again for the same attempt.
        if (_url.isEmpty() && !url.isEmpty()) {
            _url = url;
            const QUrl parsed(url);
            const QString scheme = parsed.scheme().toLower();
            // Only a web address is handed to the browser.
            if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty())
                QDesktopServices::openUrl(parsed);
            else
                debugPrint(QStringLiteral("external sign-in: not an http or https address, not opened"));
        }
        if (o.contains(QLatin1String("auth_body"))) {
            // The sign-in is over: polling stops and the shared state is freed before the body is
            // handed on, because the callback closes the dialog this entry belongs to.
            _timer.stop();
            _state->setCurrentOp({});
            _onAuthBody(o.value(QLatin1String("auth_body")).toObject());
            co_return;
        }
        _stateMsg = stateMsg;
        _failed = failed;
        if (!failed.isEmpty()) {
            // The failure text is stored before this call, since the signal it emits repaints the
            // entry. With the operation empty the other buttons become usable again, while this
            // entry keeps showing what went wrong.
            _state->setCurrentOp({});
            _timer.stop();
        }
        refresh();
    }

    WindowContext &_window;
    ConfigOP _op;
    // Not owned: one object shared by the entries and the password form, living as a child of the
    // dialog's content.
    LoginState *_state;
    std::function<void(QJsonObject)> _onAuthBody;
    QPushButton *_button;
    QWidget *_statusLine;
    QLabel *_status;
    QLabel *_failure;
    QPushButton *_cancel;
    QTimer _timer;
    // The first two are what the last accepted answer showed and serve as the comparison for the
    // next one. The address is empty until this attempt has received one.
    QString _stateMsg, _failed, _url;
};

} // namespace

// Returns no value when the window is gone or the dialog ended without a valid result. True means
// a password login was stored or a provider sent its answer; false comes from Cancel and also from
// a login completed through the code step, which has stored the user by then.
Task<std::optional<bool>> loginDialog(WindowContext &window)
{
    QPointer<WindowContext> guard(&window);
    WindowContext *w = &window;
    const auto stored = UserModel::getLocalUserInfo(window);
    // The name of the locally kept user fills the field in advance; without such a user it starts
    // empty.
    const QString storedName = stored ? stored->value(QLatin1String("name")).toString() : QString();
    // After the dialog closed: an external sign-in's answer to act on.
    auto pendingAuth = std::make_shared<std::optional<LoginResponse>>();
    // False once the dialog closed: a password login still waiting for the server then
    // stores nothing when its answer comes.
    auto open = std::make_shared<bool>(true);
    // The builder runs when the dialog manager shows the dialog. It captures the shared objects by
    // value, so callbacks that outlive this scope still see the same flag and the same pending
    // answer.
    OverlayDialogManager::Builder builder = [w, guard, storedName, pendingAuth, open](OverlayDialogManager::SetState,
                                                                                      OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setMinimumWidth(400);
        // A child of the content, so it goes away with the dialog; coroutines therefore hold it
        // through QPointer.
        auto *state = new LoginState(content);
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        DialogTextField::Options uo;
        uo.prefixIcon = fieldIcon(PeerIcon::person);
        auto *user = new DialogTextField(translate(*w, QStringLiteral("Username")), std::nullopt, uo, content);
        user->setObjectName(QStringLiteral("loginUsername"));
        user->lineEdit()->setText(storedName);
        v->addWidget(user);
        PasswordWidget::Options po;
        po.autoFocus = false;
        auto *pass = new PasswordWidget(*w, po, content);
        pass->setObjectName(QStringLiteral("loginPassword"));
        v->addWidget(pass);
        // textEdited reports typing but not setText, so an error disappears once the user starts
        // to correct the field, and filling in a value from code leaves it alone.
        QObject::connect(user->lineEdit(), &QLineEdit::textEdited, user, [user] { user->setErrorText(std::nullopt); });
        QObject::connect(pass->lineEdit(), &QLineEdit::textEdited, pass, [pass] { pass->setErrorText(std::nullopt); });
        QProgressBar *bar = linearProgress(content);
        v->addWidget(bar);
        // An empty holder, filled further down. The button is created before the login action
        // exists, so its click handler looks the action up at the time of the click.
        auto loginAction = std::make_shared<std::function<void()>>();
        auto *loginButton = new QPushButton(translate(*w, QStringLiteral("Login")), content);
        loginButton->setStyleSheet(QStringLiteral("QPushButton { background: #0071FF; color: white; border: none; border-radius: 4px; }"
                                                  "QPushButton:disabled { background: #9E9E9E; }"));
        QObject::connect(loginButton, &QPushButton::clicked, content, [loginAction] {
            if (*loginAction)
                (*loginAction)();
        });
        loginButton->setObjectName(QStringLiteral("loginButton"));
        loginButton->setFixedSize(200, 38);
        v->addWidget(loginButton, 0, Qt::AlignHCenter);
        QObject::connect(state, &LoginState::changed, loginButton, [state, loginButton, bar] {
            // The button is disabled while a provider's sign-in runs and stays enabled during a
            // password login, whose progress is shown by the bar.
            loginButton->setEnabled(state->currentOp.isEmpty() || state->currentOp == QLatin1String("tessavon"));
            bar->setVisible(state->inProgress);
        });

        auto closeWith = [close](bool value) { close(QVariant(value)); };
        QPointer<QWidget> contentGuard(content);
        // Serves the button, the Enter key in the fields and the dialog's submit alike. The user
        // name is tested before the password, so with both fields empty only the first one is
        // marked.
        auto onLogin = [guard, user, pass, state, closeWith, contentGuard, open] {
            if (!guard || !contentGuard)
                return;
            if (user->text().isEmpty()) {
                user->setErrorText(translate(*guard, QStringLiteral("Username missed")));
                return;
            }
            if (pass->text().isEmpty()) {
                pass->setErrorText(translate(*guard, QStringLiteral("Password missed")));
                return;
            }
            // Set before setCurrentOp, because the handler of the signal emitted there reads both
            // values.
            state->inProgress = true;
            state->setCurrentOp(QStringLiteral("tessavon"));
            // The coroutine lambda captures nothing and takes what it needs as parameters.
            // Parameters are copied into the coroutine frame, while captures would live in the
            // lambda object, which is destroyed when this handler returns and the login is still
            // waiting.
            auto run = [](QPointer<WindowContext> g, QString name, QString password, QPointer<LoginState> st, QPointer<PasswordWidget> pw,
                          std::function<void(bool)> closeFn, std::function<bool()> cancelled) -> Task<void> {
                auto setError = [pw](QString text) {
                    if (pw)
                        pw->setErrorText(text);
                };
                try {
                    TessavonImpl &bind = g->coreBridge().binding();
                    LoginRequest req;
                    req.username = name;
                    req.password = password;
                    // The ID and UUID of this computer are part of the request and are fetched
                    // from the core one after the other before the server is asked.
                    req.id = co_await whileAlive(g, bind.mainGetMyId());
                    req.uuid = co_await whileAlive(g, bind.mainGetUuid());
                    req.type = QStringLiteral("account");
                    auto awaited7 = AccountModels::of(*g).user().login(req, cancelled);
                    const LoginResponse resp = co_await std::move(awaited7);
                    // Awaited inside the try block, so a failure while storing or in the code step
                    // is reported at the password field like one of the request itself.
                    auto awaited8 = handleLoginResponse(
                        g, resp, true, closeFn, setError,
                        [st] {
                            if (st) {
                                // The signal is emitted by hand because just inProgress changed;
                                // setCurrentOp would wrongly mark the login as finished while the
                                // code dialog is open.
                                st->inProgress = false;
                                emit st->changed();
                            }
                        },
                        cancelled);
                    co_await std::move(awaited8);
                } catch (const LoginCancelled &) {
                } catch (const RequestException &e) {
                    if (g)
                        setError(translate(*g, e.error));
                } catch (const std::exception &e) {
                    setError(QStringLiteral("Unknown Error: ") + QString::fromUtf8(e.what()));
                }
                // Reached after success, failure and cancellation alike, as the handlers above do
                // not leave the coroutine. If the dialog has closed, the pointer is null and there
                // is nothing to reset.
                if (st) {
                    st->inProgress = false;
                    st->setCurrentOp({});
                }
            };
            runDetached(run(guard, user->text(), pass->text(), QPointer<LoginState>(state), QPointer<PasswordWidget>(pass), closeWith,
                            [open] { return !*open; }),
                        QStringLiteral("login"));
        };
        *loginAction = onLogin;
        // Enter in either field logs in, as the dialog's own Enter does.
        QObject::connect(user->lineEdit(), &QLineEdit::returnPressed, content, onLogin);
        QObject::connect(pass->lineEdit(), &QLineEdit::returnPressed, content, onLogin);

        // The external sign-in part, filled once the options arrive.
        auto *third = new QWidget(content);
        third->setObjectName(QStringLiteral("thirdAuth"));
        auto *tv = new QVBoxLayout(third);
        tv->setContentsMargins(0, 8, 0, 0);
        auto *orLabel = loginLabel(translate(*w, QStringLiteral("or")), third);
        QFont f = orLabel->font();
        f.setPixelSize(16);
        orLabel->setFont(f);
        orLabel->setAlignment(Qt::AlignCenter);
        tv->addWidget(orLabel);
        auto *scroll = new ProviderColumn(third);
        scroll->setObjectName(QStringLiteral("providerColumn"));
        auto *list = new QWidget(scroll);
        list->setObjectName(QStringLiteral("providers"));
        auto *lv = new QVBoxLayout(list);
        lv->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(list);
        tv->addWidget(scroll, 0, Qt::AlignHCenter);
        // Stays hidden when no provider is offered or the query brings nothing, so the dialog
        // shows the password form without an empty section.
        third->hide();
        v->addWidget(third);
        // The answer is stored in pendingAuth and handled after the dialog has closed. If it asks
        // for a second factor, the code dialog then opens with no login dialog below it. When
        // parsing fails, the log gets the number of keys and not the body, which can carry an
        // access token.
        auto onAuthBody = [guard, pendingAuth, closeWith](QJsonObject body) {
            if (!guard)
                return;
            try {
                *pendingAuth = UserModel::readLoginResponse(body);
            } catch (const std::exception &) {
                debugPrint(QStringLiteral("Failed to parse oidc login body: \"<%1 keys>\"").arg(body.size()));
            }
            closeWith(true);
        };
        // Free of captures for the same reason as the login coroutine: the query outlasts the
        // callback that starts it, so the values are passed as parameters.
        auto fill = [](QPointer<WindowContext> g, QPointer<QWidget> thirdPart, QPointer<QWidget> listWidget, QPointer<LoginState> st,
                       std::function<void(QJsonObject)> authBody) -> Task<void> {
            if (!g)
                co_return;
            // Stopped once the dialog is gone.
            auto awaited9 = UserModel::queryOidcLoginOptions(*g, [thirdPart] { return thirdPart.isNull(); });
            const QList<QJsonObject> options = co_await whileAlive(g, std::move(awaited9));
            // The dialog may have closed during the query. The section, the list and the state are
            // each tested before entries are built on them.
            if (!thirdPart || !listWidget || !st || options.isEmpty())
                co_return;
            // The cast relies on the list having been given a QVBoxLayout when it was created
            // above; another layout type there would make it invalid.
            auto *layout = static_cast<QVBoxLayout *>(listWidget->layout());
            for (int i = 0; i < options.size(); ++i) {
                const QJsonObject &o = options.at(i);
                ConfigOP op{o.value(QLatin1String("name")).toString(),
                            o.value(QLatin1String("icon")).isString() ? std::optional(o.value(QLatin1String("icon")).toString()) : std::nullopt};
                layout->addWidget(new ProviderEntry(*g, op, st, authBody, listWidget));
                // No divider follows the last entry, so three providers get two of them.
                if (i + 1 < options.size()) {
                    // Between two entries, indented 5 at both ends of the column.
                    auto *line = new QFrame(listWidget);
                    line->setObjectName(QStringLiteral("providerDivider"));
                    line->setFrameShape(QFrame::HLine);
                    line->setFixedWidth(ProviderColumn::kWidth - 10);
                    layout->addWidget(line, 0, Qt::AlignHCenter);
                }
            }
            thirdPart->show();
            // The dialog grows to show the providers that arrived after it opened.
            for (QWidget *p = thirdPart; p; p = p->parentWidget())
                p->updateGeometry();
        };
        // Starts once control is back in the event loop, after the builder has returned. The
        // content is the context object, so nothing is started if it is destroyed before then.
        QTimer::singleShot(0, content, [guard, third, list, state, onAuthBody, fill] {
            runDetached(fill(guard, third, list, state, onAuthBody), QStringLiteral("login options"));
        });

        CustomAlertDialog::Options o;
        // Used by the close button and the dialog's cancel. The flag is cleared before closing so
        // that a login still waiting sees the cancellation at its next test.
        auto cancel = [state, close, open] {
            state->inProgress = false;
            *open = false;
            close(QVariant(false));
        };
        o.title = dialogTitle(translate(*w, QStringLiteral("Login")), cancel);
        o.onSubmit = onLogin;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("loginDialog"));
        user->lineEdit()->setFocus();
        // The focus is requested again shortly after, when the dialog is on screen, since the
        // first request is made before it has been shown. The line edit is also the context
        // object, so the callback is dropped if the field is gone.
        QTimer::singleShot(100, user->lineEdit(), [e = user->lineEdit()] { e->setFocus(); });
        return dialog;
    };
    // A code step that is not completed leaves nothing behind: the user is stored with the
    // token once the code is checked (UserModel::storeLogin).
    auto awaited10 = window.dialogManager().show(builder);
    // Waits until the dialog has closed. The flag is then cleared once more, which covers closings
    // that did not go through the cancel function.
    const OverlayDialogManager::Result result = co_await std::move(awaited10);
    *open = false;
    if (!guard)
        co_return std::nullopt;
    // A false value is still a valid QVariant, so a cancelled dialog passes this test and goes on
    // to the model update below. Just a result without a value returns here.
    if (!result || !result->isValid())
        co_return std::nullopt;
    const bool value = result->toBool();
    // The core keeps the token of an external sign-in; it is stored here once more with the
    // user, as a password login's is: after a log-out still clearing, whose last steps would
    // undo a login applied before they ran.
    if (*pendingAuth) {
        // The three functions are empty because the dialog is already gone: there is nothing to
        // close, no field for an error and no progress to hide. With no cancelled test, only the
        // loss of the window stops the storing or the code step.
        auto pending1 = handleLoginResponse(guard, **pendingAuth, true, {}, {}, {});
        co_await pending1;
    }
    // The window is tested again, since the code step may have kept the previous call waiting for
    // a long time.
    if (!guard)
        co_return value;
    auto awaited11 = AccountModels::of(*guard).user().updateOtherModels();
    co_await std::move(awaited11);
    co_return value;
}

// Asks for the six-character code of the second login step and returns true once the login is
// stored, or no value when the user cancels. The user and secret come from the first answer; the
// secret is sent back with the code.
Task<std::optional<bool>> verificationCodeDialog(WindowContext &window, std::optional<UserPayload> user, std::optional<QString> secret,
                                                 bool isEmailVerification)
{
    QPointer<WindowContext> guard(&window);
    WindowContext *w = &window;
    // False once the dialog closed: a verification still waiting for the server then stores
    // nothing when its answer comes.
    auto open = std::make_shared<bool>(true);
    OverlayDialogManager::Builder builder = [w, guard, user, secret, isEmailVerification,
                                             open](OverlayDialogManager::SetState, OverlayDialogManager::Close shut, QWidget *) -> QWidget * {
        // Wraps the manager's close so that the flag is cleared first on each way out used here. A
        // verification still running then finds the dialog closed before it touches the stored
        // login.
        auto close = [shut, open](OverlayDialogManager::Result result) {
            *open = false;
            shut(std::move(result));
        };
        auto *content = new QWidget;
        content->setMaximumWidth(300);
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        // The address is shown for orientation and cannot be edited. It is left out for an
        // authenticator code and when the first answer named no address.
        if (isEmailVerification && user && !user->email.isEmpty()) {
            DialogTextField::Options eo;
            eo.prefixIcon = fieldIcon(PeerIcon::mail);
            auto *email = new DialogTextField(QStringLiteral("Email"), std::nullopt, eo, content);
            email->setObjectName(QStringLiteral("codeEmail"));
            email->lineEdit()->setText(user->email);
            email->lineEdit()->setReadOnly(true);
            v->addWidget(email);
            v->addSpacing(8);
        }
        auto *error = loginLabel(QString(), content);
        error->setObjectName(QStringLiteral("codeError"));
        error->setStyleSheet(QStringLiteral("color: red;"));
        error->setWordWrap(true);
        error->hide();
        QProgressBar *bar = linearProgress(content);
        // True while a verification runs. The button, Enter and the field's ready callback can all
        // start one, and this keeps a second request with the same code from being sent alongside
        // the first.
        auto running = std::make_shared<bool>(false);
        // These two hide which kind of field is in use, so the verify action and the timer below
        // need no case of their own.
        std::function<QString()> codeText;
        std::function<bool()> complete;
        // The field needs its ready callback at construction, before the verify action can be
        // written, so both meet in this holder.
        auto onVerifyHolder = std::make_shared<std::function<void()>>();
        auto clearError = [error] { error->hide(); };
        auto ready = [onVerifyHolder] {
            if (*onVerifyHolder)
                (*onVerifyHolder)();
        };
        if (isEmailVerification) {
            auto *field = new DialogEmailCodeField(*w, std::nullopt, clearError, ready, content);
            field->setObjectName(QStringLiteral("codeField"));
            codeText = [field] { return field->text(); };
            // An e-mail code is complete at six characters of any kind, whereas an authenticator
            // code must be six digits from 0 to 9: "12a456" would be accepted here but not there.
            complete = [field] { return field->text().size() == 6; };
            v->addWidget(field);
        } else {
            Dialog2FaField::Options fo;
            fo.onChanged = clearError;
            fo.readyCallback = ready;
            auto *field = new Dialog2FaField(*w, fo, content);
            field->setObjectName(QStringLiteral("codeField"));
            codeText = [field] { return field->text(); };
            complete = [field] {
                const QString t = field->text();
                return t.size() == 6 && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            };
            v->addWidget(field);
        }
        v->addWidget(error);
        v->addWidget(bar);
        QPushButton *verify = nullptr;
        *onVerifyHolder = [guard, user, secret, isEmailVerification, codeText, complete, error, bar, running, close, open] {
            // An incomplete code is ignored without a message, because Enter can arrive while the
            // button is still disabled.
            if (!guard || !complete() || *running)
                return;
            *running = true;
            bar->show();
            // As in the login dialog, the coroutine receives its state as parameters and not as
            // captures, and reaches the label and the bar through guarded pointers.
            auto run = [](QPointer<WindowContext> g, std::optional<UserPayload> u, std::optional<QString> sec, bool emailCode, QString code,
                          QPointer<QLabel> err, QPointer<QProgressBar> b, std::shared_ptr<bool> flag, OverlayDialogManager::Close c,
                          std::shared_ptr<bool> stillOpen) -> Task<void> {
                auto show = [err](const QString &text) {
                    if (err) {
                        err->setText(text);
                        err->show();
                    }
                };
                try {
                    TessavonImpl &bind = g->coreBridge().binding();
                    LoginRequest req;
                    if (u)
                        req.username = u->name;
                    req.id = co_await whileAlive(g, bind.mainGetMyId());
                    req.uuid = co_await whileAlive(g, bind.mainGetUuid());
                    // Both kinds of code use this request type. The code is always placed in
                    // verificationCode; an authenticator code is put in tfaCode as well.
                    req.type = QStringLiteral("email_code");
                    req.verificationCode = code;
                    if (!emailCode)
                        req.tfaCode = code;
                    req.secret = sec;
                    auto awaited14 = AccountModels::of(*g).user().login(req, [stillOpen] { return !*stillOpen; });
                    const LoginResponse resp = co_await whileAlive(g, std::move(awaited14));
                    // Tested before the answer is looked at: once the user has cancelled, a token
                    // that arrives late is dropped.
                    if (!*stillOpen)
                        co_return;
                    if (resp.type == QLatin1String("access_token")) {
                        if (resp.access_token) {
                            // The user is stored with the token, now that the code is checked:
                            // the second answer's user, else the one the first answer named.
                            auto storing = AccountModels::of(*g).user().storeLogin(*resp.access_token, resp.user ? resp.user : u,
                                                                                   [stillOpen] { return !*stillOpen; });
                            const bool stored = co_await whileAlive(g, std::move(storing));
                            if (!stored)
                                co_return;
                            *flag = false;
                            // The value true is what handleLoginResponse waits for before it
                            // closes the login dialog below.
                            c(QVariant(true));
                            co_return;
                        }
                    } else {
                        show(QStringLiteral("Failed, bad response from server"));
                    }
                } catch (const LoginCancelled &) {
                    // The dialog has closed, so the flag and the bar need no resetting. The other
                    // two handlers carry on to the reset, which lets the user try again.
                    co_return;
                } catch (const RequestException &e) {
                    if (g)
                        show(translate(*g, e.error));
                } catch (const std::exception &e) {
                    show(QStringLiteral("Unknown Error: ") + QString::fromUtf8(e.what()));
                }
                *flag = false;
                if (b)
                    b->hide();
            };
            runDetached(
                run(guard, user, secret, isEmailVerification, codeText(), QPointer<QLabel>(error), QPointer<QProgressBar>(bar), running, close, open),
                QStringLiteral("verify code"));
        };
        // The buttons go through the holder, so they run the same action as Enter and the ready
        // callback, with the same tests.
        verify = dialogButton(*w, QStringLiteral("Verify"), [onVerifyHolder] { (*onVerifyHolder)(); });
        verify->setObjectName(QStringLiteral("verifyButton"));
        CustomAlertDialog::Options o;
        o.title = dialogTitle(translate(*w, QStringLiteral("Verification code")));
        auto *cancelButton = dialogButton(
            *w, QStringLiteral("Cancel"), [close] { close(std::nullopt); }, DialogButtonOptions::outlined());
        cancelButton->setObjectName(QStringLiteral("codeCancel"));
        o.actions = {cancelButton, verify};
        o.onSubmit = [onVerifyHolder] { (*onVerifyHolder)(); };
        o.onCancel = [close] { close(std::nullopt); };
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("verificationCodeDialog"));
        // "Verify" works only while the code is complete.
        auto *timer = new QTimer(dialog);
        timer->setInterval(50);
        // The state is polled 20 times a second, so the button follows the field however its text
        // was changed. The timer is a child of the dialog and stops with it.
        QObject::connect(timer, &QTimer::timeout, verify, [verify, complete] { verify->setEnabled(complete()); });
        timer->start();
        // Disabled from the start, as the first tick comes 50 milliseconds later.
        verify->setEnabled(false);
        return dialog;
    };
    auto awaited16 = window.dialogManager().show(builder);
    const OverlayDialogManager::Result result = co_await std::move(awaited16);
    *open = false;
    // Cancelling closes without a value, which the caller treats as a code step that was not
    // completed.
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toBool();
}

// Returns at once; the dialog and the log-out that may follow run detached, so the caller learns
// nothing about the choice.
void logOutConfirmDialog(WindowContext &window)
{
    QPointer<WindowContext> guard(&window);
    WindowContext *w = &window;
    OverlayDialogManager::Builder builder = [w, guard](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *content = loginLabel(translate(*w, QStringLiteral("logout_tip")), nullptr);
        content->setWordWrap(true);
        // The dialog is closed before the log-out starts, so it does not stay open while the
        // log-out runs. The window is tested in between because closing hands control to other
        // code.
        auto ok = [guard, close] {
            close(std::nullopt);
            if (guard)
                runDetached(AccountModels::of(*guard).user().logOut(), QStringLiteral("logout"));
        };
        CustomAlertDialog::Options o;
        auto cancel = [close] { close(std::nullopt); };
        const auto [cancelButton, okButton] = cancelOkButtons(*w, cancel, ok);
        okButton->setObjectName(QStringLiteral("logoutOk"));
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("logoutDialog"));
        return dialog;
    };
    runDetached(window.dialogManager().show(builder), QStringLiteral("logout dialog"));
}

#include "login.moc"
