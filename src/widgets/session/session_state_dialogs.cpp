/*
 * Shows the boxes for waiting on the remote user, for raising rights on the remote side and for
 * picking a Windows session. The elevation boxes form a chain: the block box or the error box
 * leads to the request form, and submitting that leads to the box that waits for the remote
 * confirmation. Tags built from the session id let the block box find out that a later step is
 * already on screen and stay away. Every box is shown detached, and its callbacks check their
 * guarded pointers before using the window or the manager.
 */
#include "widgets/session/session_state_dialogs.h"

#include "widgets/dialogs/msg_box.h"
#include "foundation/my_theme.h"
#include "foundation/observable.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/controls/msgbox_content.h"
#include "widgets/dialogs/password_widget.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The id keeps the tags of different sessions apart. Its 36 characters plus "-wait-uac" make a tag
// of 45. The suffixes "-wait-uac" and "-request-elevation" are looked up by showOnBlockDialog, so
// they must be spelled alike in both places.
QString tagOf(const QUuid &sid, const QString &suffix)
{
    return sid.toString(QUuid::WithoutBraces) + suffix;
}

// Plain text, so characters that look like markup in a translation are shown as they are.
QLabel *plainLabel(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}
} // namespace

// Replaces whatever the manager shows with a box that offers only Cancel. It sets no submit
// action, as there is nothing to confirm while the remote user decides.
void showWaitAcceptDialog(WindowContext &context, const QString &type, const QString &title, const QString &text, OverlayDialogManager &dm)
{
    dm.dismissAll();
    QPointer<WindowContext> window(&context);
    runDetached(dm.show([window, type, title, text](OverlayDialogManager::SetState, OverlayDialogManager::Close, QWidget *) -> QWidget * {
        // Giving up the wait ends the connection; the callback does not close the box separately.
        auto cancel = [window] {
            if (window)
                closeConnection(*window);
        };
        CustomAlertDialog::Options o;
        o.actions = {dialogButton(*window, QStringLiteral("Cancel"), cancel, DialogButtonOptions::outlined())};
        o.onCancel = cancel;
        auto *d = new CustomAlertDialog(msgboxContent(*window, type, title, text), o);
        d->setObjectName(QStringLiteral("waitAcceptDialog"));
        return d;
    }));
}

// Tells the user that the remote side is blocked and offers to wait or to request elevation. It
// does not dismiss other dialogs, unlike the two later steps of the chain.
void showOnBlockDialog(WindowContext &context, QUuid sid, const QString &type, const QString &title, const QString &text, OverlayDialogManager &dm)
{
    // A user who is filling in the request form or already waiting for its outcome is past this
    // step; another block box would only get in the way.
    if (dm.existing(tagOf(sid, QStringLiteral("-wait-uac"))) || dm.existing(tagOf(sid, QStringLiteral("-request-elevation"))))
        return;
    QPointer<WindowContext> window(&context);
    QPointer<OverlayDialogManager> manager(&dm);
    // A type containing "uac", such as "wait-uac", puts the tip on the next line; other types
    // leave a blank line between. The match is case-sensitive, so "UAC" would get the blank line.
    const QString body = translate(context, text) + (type.contains(QLatin1String("uac")) ? QStringLiteral("\n") : QStringLiteral("\n\n")) +
                         translate(context, QStringLiteral("request_elevation_tip"));
    runDetached(dm.show(
        [window, manager, sid, type, title, body](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            // Waiting only closes the box: the connection stays and nothing is sent to the core.
            auto wait = [close] { close(std::nullopt); };
            // Closes this box first, then opens the form. The guards cover a window or manager
            // that went away while the box was open.
            auto request = [window, manager, sid, close] {
                close(std::nullopt);
                if (window && manager)
                    showRequestElevationDialog(*window, sid, *manager);
            };
            CustomAlertDialog::Options o;
            o.actions = {dialogButton(*window, QStringLiteral("Wait"), wait, DialogButtonOptions::outlined()),
                         dialogButton(*window, QStringLiteral("Request Elevation"), request)};
            o.onSubmit = request;
            o.onCancel = wait;
            // The body is already translated; msgboxContent translates texts it is given,
            // which leaves a translated text as it is.
            auto *d = new CustomAlertDialog(msgboxContent(*window, type, title, body), o);
            d->setObjectName(QStringLiteral("onBlockDialog"));
            return d;
        },
        OverlayDialogManager::ShowOptions{tagOf(sid, QLatin1Char('-') + type), false, false}));
}

// Lets the user choose how to raise rights: the remote user confirms, or administrator credentials
// are sent. It is reached from the block box and from Retry in the error box, and clears the
// manager first.
void showRequestElevationDialog(WindowContext &context, QUuid sid, OverlayDialogManager &dm)
{
    dm.dismissAll();
    QPointer<WindowContext> window(&context);
    QPointer<OverlayDialogManager> manager(&dm);
    runDetached(dm.show(
        [window, manager, sid](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            WindowContext &ctx = *window;
            auto *content = new QWidget;
            auto *col = new QVBoxLayout(content);
            col->setContentsMargins(0, 0, 0, 0);
            auto *ask = new QRadioButton(translate(ctx, QStringLiteral("Ask the remote user for authentication")));
            ask->setObjectName(QStringLiteral("askRemoteUser"));
            // Preselected, which is why the credentials section below starts hidden.
            ask->setChecked(true);
            col->addWidget(ask);
            auto *note = plainLabel(translate(ctx, QStringLiteral("Choose this if the remote account is administrator")));
            QFont nf = note->font();
            nf.setPixelSize(13);
            note->setFont(nf);
            note->setContentsMargins(24, 0, 0, 0);
            col->addWidget(note);
            col->addSpacing(15);
            // Both radio buttons end up with the same parent, so Qt makes them exclude each other.
            // Watching this one alone is enough to follow the choice.
            auto *logon = new QRadioButton(translate(ctx, QStringLiteral("Transmit the username and password of administrator")));
            logon->setObjectName(QStringLiteral("transmitCredentials"));
            col->addWidget(logon);
            col->addSpacing(10);
            auto *section = new QWidget;
            section->setObjectName(QStringLiteral("logonSection"));
            auto *sec = new QVBoxLayout(section);
            sec->setContentsMargins(35, 0, 0, 0);
            auto *info = plainLabel(translate(ctx, QStringLiteral("still_click_uac_tip")));
            info->setObjectName(QStringLiteral("uacInfo"));
            // The colour is chosen once, when the form is built; a theme change while it is open
            // does not reach this label.
            info->setStyleSheet(
                QStringLiteral("QLabel { border: 1px solid grey; border-radius: 8px; padding: 6px; background: %1; }")
                    .arg(MyTheme::currentThemeMode(ctx) == ThemeMode::dark ? QStringLiteral("rgba(87,87,90,135)") : QStringLiteral("#F5F5F5")));
            sec->addWidget(info);
            sec->addSpacing(10);
            DialogTextField::Options uo;
            uo.hintText = translate(ctx, QStringLiteral("eg: admin"));
            auto *user = new DialogTextField(translate(ctx, QStringLiteral("Username")), std::nullopt, uo);
            user->lineEdit()->setObjectName(QStringLiteral("elevationUsername"));
            sec->addWidget(user);
            auto *password = new PasswordWidget(ctx, PasswordWidget::Options{.autoFocus = false});
            password->lineEdit()->setObjectName(QStringLiteral("elevationPassword"));
            sec->addWidget(password);
            section->setVisible(false);
            col->addWidget(section);
            // Runs in both directions, so going back to the first choice hides the section again.
            // Typed credentials stay in the fields but are not sent while that choice is active.
            QObject::connect(logon, &QRadioButton::toggled, section, [section, content](bool on) {
                section->setVisible(on);
                // The dialog's scrolling body keeps its height unless told its content changed.
                QTimer::singleShot(0, content, [content] {
                    // Starts at the content and goes up through every parent. By the time the
                    // timer fires the content sits inside the dialog, so the chain includes the
                    // scrolling body; during construction it would not.
                    for (QWidget *w = content; w; w = w->parentWidget())
                        w->updateGeometry();
                });
            });

            // Sends either the credentials or the plain request, then moves on to the waiting box.
            // A failed check returns before close, so the form stays open with its input.
            auto submit = [window, manager, sid, close, logon, user, password] {
                if (!window)
                    return;
                TessavonImpl &b = window->coreBridge().binding();
                if (logon->isChecked()) {
                    // The user name is checked first, so with both fields empty only its error
                    // appears; the password error follows on the next attempt.
                    if (user->text().isEmpty()) {
                        user->setErrorText(translate(*window, QStringLiteral("Empty Username")));
                        return;
                    }
                    if (password->text().isEmpty()) {
                        password->setErrorText(translate(*window, QStringLiteral("Empty Password")));
                        return;
                    }
                    // As typed: administrator credentials are not trimmed.
                    runDetached(b.sessionElevateWithLogon(sid, user->text(), password->text()));
                } else {
                    runDetached(b.sessionElevateDirect(sid));
                }
                // Closed only after the fields have been read, since they belong to this form.
                close(std::nullopt);
                // "wait-uac" is the message type handed to the box's content. The tag that
                // showOnBlockDialog looks for is built separately and does not depend on it.
                if (manager)
                    showWaitUacDialog(*window, sid, *manager, QStringLiteral("wait-uac"));
            };
            // Cancel drops the request only; the session stays connected.
            auto cancel = [close] { close(std::nullopt); };
            CustomAlertDialog::Options o;
            auto *title = plainLabel(translate(ctx, QStringLiteral("Request Elevation")));
            title->setAlignment(Qt::AlignCenter);
            o.title = title;
            const auto [cancelButton, okButton] = cancelOkButtons(ctx, cancel, submit);
            o.actions = {cancelButton, okButton};
            o.actions[1]->setObjectName(QStringLiteral("okButton"));
            o.onSubmit = submit;
            o.onCancel = cancel;
            auto *d = new CustomAlertDialog(content, o);
            d->setObjectName(QStringLiteral("requestElevationDialog"));
            return d;
        },
        OverlayDialogManager::ShowOptions{tagOf(sid, QStringLiteral("-request-elevation")), false, false}));
}

// Last step of the chain. While this box exists, its tag keeps showOnBlockDialog from opening
// another block box for the session. The type affects only the content, not the tag.
void showWaitUacDialog(WindowContext &context, QUuid sid, OverlayDialogManager &dm, const QString &type)
{
    dm.dismissAll();
    QPointer<WindowContext> window(&context);
    runDetached(dm.show(
        [window, type](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            CustomAlertDialog::Options o;
            // OK just takes the box away. Nothing is sent, as the request went out before the box
            // was shown.
            o.actions = {dialogButton(*window, QStringLiteral("OK"), [close] { close(std::nullopt); })};
            // Submit and cancel are deliberately empty, so neither closes the box through these
            // callbacks; the OK button does.
            o.onSubmit = [] {};
            o.onCancel = [] {};
            auto *d = new CustomAlertDialog(msgboxContent(*window, type, QStringLiteral("Wait"), QStringLiteral("wait_accept_uac_tip")), o);
            d->setObjectName(QStringLiteral("waitUacDialog"));
            return d;
        },
        OverlayDialogManager::ShowOptions{tagOf(sid, QStringLiteral("-wait-uac")), false, false}));
}

// Reports a failed elevation without dismissing other dialogs. The tag includes the type, so
// errors of different types get different tags.
void showElevationError(WindowContext &context, QUuid sid, const QString &type, const QString &title, const QString &text, OverlayDialogManager &dm)
{
    QPointer<WindowContext> window(&context);
    QPointer<OverlayDialogManager> manager(&dm);
    runDetached(dm.show(
        [window, manager, sid, type, title, text](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            auto cancel = [close] { close(std::nullopt); };
            // Goes back to the request form, which starts afresh: the first choice is selected and
            // the fields are empty.
            auto retry = [window, manager, sid, close] {
                close(std::nullopt);
                if (window && manager)
                    showRequestElevationDialog(*window, sid, *manager);
            };
            CustomAlertDialog::Options o;
            o.actions = {dialogButton(*window, QStringLiteral("Cancel"), cancel, DialogButtonOptions::outlined())};
            // Compared with the untranslated text as it arrives, so translating it before this
            // call would bring the Retry button back.
            if (text != QLatin1String("No permission"))
                o.actions << dialogButton(*window, QStringLiteral("Retry"), retry);
            o.onSubmit = retry;
            o.onCancel = cancel;
            auto *d = new CustomAlertDialog(msgboxContent(*window, type, title, text), o);
            d->setObjectName(QStringLiteral("elevationErrorDialog"));
            return d;
        },
        OverlayDialogManager::ShowOptions{tagOf(sid, QLatin1Char('-') + type), false, false}));
}

// Expects a JSON list of objects with the texts "sid" and "name". The list is read before anything
// is dismissed, so unusable input leaves the current dialogs alone.
void showWindowsSessionsDialog(WindowContext &context, const QString &title, const QString &text, OverlayDialogManager &dm, QUuid sid,
                               const QString &windowsSessionsJson)
{
    QStringList ids, names;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(windowsSessionsJson.toUtf8(), &error);
    // Only logged here. The array of such a document is empty, so the loop adds nothing and the
    // function returns at the empty check.
    if (!doc.isArray())
        debugPrint(QStringLiteral("Failed to decode the Windows sessions: %1")
                       .arg(error.error != QJsonParseError::NoError ? error.errorString() : "not a list"));
    for (const QJsonValue &v : doc.array()) {
        // An element that is not an object yields undefined values and is skipped. So is a numeric
        // id: {"sid": 2, "name": "b"} adds nothing, while {"sid": "2", "name": "b"} adds one
        // entry. Both lists grow together, which keeps their indexes paired.
        const QJsonValue s = v.toObject().value(QStringLiteral("sid")), n = v.toObject().value(QStringLiteral("name"));
        if (!s.isString() || !n.isString())
            continue; // every element is expected to hold two texts
        ids << s.toString();
        names << n.toString();
    }
    if (ids.isEmpty())
        return;
    dm.dismissAll();
    QPointer<WindowContext> window(&context);
    runDetached(
        dm.show([window, sid, title, text, ids, names](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            auto *content = new QWidget;
            auto *col = new QVBoxLayout(content);
            col->setContentsMargins(0, 0, 0, 0);
            col->addWidget(msgboxContent(*window, QString(), title, text));
            auto *combo = new QComboBox;
            combo->setObjectName(QStringLiteral("windowsSessions"));
            // The id travels as item data beside the visible name, so two sessions with the same
            // name can still be told apart. The first entry is selected from the start.
            for (int i = 0; i < ids.size(); ++i)
                combo->addItem(names[i], ids[i]);
            // The selected id is read before close, because the combo box belongs to the dialog.
            // If the window is gone, the box closes without sending.
            auto connectButton = dialogButton(*window, QStringLiteral("Connect"), [window, sid, combo, close] {
                if (window)
                    runDetached(window->coreBridge().binding().sessionSendSelectedSessionId(sid, combo->currentData().toString()));
                close(std::nullopt);
            });
            connectButton->setObjectName(QStringLiteral("connectButton"));
            CustomAlertDialog::Options o;
            o.actions = {combo, connectButton};
            // Enter and cancel do nothing through these callbacks; the choice is made with the
            // Connect button.
            o.onSubmit = [] {};
            o.onCancel = [] {};
            auto *d = new CustomAlertDialog(content, o);
            d->setObjectName(QStringLiteral("windowsSessionsDialog"));
            return d;
        }));
}
