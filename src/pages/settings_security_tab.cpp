// The Security tab: access mode and permissions, how connections are accepted, two-factor
// authentication with its bot and trusted devices, the ID, and the other safeguards.
#include "pages/settings_tabs.h"

#include "foundation/color_helpers.h"
#include "foundation/my_theme.h"
#include "foundation/option_helpers.h"
#include "foundation/translate.h"
#include "widgets/controls/combo_box.h"
#include "widgets/controls/common_controls.h"
#include "widgets/account/identity_dialogs.h"
#include "widgets/dialogs/set_password_dialog.h"
#include "widgets/dialogs/setting_widgets.h"
#include "models/session/toolbar_menus.h"
#include "widgets/account/two_factor_dialogs.h"
#include "foundation/window_context.h"
#include "pages/desktop_setting_page.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/cm/server_model.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The preset behind the stored "access-mode" option. permissions() maps "full" and "view" to their
// own values and any other text to custom.
enum class AccessMode { custom, full, view };

// A text field for a port or a timeout: a whole number 0 to 65535 without leading zeros;
// any edit that would leave something else empties the field.
class NumberField : public QLineEdit {
public:
    explicit NumberField(QWidget *parent) : QLineEdit(parent)
    {
        setFixedWidth(95);
        // textEdited fires only for typing, not for setText(), so the stored value that
        // numberRow() loads is not filtered. For the same reason clear() does not re-enter this
        // handler, but it does emit textChanged, which the Apply button in numberRow() listens to.
        connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
            // The pattern caps the text at five digits, so toInt() cannot overflow. The range test
            // catches the rest: "080" fails the pattern, while "65536" passes it and is rejected
            // by the comparison.
            static const QRegularExpression re(QStringLiteral("^(0|[1-9][0-9]{0,4})$"));
            if (!text.isEmpty() && (!re.match(text).hasMatch() || text.toInt() > 65535))
                clear();
        });
    }
};

// A check box row that reports the requested state without changing itself.
class ActionCheckRow : public QWidget {
public:
    // value is a snapshot that the row never updates. To show a new state the owner has to build a
    // new row, which the tab does by rebuilding after the change has gone through.
    ActionCheckRow(const QString &label, bool value, bool enabled, std::function<void(bool)> onChanged, QWidget *parent = nullptr)
        : QWidget(parent), _onChanged(std::move(onChanged)), _enabled(enabled), _value(value)
    {
        _layout = new QHBoxLayout(this);
        _layout->setContentsMargins(0, 0, 0, 0);
        _box = new QCheckBox(this);
        _box->setChecked(value);
        _box->setEnabled(enabled);
        // Qt has already toggled the box when clicked arrives, so the tick is put back before the
        // request is reported. setChecked() does not emit clicked, so this cannot loop. Without
        // the reset, a cancelled dialog would leave the box showing a state that was never
        // applied.
        connect(_box, &QCheckBox::clicked, this, [this] {
            _box->setChecked(_value);
            report();
        });
        _layout->addWidget(_box);
        _label = new QLabel(label, this);
        // Plain text keeps markup characters in a translation from being rendered as rich text.
        _label->setTextFormat(Qt::PlainText);
        if (const auto c = disabledTextColor(enabled))
            _label->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::css(*c)));
        _layout->addWidget(_label, 1);
    }
    QHBoxLayout *rowLayout() const { return _layout; }
    QCheckBox *box() const { return _box; }
    void setRowEnabled(bool on) { _enabled = on; }

protected:
    // A plain QWidget ignores mouse presses and would then not become the receiver of the release.
    // Accepting the press here is what lets mouseReleaseEvent() see the click.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Dragging off the row before letting go cancels the click, as with a normal button.
        if (rect().contains(e->position().toPoint()))
            report();
    }

private:
    // Both the box and the rest of the row end up here. The request is the opposite of the value
    // the row was built with, not of what the box shows: a row built with false asks for true, and
    // a second click before a rebuild asks for true again.
    void report()
    {
        if (_enabled && _onChanged)
            _onChanged(!_value);
    }
    QHBoxLayout *_layout;
    QCheckBox *_box;
    QLabel *_label;
    std::function<void(bool)> _onChanged;
    bool _enabled;
    bool _value;
};

// Builds the cards from the current options and the server model. The widgets hold values read at
// build time, so most handlers write a change and then schedule a rebuild instead of patching rows
// in place. Callbacks hold QPointers, because a dialog or coroutine can finish after the tab or
// window is gone.
class SafetyTab : public SettingsTab {
public:
    SafetyTab(WindowContext &window, QWidget *parent) : SettingsTab(window, QStringLiteral("settingsSafetyTab"), parent)
    {
        // The tab starts locked only when mainIsInstalled() reports true; otherwise its controls
        // are usable at once.
        _locked = window.coreBridge().binding().mainIsInstalled();
        // The window's server model polls the password options and the service state; the
        // Password card and the Change ID button follow it.
        Session *session = windowSession(window);
        // There may be no session. _server is then null, the Password card falls back to default
        // values and Change ID stays disabled.
        _server = session ? session->serverModel() : nullptr;
        if (_server) {
            // A widget is not yet visible inside its own constructor, so the initial state passed
            // here is false.
            _server->watchWhileShown(this, isVisible());
            connect(_server, &ServerModel::changed, this, [this] { scheduleRebuild(); });
        }
    }
    bool locked() const { return _locked; }

protected:
    void build(QVBoxLayout *column) override
    {
        // The unlock callback may run after the tab has been destroyed, so it goes through a
        // guarded pointer instead of capturing this.
        QPointer<SafetyTab> self(this);
        column->addWidget(settingsLockCard(_window, _locked, QStringLiteral("Unlock Security Settings"), [self] {
            if (self) {
                // The flag must change before the rebuild: rows read it through E() while they are
                // being built, and existing rows do not notice the change.
                self->_locked = false;
                self->scheduleRebuild();
            }
        }));
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("safetyContent"));
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(0);
        inner->addWidget(permissions());
        inner->addWidget(password());
        inner->addWidget(twoFactor());
        inner->addWidget(changeId());
        inner->addWidget(more());
        // The flag is a child of content, so it lives as long as the cards it applies to. Nothing
        // here sets it later; unlocking makes a new one through the rebuild.
        auto *lockedFlag = new ObservableBool(_locked, content);
        column->addWidget(preventMouseKeyBuilder(lockedFlag, content));
    }

private:
    // True while the tab is unlocked. Rows combine it with their own conditions at build time, so
    // a result is only as fresh as the last rebuild.
    bool E() const { return !_locked; }

    // Returns a callback that can be handed to dialogs and coroutines that outlive the tab. Once
    // the tab is gone, calling it does nothing.
    std::function<void()> rebuilder()
    {
        QPointer<SafetyTab> self(this);
        return [self] {
            if (self)
                self->scheduleRebuild();
        };
    }

    QWidget *permissions()
    {
        TessavonImpl &impl = _window.coreBridge().binding();
        const QString stored = impl.mainGetOptionSync(QStringLiteral("access-mode"));
        // Any stored text other than "full" or "view", including an empty one, is treated as
        // custom.
        const AccessMode mode = stored == QLatin1String("full")   ? AccessMode::full
                                : stored == QLatin1String("view") ? AccessMode::view
                                                                  : AccessMode::custom;
        const QString initial = mode == AccessMode::full ? QStringLiteral("full") : mode == AccessMode::view ? QStringLiteral("view") : QString();
        QPointer<WindowContext> window = _windowGuard;
        auto rebuild = rebuilder();
        auto *combo = new ComboBox(
            {defaultOptionAccessMode(_window), QStringLiteral("full"), QStringLiteral("view")},
            {translate(_window, QStringLiteral("Custom")), translate(_window, QStringLiteral("Full Access")),
             translate(_window, QStringLiteral("Screen Share"))},
            initial,
            [window, rebuild](const QString &key) {
                // The coroutine lambda captures nothing and takes its data as parameters.
                // Parameters are copied into the coroutine frame, while captures would live in the
                // temporary lambda object, which is destroyed at the end of this statement,
                // possibly before the coroutine resumes.
                runDetached([](QPointer<WindowContext> w, QString k, std::function<void()> done) -> Task<void> {
                    if (!w)
                        co_return;
                    co_await w->coreBridge().binding().mainSetOption(QStringLiteral("access-mode"), k);
                    // The rebuild comes after the awaited write, so that permissions() reads the
                    // new mode and not the old one.
                    done();
                }(window, key, rebuild));
            },
            E() && !isOptionFixed(_window, QStringLiteral("access-mode")));
        combo->setObjectName(QStringLiteral("accessModeCombo"));
        QList<QWidget *> rows{combo};
        const QList<QPair<QString, QString>> boxes{
            {QStringLiteral("Enable keyboard/mouse"), QStringLiteral("enable-keyboard")},
            {QStringLiteral("Enable clipboard"), QStringLiteral("enable-clipboard")},
            {QStringLiteral("Enable file transfer"), QStringLiteral("enable-file-transfer")},
            {QStringLiteral("Enable audio"), QStringLiteral("enable-audio")},
            {QStringLiteral("Enable TCP tunneling"), QStringLiteral("enable-tunnel")},
            {QStringLiteral("Enable remote restart"), QStringLiteral("enable-remote-restart")},
            {QStringLiteral("Enable recording session"), QStringLiteral("enable-record-session")},
            {QStringLiteral("Enable blocking user input"), QStringLiteral("enable-block-input")},
            {QStringLiteral("Enable remote configuration modification"), QStringLiteral("allow-remote-config-modification")}};
        for (const auto &[label, key] : boxes) {
            OptionCheckBox::Options o;
            o.enabled = E();
            // The two presets override what the boxes show, whatever the individual options hold:
            // with "view" stored, all nine boxes get false, and with "full" all nine get true. In
            // custom mode fakeValue is left unset.
            if (mode == AccessMode::full)
                o.fakeValue = true;
            else if (mode == AccessMode::view)
                o.fakeValue = false;
            rows << new OptionCheckBox(_window, label, key, o);
        }
        return settingsCard(_window, QStringLiteral("Permissions"), rows);
    }

    // Which rows appear depends on the approve mode, and which are enabled depends on the
    // verification method. Both come from the server model, whose changed signal rebuilds the
    // card.
    QWidget *password()
    {
        const QString approve = _server ? _server->approveMode : QString();
        // The order must match the translated labels passed to the combo box below. The third key,
        // the default option, is the one shown as accepting both ways.
        const QStringList approveKeys{QStringLiteral("password"), QStringLiteral("click"), defaultOptionApproveMode(_window)};
        // An unknown mode, or the empty one used when there is no server model, selects the
        // default entry.
        const QString initial = approveKeys.contains(approve) ? approve : defaultOptionApproveMode(_window);
        QPointer<ServerModel> server = _server;
        auto *combo = new ComboBox(
            approveKeys,
            {translate(_window, QStringLiteral("Accept sessions via password")), translate(_window, QStringLiteral("Accept sessions via click")),
             translate(_window, QStringLiteral("Accept sessions via both"))},
            initial,
            [server](const QString &key) {
                if (server)
                    runDetached(server->setApproveMode(key));
            },
            E() && !isOptionFixed(_window, QStringLiteral("approve-mode")));
        combo->setObjectName(QStringLiteral("approveModeCombo"));
        QList<QWidget *> rows{combo};
        // When sessions are accepted by click alone, no password is involved, so the method,
        // length and hide rows are left out.
        if (approve != QLatin1String("click")) {
            const QString method = _server ? _server->verificationMethod() : QStringLiteral("use-both-passwords");
            QPointer<WindowContext> window = _windowGuard;
            // Stays empty while the tab is locked, which leaves the method radios with nothing to
            // call.
            std::function<void(const QVariant &)> onMethod;
            if (E())
                onMethod = [window, server](const QVariant &v) {
                    const QString m = v.toString();
                    // Captures by value because it may run much later, after the password dialog,
                    // when this handler has long returned.
                    auto apply = [server, m] {
                        if (server)
                            runDetached(server->setVerificationMethod(m));
                    };
                    if (!window)
                        return;
                    // Switching to the permanent password alone needs a password to exist. If none
                    // is set, the switch is not made here but handed to the password dialog as its
                    // callback. The other two methods apply at once.
                    if (m == QLatin1String("use-permanent-password")) {
                        runDetached([](QPointer<WindowContext> w, std::function<void()> then) -> Task<void> {
                            if (!w)
                                co_return;
                            // The lines after this wait dereference w without another null check,
                            // so they depend on whileAlive() not resuming them once the window is
                            // gone.
                            const QString permanent = co_await whileAlive(w, w->coreBridge().binding().mainGetPermanentPassword());
                            if (permanent.isEmpty())
                                co_await setPasswordDialog(*w, then);
                            else
                                then();
                        }(window, apply));
                    } else {
                        apply();
                    }
                };
            std::function<void(const QVariant &)> onLength;
            // The length matters whenever a one-time password can be used, so it is editable for
            // "use-temporary-password" and "use-both-passwords" and disabled for
            // "use-permanent-password".
            const bool lengthEnabled = E() && method != QLatin1String("use-permanent-password");
            if (lengthEnabled)
                onLength = [server](const QVariant &v) {
                    if (server)
                        runDetached(server->setTemporaryPasswordLength(v.toString()));
                };
            auto *lengths = new QWidget;
            auto *lengthRow = new QHBoxLayout(lengths);
            lengthRow->setContentsMargins(0, 0, 0, 0);
            // The lengths are kept as strings throughout, since the radio value and the model
            // setter both work with text. Without a server model, "6" is shown as selected.
            for (const QString &n : {QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10")})
                lengthRow->addWidget(settingsRadio(_window, n, _server ? _server->temporaryPasswordLength() : QStringLiteral("6"), n, onLength, false));
            rows << settingsRadio(_window, QStringLiteral("use-temporary-password"), method, QStringLiteral("Use one-time password"), onMethod);
            rows << subLabeledWidget(_window, QStringLiteral("One-time password length"), lengths, lengthEnabled);
            rows << settingsRadio(_window, QStringLiteral("use-permanent-password"), method, QStringLiteral("Use permanent password"), onMethod);
            // The mirror of the length row: this button is disabled only when the one-time
            // password is the sole method, or while the tab is locked.
            rows << subButton(_window, E() && method != QLatin1String("use-temporary-password"));
            // Hiding the window is offered only when sessions are accepted by password alone and
            // that password is the permanent one. With "use-both-passwords", for example, h is
            // false, so the row is greyed and its tooltip explains the condition.
            const bool h = approve == QLatin1String("password") && method == QLatin1String("use-permanent-password");
            // Unlike other rows, this callback requests no rebuild itself. The tick follows
            // _server->hideCm at the next rebuild, such as the one triggered by
            // ServerModel::changed.
            auto *hide = new ActionCheckRow(translate(_window, QStringLiteral("Hide connection management window")), _server && _server->hideCm,
                                            E() && h, [window](bool v) {
                                                if (window)
                                                    runDetached(window->coreBridge().binding().mainSetOption(
                                                        QStringLiteral("allow-hide-cm"), bool2option(*window, QStringLiteral("allow-hide-cm"), v)));
                                            });
            hide->setObjectName(QStringLiteral("hideCmRow"));
            hide->rowLayout()->setContentsMargins(42, 0, 0, 0);
            hide->setToolTip(h ? QString() : translate(_window, QStringLiteral("hide_cm_tip")));
            rows << hide;
            rows << settingsRadio(_window, QStringLiteral("use-both-passwords"), method, QStringLiteral("Use both passwords"), onMethod);
        }
        return settingsCard(_window, QStringLiteral("Password"), rows);
    }

    QWidget *twoFactor()
    {
        TessavonImpl &impl = _window.coreBridge().binding();
        const bool has2fa = impl.mainHasValid2FaSync();
        QPointer<WindowContext> window = _windowGuard;
        auto rebuild = rebuilder();
        // Turning on goes straight to change2fa(), while turning off asks for confirmation first.
        // Both end in the same call, which is not told the direction; the rebuild callback lets
        // the card show the outcome.
        auto *row2fa = new ActionCheckRow(translate(_window, QStringLiteral("enable-2fa-title")), has2fa, E(), [window, rebuild](bool on) {
            if (!window)
                return;
            if (on) {
                runDetached(change2fa(*window, rebuild));
            } else {
                commonConfirmDialog(window->dialogManager(), translate(*window, QStringLiteral("cancel-2fa-confirm-tip")), [window, rebuild] {
                    // The window is checked again because the user may confirm long after the
                    // outer check was made.
                    if (window)
                        runDetached(change2fa(*window, rebuild));
                });
            }
        });
        row2fa->setObjectName(QStringLiteral("twoFactorRow"));
        QList<QWidget *> rows{row2fa};
        // The bot and trusted device rows depend on two-factor authentication, so they exist only
        // while it is set up. The rebuild after change2fa() adds or removes them.
        if (has2fa) {
            auto *bot =
                new ActionCheckRow(translate(_window, QStringLiteral("Telegram bot")), impl.mainHasValidBotSync(), E(), [window, rebuild](bool on) {
                    if (!window)
                        return;
                    if (on) {
                        runDetached(changeBot(*window, rebuild));
                    } else {
                        commonConfirmDialog(window->dialogManager(), translate(*window, QStringLiteral("cancel-bot-confirm-tip")), [window, rebuild] {
                            if (window)
                                runDetached(changeBot(*window, rebuild));
                        });
                    }
                });
            bot->setObjectName(QStringLiteral("botRow"));
            bot->rowLayout()->setContentsMargins(40, 0, 0, 0);
            bot->setToolTip(translate(_window, QStringLiteral("enable-bot-tip")));
            rows << bot;
            auto *trusted = new QWidget;
            auto *trustedRow = new QHBoxLayout(trusted);
            trustedRow->setContentsMargins(30, 0, 0, 0);
            OptionCheckBox::Options o;
            o.enabled = E();
            // The Manage button below is created only when this option is on, so toggling it has
            // to rebuild the card.
            o.update = [rebuild](bool) { rebuild(); };
            auto *box = new OptionCheckBox(_window, QStringLiteral("Enable trusted devices"), QStringLiteral("enable-trusted-devices"), o);
            box->setToolTip(translate(_window, QStringLiteral("enable-trusted-devices-tip")));
            trustedRow->addWidget(box, 1);
            if (mainGetBoolOptionSync(_window, QStringLiteral("enable-trusted-devices"))) {
                auto *manage = new QPushButton(translate(_window, QStringLiteral("Manage trusted devices")), trusted);
                manage->setObjectName(QStringLiteral("manageTrustedDevices"));
                styleRaisedButton(manage);
                manage->setEnabled(E());
                connect(manage, &QPushButton::clicked, this, [window] {
                    if (window)
                        runDetached(manageTrustedDeviceDialog(*window));
                });
                trustedRow->addWidget(manage);
            }
            rows << trusted;
        }
        return settingsCard(_window, QStringLiteral("2FA"), rows);
    }

    QWidget *changeId()
    {
        QPointer<WindowContext> window = _windowGuard;
        // The button needs an unlocked tab, a server model and a connectStatus above zero; a
        // status of 0 or below leaves it disabled. Status changes reach it through the rebuild on
        // ServerModel::changed.
        return settingsCard(_window, QStringLiteral("ID"),
                            {settingsButton(
                                _window, QStringLiteral("Change ID"),
                                [window] {
                                    if (window)
                                        changeIdDialog(*window);
                                },
                                {}, E() && _server && _server->connectStatus > 0)});
    }

    // Builds a number field with an Apply button, used for the direct access port and the
    // disconnect timeout. Typing alone stores nothing; the option is written only on Apply. The
    // row is disabled if its switch is off, the tab is locked or the option is fixed.
    QWidget *numberRow(const QString &label, const QString &key, const QString &hint, bool switchOn)
    {
        TessavonImpl &impl = _window.coreBridge().binding();
        const bool fixed = isOptionFixed(_window, key);
        const bool enabled = switchOn && E() && !fixed;
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto *field = new NumberField(box);
        field->setObjectName(QStringLiteral("numberField:") + key);
        field->setPlaceholderText(hint);
        // The text is set before textChanged is connected below; otherwise loading the stored
        // value would already enable Apply.
        field->setText(impl.mainGetOptionSync(key));
        field->setEnabled(enabled);
        row->addWidget(field);
        auto *apply = new QPushButton(translate(_window, QStringLiteral("Apply")), box);
        apply->setObjectName(QStringLiteral("applyButton:") + key);
        apply->setEnabled(false);
        // Any change of text enables Apply, including the clearing done by NumberField. An emptied
        // field can therefore be applied, which stores an empty value while the field shows the
        // hint, such as 21118.
        connect(field, &QLineEdit::textChanged, apply, [apply, enabled] { apply->setEnabled(enabled); });
        QPointer<WindowContext> window = _windowGuard;
        // field and apply share the parent box, so the field still exists whenever a click
        // arrives. Apply turns itself off first, so it takes another edit before it can write
        // again.
        connect(apply, &QPushButton::clicked, this, [window, field, apply, key] {
            apply->setEnabled(false);
            if (window)
                runDetached(window->coreBridge().binding().mainSetOption(key, field->text()));
        });
        row->addWidget(apply);
        return subLabeledWidget(_window, label, box, enabled);
    }

    QWidget *more()
    {
        TessavonImpl &impl = _window.coreBridge().binding();
        const bool installed = impl.mainIsInstalled();
        QPointer<WindowContext> window = _windowGuard;
        auto rebuild = rebuilder();
        QList<QWidget *> rows;
        // RDP sharing here, and the connection window and PIN rows further down, are added only
        // when mainIsInstalled() is true.
        if (installed) {
            const bool share = impl.mainIsShareRdp();
            // The handler ignores its argument and sends !share. The two agree, because the row
            // was built with share and reports the opposite of that value.
            auto *rdp =
                new ActionCheckRow(translate(_window, QStringLiteral("Enable RDP session sharing")), share, E(), [window, rebuild, share](bool) {
                    runDetached([](QPointer<WindowContext> w, bool v, std::function<void()> done) -> Task<void> {
                        if (!w)
                            co_return;
                        co_await w->coreBridge().binding().mainSetShareRdp(v);
                        done();
                    }(window, !share, rebuild));
                });
            rdp->setObjectName(QStringLiteral("shareRdpRow"));
            rows << rdp;
        }
        OptionCheckBox::Options lan;
        // The label speaks of denying while the option enables, so the tick has to be inverted:
        // with discovery enabled the box is unticked.
        lan.reverse = true;
        lan.enabled = E();
        rows << new OptionCheckBox(_window, QStringLiteral("Deny LAN discovery"), QStringLiteral("enable-lan-discovery"), lan);
        OptionCheckBox::Options direct;
        direct.enabled = E();
        // The port row exists only while direct access is on, so a toggle must rebuild the card to
        // show or drop it.
        direct.update = [rebuild](bool) { rebuild(); };
        rows << new OptionCheckBox(_window, QStringLiteral("Enable direct IP access"), QStringLiteral("direct-server"), direct);
        const bool directOn = mainGetBoolOptionSync(_window, QStringLiteral("direct-server"));
        if (directOn)
            rows << numberRow(QStringLiteral("Port"), QStringLiteral("direct-access-port"), QStringLiteral("21118"), directOn);
        rows << whitelistRow();
        OptionCheckBox::Options autoDisconnect;
        autoDisconnect.enabled = E();
        // Same dependency as for direct access: the timeout row comes and goes with this option.
        autoDisconnect.update = [rebuild](bool) { rebuild(); };
        rows << new OptionCheckBox(_window, QStringLiteral("auto_disconnect_option_tip"), QStringLiteral("allow-auto-disconnect"), autoDisconnect);
        const bool autoOn = mainGetBoolOptionSync(_window, QStringLiteral("allow-auto-disconnect"));
        if (autoOn)
            rows << numberRow(QStringLiteral("Timeout in minutes"), QStringLiteral("auto-disconnect-timeout"), QStringLiteral("10"), autoOn);
        if (installed) {
            OptionCheckBox::Options o;
            o.enabled = E();
            rows << new OptionCheckBox(_window, QStringLiteral("allow-only-conn-window-open-tip"), QStringLiteral("allow-only-conn-window-open"), o);
            rows << unlockPinRow();
        }
        return settingsCard(_window, QStringLiteral("Security"), rows);
    }

    // The tick shows whether the whitelist has entries. Clicking opens the same dialog whether or
    // not it is ticked, so the requested state is ignored and the rebuild callback refreshes the
    // tick and the warning.
    QWidget *whitelistRow()
    {
        const bool fixed = isOptionFixed(_window, QStringLiteral("whitelist"));
        const bool on = whitelistNotEmpty(_window);
        QPointer<WindowContext> window = _windowGuard;
        auto rebuild = rebuilder();
        const bool enabled = E();
        auto *row = new ActionCheckRow(translate(_window, QStringLiteral("Use IP Whitelisting")), on, enabled, [window, rebuild](bool) {
            if (window)
                runDetached(changeWhiteList(*window, rebuild));
        });
        // A fixed option greys only the box. The row itself still follows the lock alone, so a
        // click on its label opens the dialog even then.
        row->box()->setEnabled(enabled && !fixed);
        row->setObjectName(QStringLiteral("whitelistRow"));
        row->setToolTip(translate(_window, QStringLiteral("whitelist_tip")));
        if (on) {
            auto *warning = new QLabel(QStringLiteral("⚠"), row);
            warning->setObjectName(QStringLiteral("whitelistWarning"));
            warning->setStyleSheet(QStringLiteral("color: #FFCC00;"));
            warning->setCursor(Qt::PointingHandCursor);
            // Index 1 puts the warning sign between the check box at 0 and the label, which moves
            // to 2.
            row->rowLayout()->insertWidget(1, warning);
        }
        return row;
    }

    QWidget *unlockPinRow()
    {
        // Read at build time only to decide the tick: a non-empty PIN means the feature is on.
        const QString pin = _window.coreBridge().binding().mainGetUnlockPin();
        QPointer<WindowContext> window = _windowGuard;
        auto rebuild = rebuilder();
        auto *row = new ActionCheckRow(translate(_window, QStringLiteral("Unlock with PIN")), !pin.isEmpty(), E(), [window, rebuild](bool) {
            if (!window)
                return;
            // The PIN is read again at the click instead of being captured at build time, so the
            // dialog gets the current one even if it changed since the row was built.
            changeUnlockPinDialog(*window, window->coreBridge().binding().mainGetUnlockPin(), rebuild);
        });
        row->setObjectName(QStringLiteral("unlockPinRow"));
        return row;
    }

    bool _locked = false;
    // Not owned by the tab. The pointer turns null if the model is destroyed, so both the build
    // code and the callbacks test it before use.
    QPointer<ServerModel> _server;
};

} // namespace

// The class is local to this source file, so this function is how other code obtains the tab. The
// parent owns the result; with a null parent the caller has to delete it.
SettingsTab *createSafetyTab(WindowContext &window, QWidget *parent)
{
    return new SafetyTab(window, parent);
}
