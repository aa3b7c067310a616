/*
 * Provides two settings dialogs, one for the ID, relay and API servers with their key, and one for
 * the proxy. The current values are read from the core first, then a builder given to the dialog
 * manager creates the widgets and a state object. OK starts a detached coroutine that reads the
 * fields through that state, stores the values and closes the dialog on success. The coroutine
 * shares ownership of the state, which can therefore outlive the dialog, so widget pointers in it
 * may turn null during a wait.
 */
#include "widgets/dialogs/server_settings_dialog.h"

#include "foundation/observable.h"
#include "foundation/option_helpers.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/setting_widgets.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "models/account/account_models.h"
#include "foundation/core_bridge.h"
#include "models/account/user_model.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// The label starts hidden and takes no room until an error is shown. Plain text keeps markup in a
// message from being interpreted.
QLabel *errorLabel(QWidget *parent, const QString &name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #E53935; font-size: 12px;"));
    l->hide();
    return l;
}

// The state of an open server dialog.
struct ServerDialogState {
    // In the order ID server, relay server, API server, key; saveServerConfig and the builder rely
    // on the same indexes.
    std::array<QPointer<QLineEdit>, 4> fields;
    // Owned here, not by the dialog: a save that is still running when the dialog closes
    // writes its error texts into these.
    std::array<std::unique_ptr<ObservableString>, 3> ownedErrors;
    // Plain pointers into ownedErrors, in the form that ServerConfigForm and the import and export
    // widgets take. They are valid only as long as this state lives.
    std::array<ObservableString *, 3> errors{};
    QPointer<QProgressBar> progress;
};

// The arguments are taken by value so that the coroutine's frame keeps its own copies: the button
// handler that started it may be gone before the save ends.
Task<void> saveServerConfig(QPointer<WindowContext> window, std::shared_ptr<ServerDialogState> state, OverlayDialogManager::Close close)
{
    if (!window)
        co_return;
    if (state->progress)
        state->progress->show();
    // A field that no longer exists reads as an empty text.
    auto text = [&](int i) { return state->fields[size_t(i)] ? state->fields[size_t(i)]->text().trimmed() : QString(); };
    const ServerConfig config(text(0), text(1), text(2), text(3));
    ServerConfigForm form;
    form.errMsgs = state->errors;
    // Stays false when the save throws, so an exception and a refused configuration both end in
    // the "Failed" toast with the dialog left open for another try.
    bool ok = false;
    try {
        auto saved = setServerConfig(*window, form, config, serverConfigAccount(*window));
        ok = co_await whileAlive(window, std::move(saved));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to store the server settings: ") + QString::fromUtf8(e.what()));
    }
    // Checked again because the dialog may have been closed, and the bar deleted with it, during
    // the wait.
    if (state->progress)
        state->progress->hide();
    if (ok) {
        close(std::nullopt);
        showToast(*window, translate(*window, QStringLiteral("Successful")));
    } else {
        showToast(*window, translate(*window, QStringLiteral("Failed")));
    }
}

} // namespace

// Both callbacks hold a guarded pointer, since they may be called after the window has gone:
// isLoggedIn then answers false and logOut does nothing. The logout runs detached, so its caller
// does not wait for it to finish.
ServerConfigAccount serverConfigAccount(WindowContext &window)
{
    // A new API server ends the login at the old one.
    QPointer<WindowContext> w = &window;
    ServerConfigAccount account;
    account.isLoggedIn = [w] { return w && AccountModels::of(*w).user().isLogin(); };
    account.logOut = [w](const QString &apiServer) {
        if (w)
            runDetached(AccountModels::of(*w).user().logOut(apiServer));
    };
    return account;
}

Task<void> showServerSettings(OverlayDialogManager &manager)
{
    // The manager may be destroyed while the core answers; the reference must not be used after
    // the wait without checking this pointer.
    QPointer<OverlayDialogManager> guard = &manager;
    QMap<QString, QString> options;
    try {
        const QString text = co_await manager.context().coreBridge().binding().mainGetOptions();
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        // Valid JSON is not enough: "[1]" parses without an error but is an array, so it is
        // rejected with the second message.
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            throw std::runtime_error(err.error != QJsonParseError::NoError ? err.errorString().toStdString() : "not a JSON object");
        const QJsonObject o = doc.object();
        // A value that is not a JSON string becomes an empty text here, because toString() does
        // not convert numbers or booleans.
        for (auto it = o.begin(); it != o.end(); ++it)
            options.insert(it.key(), it.value().toString());
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Invalid server config: ") + QString::fromUtf8(e.what()));
        // A failed read still opens the dialog, filled from an empty set of options.
        options.clear();
    }
    if (!guard)
        co_return;
    co_await showServerSettingsWithValue(ServerConfig::fromOptions(options), *guard);
}

Task<void> showServerSettingsWithValue(ServerConfig config, OverlayDialogManager &manager)
{
    QPointer<WindowContext> window = &manager.context();
    // The configuration is captured by value because the builder may run after this function's own
    // copy is gone.
    auto builder = [window, config](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto state = std::make_shared<ServerDialogState>();
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("serverSettingsContent"));
        content->setFixedWidth(500);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        const QStringList labels{translate(ctx, QStringLiteral("ID Server")), translate(ctx, QStringLiteral("Relay Server")),
                                 translate(ctx, QStringLiteral("API Server")), QStringLiteral("Key")};
        const QStringList names{QStringLiteral("idServerField"), QStringLiteral("relayServerField"), QStringLiteral("apiServerField"),
                                QStringLiteral("keyField")};
        const QStringList values{config.idServer, config.relayServer, config.apiServer, config.key};
        // One row for each of the four values. The first three have an error text below the field;
        // the key (i = 3) has none, which is why the error arrays hold three entries and the field
        // array four.
        for (int i = 0; i < 4; ++i) {
            auto *row = new QHBoxLayout;
            auto *label = new QLabel(labels.at(i), content);
            label->setTextFormat(Qt::PlainText);
            label->setFixedWidth(120);
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);
            row->addWidget(label);
            row->addSpacing(8);
            auto *fieldColumn = new QVBoxLayout;
            auto *field = new QLineEdit(values.at(i), content);
            field->setObjectName(names.at(i));
            fieldColumn->addWidget(field);
            state->fields[size_t(i)] = field;
            if (i < 3) {
                auto *error = errorLabel(content, names.at(i) + QStringLiteral("Error"));
                state->ownedErrors[size_t(i)] = std::make_unique<ObservableString>();
                auto *text = state->ownedErrors[size_t(i)].get();
                state->errors[size_t(i)] = text;
                // The label is the connection's context object, so the connection ends with it. A
                // save that is still running can then change the text after the dialog has closed
                // without touching a deleted label. An empty text hides the label again.
                QObject::connect(text, &ObservableString::changed, error, [error](const QString &t) {
                    error->setText(t);
                    error->setVisible(!t.isEmpty());
                });
                fieldColumn->addWidget(error);
            }
            row->addLayout(fieldColumn, 1);
            column->addLayout(row);
        }
        state->progress = linearProgress(content);
        column->addWidget(state->progress);
        // Focus is set on the next turn of the event loop, after the builder has returned its
        // dialog. With the field as context, the call is dropped if the field is deleted first.
        QTimer::singleShot(0, state->fields[0], [f = state->fields[0]] {
            if (f)
                f->setFocus();
        });

        auto *titleRow = new QWidget;
        auto *titleLayout = new QHBoxLayout(titleRow);
        titleLayout->setContentsMargins(0, 0, 0, 0);
        auto *title = new QLabel(translate(ctx, QStringLiteral("ID/Relay Server")), titleRow);
        title->setObjectName(QStringLiteral("dialogTitle"));
        title->setTextFormat(Qt::PlainText);
        QFont titleFont = title->font();
        titleFont.setPixelSize(19);
        titleFont.setWeight(QFont::Medium);
        title->setFont(titleFont);
        titleLayout->addWidget(title, 1);
        // The import and export widgets work on the same line edits and error texts as the save,
        // so imported values need no separate path into it.
        std::array<QLineEdit *, 4> controllers{state->fields[0], state->fields[1], state->fields[2], state->fields[3]};
        for (QWidget *w : serverConfigImportExportWidgets(ctx, controllers, state->errors, titleRow))
            titleLayout->addWidget(w);

        // Capturing the state here also keeps it, and the error texts it owns, alive for as long
        // as the button's handler exists.
        auto save = [window, state, close] { runDetached(saveServerConfig(window, state, close)); };
        auto cancel = [close] { close(std::nullopt); };
        CustomAlertDialog::Options options;
        options.title = titleRow;
        // Enter and Escape do nothing here: only the buttons save or cancel.
        const auto [cancelButton, okButton] = cancelOkButtons(ctx, cancel, save);
        options.actions = {cancelButton, okButton};
        auto *dialog = new CustomAlertDialog(content, options);
        followContentSize(content);
        dialog->setObjectName(QStringLiteral("serverSettingsDialog"));
        return dialog;
    };
    runDetached(manager.show(builder), QStringLiteral("the server settings"));
    co_return;
}

// ---- proxy ----

QString proxyAddressToTest(const QString &address)
{
    const int at = address.indexOf(QLatin1String("://"));
    if (at < 0)
        return address;
    const QString rest = address.mid(at + 3);
    const int next = rest.indexOf(QLatin1String("://"));
    return next < 0 ? rest : rest.left(next);
}

namespace {

QPixmap helpMark(QColor color)
{
    // Half transparent, so that the mark stands back behind the label's text in the same colour.
    color.setAlphaF(0.5f);
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.5));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    QFont f;
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
    p.end();
    // Set after painting, so the coordinates above are plain pixels; the 32-pixel image then shows
    // at 16 x 16 logical units.
    pm.setDevicePixelRatio(2.0);
    return pm;
}

// Here the flag means crossed out, so true is the icon for a hidden password. The colour is taken
// by value because its alpha is changed for the drawing.
QIcon eyeIcon(QColor color, bool crossed)
{
    color.setAlphaF(0.6f);
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath eye;
    eye.moveTo(4, 20);
    eye.quadTo(20, 4, 36, 20);
    eye.quadTo(20, 36, 4, 20);
    p.drawPath(eye);
    p.drawEllipse(QPointF(20, 20), 5, 5);
    if (crossed)
        p.drawLine(QPointF(8, 33), QPointF(32, 7));
    p.end();
    return QIcon(pm);
}

// Shared by the builder's handlers and submitProxy. The widgets belong to the dialog, so these
// pointers turn null when it is deleted.
struct ProxyDialogState {
    QPointer<QLineEdit> address;
    QPointer<QLineEdit> username;
    QPointer<QLineEdit> password;
    QPointer<QLabel> error;
    QPointer<QProgressBar> progress;
    // True while a submit is running; it makes a second OK or Enter return at once instead of
    // testing and storing twice.
    bool inProgress = false;
};

Task<void> submitProxy(QPointer<WindowContext> window, std::shared_ptr<ProxyDialogState> state, OverlayDialogManager::Close close)
{
    if (!window || state->inProgress || !state->address)
        co_return;
    // Must be set before the first co_await, since a second submit can only come in while this one
    // is suspended.
    state->inProgress = true;
    state->error->hide();
    state->progress->show();
    // The three texts are copied before any wait, so edits made or a dialog closed during the test
    // do not change what is stored. Spaces around the password are dropped too.
    const QString proxy = state->address->text().trimmed();
    const QString username = state->username->text().trimmed();
    const QString password = state->password->text().trimmed();
    try {
        // An empty address has nothing to test and goes straight to being stored.
        if (!proxy.isEmpty()) {
            const QString answer = co_await whileAlive(window, window->coreBridge().binding().mainTestIfValidServer(proxyAddressToTest(proxy), false));
            // An empty answer means the test passed; any other answer is a text to translate and
            // show below the address.
            const QString message = answer.isEmpty() ? QString() : translate(*window, answer);
            if (!message.isEmpty()) {
                // Each early way out has to reset the flag, or the dialog would ignore every later
                // OK.
                state->inProgress = false;
                if (state->error) {
                    state->error->setText(message);
                    state->error->show();
                }
                if (state->progress)
                    state->progress->hide();
                co_return;
            }
        }
        // Reached only with an empty address or one that passed the test. The address is stored
        // whole, with its scheme; only the test gets the shortened form.
        co_await window->coreBridge().binding().mainSetSocks(proxy, username, password);
    } catch (const std::exception &e) {
        // The reason only: the password is not part of it.
        debugPrint(QStringLiteral("Failed to store the proxy: ") + QString::fromUtf8(e.what()));
        // The dialog stays open with its fields untouched, so the user can try again.
        state->inProgress = false;
        if (state->progress)
            state->progress->hide();
        co_return;
    }
    state->inProgress = false;
    close(std::nullopt);
}

} // namespace

Task<void> changeSocks5Proxy(WindowContext &windowRef)
{
    QPointer<WindowContext> window = &windowRef;
    QStringList socks = co_await whileAlive(window, windowRef.coreBridge().binding().mainGetSocks());
    // The list must hold address, username and password in that order. Any other length is
    // replaced by three blanks, which keeps the at(0) to at(2) calls in the builder within range.
    if (socks.size() != 3)
        socks = {QString(), QString(), QString()};
    const bool fixed = isOptionFixed(*window, QStringLiteral("proxy-url"));
    // Used as the password's length limit when the core cannot give its own; the exception is
    // swallowed on purpose, as the dialog works with either value.
    int maxLength = 128;
    try {
        maxLength = int(window->coreBridge().binding().mainMaxEncryptLen());
    } catch (const std::exception &) {
    }
    auto builder = [window, socks, fixed, maxLength](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto state = std::make_shared<ProxyDialogState>();
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("proxyContent"));
        content->setMinimumWidth(500);
        auto *grid = new QGridLayout(content);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setVerticalSpacing(8);
        grid->setColumnStretch(1, 1);
        // Puts a right-aligned label in column 0 of the given row and returns it, so that the
        // server label can be moved afterwards.
        auto label = [&](const QString &text, int row) {
            auto *l = new QLabel(text, content);
            l->setTextFormat(Qt::PlainText);
            l->setMinimumWidth(140);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(l, row, 0, Qt::AlignTop);
            return l;
        };
        auto *serverLabel = label(translate(ctx, QStringLiteral("Server")), 0);
        // A small help mark beside the label explains the default protocol and port.
        auto *help = new QLabel(content);
        help->setObjectName(QStringLiteral("proxyHelp"));
        help->setPixmap(helpMark(content->palette().color(QPalette::WindowText)));
        help->setToolTip(translate(ctx, QStringLiteral("default_proxy_tip")));
        // With -1, Qt works out the display time from the length of the tip.
        help->setToolTipDuration(-1);
        auto *labelRow = new QHBoxLayout;
        labelRow->addStretch(1);
        labelRow->addWidget(serverLabel);
        labelRow->addWidget(help);
        grid->removeWidget(serverLabel);
        // Takes over cell (0, 0), where the helper had placed the server label directly. The
        // leading stretch pushes the label and its mark to the right, in line with the labels
        // below.
        grid->addLayout(labelRow, 0, 0, Qt::AlignTop);
        auto *addressColumn = new QVBoxLayout;
        state->address = new QLineEdit(socks.at(0), content);
        state->address->setObjectName(QStringLiteral("proxyAddressField"));
        addressColumn->addWidget(state->address);
        state->error = errorLabel(content, QStringLiteral("proxyAddressError"));
        addressColumn->addWidget(state->error);
        grid->addLayout(addressColumn, 0, 1);
        label(translate(ctx, QStringLiteral("Username")) + u':', 1);
        state->username = new QLineEdit(socks.at(1), content);
        state->username->setObjectName(QStringLiteral("proxyUsernameField"));
        grid->addWidget(state->username, 1, 1);
        label(translate(ctx, QStringLiteral("Password")) + u':', 2);
        state->password = new QLineEdit(socks.at(2), content);
        state->password->setObjectName(QStringLiteral("proxyPasswordField"));
        state->password->setEchoMode(QLineEdit::Password);
        state->password->setMaxLength(maxLength);
        const QColor eyeColor = content->palette().color(QPalette::WindowText);
        auto *eye = state->password->addAction(eyeIcon(eyeColor, true), QLineEdit::TrailingPosition);
        eye->setObjectName(QStringLiteral("proxyPasswordEye"));
        QPointer<QLineEdit> pw = state->password;
        QObject::connect(eye, &QAction::triggered, content, [pw, eye, eyeColor] {
            if (!pw)
                return;
            // The new state is the opposite of the current echo mode, so a password shown now
            // gives hide = true. The line edit itself is the only record of the state.
            const bool hide = pw->echoMode() != QLineEdit::Password;
            pw->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal);
            // A crossed-out eye while hidden, an open eye while shown.
            eye->setIcon(eyeIcon(eyeColor, hide));
        });
        grid->addWidget(state->password, 2, 1);
        state->progress = linearProgress(content);
        grid->addWidget(state->progress, 3, 0, 1, 2);
        // A fixed proxy can be read but not edited.
        for (QLineEdit *f : {state->address.data(), state->username.data(), state->password.data()})
            f->setEnabled(!fixed);
        QTimer::singleShot(0, state->address, [a = state->address] {
            if (a)
                a->setFocus();
        });
        auto submit = [window, state, close, fixed] {
            // The check is repeated here, so the handler stores nothing for a fixed proxy however
            // it is called.
            if (!fixed)
                runDetached(submitProxy(window, state, close));
        };
        auto cancel = [close] { close(std::nullopt); };
        CustomAlertDialog::Options options;
        auto *title = new QLabel(translate(ctx, QStringLiteral("Socks5/Http(s) Proxy")));
        title->setObjectName(QStringLiteral("dialogTitle"));
        options.title = title;
        options.onCancel = cancel;
        // Without this handler the dialog has no submit action for a fixed proxy, while cancelling
        // still works.
        if (!fixed)
            options.onSubmit = submit;
        // The helper makes both buttons together, so the OK button exists even when the proxy is
        // fixed and has to be disposed of below.
        const auto [cancelButton, okButton] = cancelOkButtons(ctx, cancel, submit);
        options.actions << cancelButton;
        if (fixed)
            delete okButton; // the settings are fixed by the build: nothing to confirm
        else
            options.actions << okButton;
        auto *dialog = new CustomAlertDialog(content, options);
        followContentSize(content);
        dialog->setObjectName(QStringLiteral("proxyDialog"));
        return dialog;
    };
    // Run detached, so this coroutine ends without waiting for the dialog to be closed.
    runDetached(window->dialogManager().show(builder), QStringLiteral("the proxy dialog"));
}
