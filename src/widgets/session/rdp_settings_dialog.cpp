/*
 * Edits the RDP port, user name and password stored for one peer. The three values are read in
 * turn while the window lives and copied into a builder, which fills the fields from them. The
 * dialog is then started detached, so awaiting rdpSettingsDialog covers the reads but not the time
 * the dialog is open. On submission the values are written one after another, and the success
 * message and the closing follow only after the last write.
 */
#include "widgets/session/rdp_settings_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/password_widget.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

// Matches 0 to 65535 without leading zeros: "0" and "65535" pass, "080" and "65536" do not. The
// static expression is built on first use and then shared.
const QRegularExpression &portPattern()
{
    static const QRegularExpression re(
        QStringLiteral("^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$"));
    return re;
}

// Text that does not match as a whole is refused (the field keeps its previous text).
class PortValidator : public QValidator {
public:
    using QValidator::QValidator;
    // No intermediate state is needed, because every beginning of a valid port is itself valid:
    // "6553" can be typed, and a following "6" is refused. Empty text is accepted so that the
    // field can be cleared.
    State validate(QString &input, int &) const override { return input.isEmpty() || isValidRdpPortText(input) ? Acceptable : Invalid; }
};

} // namespace

bool isValidRdpPortText(const QString &text)
{
    return portPattern().match(text).hasMatch();
}

Task<void> rdpSettingsDialog(WindowContext &window, QString id)
{
    // The window is passed by reference and may be destroyed during an await, which only this
    // guard can show.
    QPointer<WindowContext> guard(&window);
    TessavonImpl &bind = window.coreBridge().binding();
    const int maxLength = int(bind.mainMaxEncryptLen());
    const QString port = co_await whileAlive(guard, bind.mainGetPeerOption(id, QStringLiteral("rdp_port")));
    // The binding is fetched through the guard again for each read, so no reference to it has to
    // outlast an await.
    const QString username = co_await whileAlive(guard, guard->coreBridge().binding().mainGetPeerOption(id, QStringLiteral("rdp_username")));
    const QString password = co_await whileAlive(guard, guard->coreBridge().binding().mainGetPeerOption(id, QStringLiteral("rdp_password")));
    WindowContext *ctx = guard.data();
    OverlayDialogManager::Builder builder = [ctx, id, port, username, password,
                                             maxLength](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setMinimumWidth(500);
        auto *grid = new QGridLayout(content);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(8);
        auto label = [&](const char *key, int row) {
            auto *l = new QLabel(translate(*ctx, QLatin1String(key)) + QStringLiteral(":"), content);
            l->setTextFormat(Qt::PlainText);
            l->setMinimumWidth(140);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(l, row, 0);
        };
        label("Port", 0);
        auto *portField = new QLineEdit(content);
        portField->setObjectName(QStringLiteral("rdpPort"));
        portField->setPlaceholderText(QStringLiteral("3389"));
        portField->setValidator(new PortValidator(portField));
        // A stored value that is no valid port, such as "abc" or "70000", starts as an empty field
        // with the placeholder showing.
        portField->setText(isValidRdpPortText(port) ? port : QString());
        grid->addWidget(portField, 0, 1);
        label("Username", 1);
        auto *userField = new QLineEdit(content);
        userField->setObjectName(QStringLiteral("rdpUsername"));
        userField->setText(username);
        grid->addWidget(userField, 1, 1);
        label("Password", 2);
        PasswordWidget::Options po;
        po.autoFocus = false;
        po.title = QString(); // the row has its label
        po.hintText = QString();
        auto *pw = new PasswordWidget(*ctx, po, content);
        pw->setObjectName(QStringLiteral("rdpPassword"));
        // A limit of zero or less leaves the field's own default in force. It is set before the
        // text, so a longer stored value is cut to it.
        if (maxLength > 0)
            pw->lineEdit()->setMaxLength(maxLength);
        pw->lineEdit()->setText(password);
        grid->addWidget(pw, 2, 1);
        // After the fields' own focus on show: the port is where typing starts.
        QTimer::singleShot(80, portField, [portField] { portField->setFocus(Qt::OtherFocusReason); });

        auto cancel = [close] { close(std::nullopt); };
        // The closure is copied for the button and for onSubmit, so the flag is shared: a second
        // submission through either is ignored while the writes run.
        auto busy = std::make_shared<bool>(false);
        auto ok = [ctx, id, close, portField, userField, pw, busy] {
            if (*busy)
                return;
            *busy = true;
            // Everything the coroutine uses comes in as a parameter, which its frame copies.
            // Captures would belong to the lambda object, which is gone once ok returns at the
            // first suspension.
            auto store = [](QPointer<WindowContext> w, QString peerId, QString p, QString u, QString secret,
                            OverlayDialogManager::Close c) -> Task<void> {
                if (!w)
                    co_return;
                // The window is guarded again for each write, as it can close between two of them.
                co_await whileAlive(w, w->coreBridge().binding().mainSetPeerOption(peerId, QStringLiteral("rdp_port"), p));
                co_await whileAlive(w, w->coreBridge().binding().mainSetPeerOption(peerId, QStringLiteral("rdp_username"), u));
                co_await whileAlive(w, w->coreBridge().binding().mainSetPeerOption(peerId, QStringLiteral("rdp_password"), secret));
                showToast(*w, translate(*w, QStringLiteral("Successful")));
                // Closing comes last, so the dialog stays open until all three values are written.
                c(std::nullopt);
            };
            // Failures are logged by runDetached with the core's message only, never the values.
            runDetached(store(QPointer<WindowContext>(ctx), id, portField->text().trimmed(), userField->text(), pw->text(), close),
                        QStringLiteral("store RDP settings"));
        };
        CustomAlertDialog::Options o;
        auto *title = new QLabel(translate(*ctx, QStringLiteral("RDP Settings")));
        title->setAlignment(Qt::AlignCenter);
        o.title = title;
        const auto [cancelButton, okButton] = cancelOkButtons(*ctx, cancel, ok);
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("rdpSettingsDialog"));
        return dialog;
    };
    // Not awaited, so the caller goes on while the dialog is open.
    runDetached(ctx->dialogManager().show(builder), QStringLiteral("RDP settings dialog"));
}
