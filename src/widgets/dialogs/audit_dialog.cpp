/*
 * Shows the note dialog of a session and sends what the user typed. The dialog is started
 * detached, so the caller gets control back without waiting for an answer. Its field starts with
 * the note kept in the session, and OK sends the text, keeps it there and closes, while cancelling
 * closes and leaves the kept note as it was.
 */
#include "widgets/dialogs/audit_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

// The note field: Enter inserts a line break (it does not submit), Escape closes, at most
// 256 characters.
class NoteEdit : public QPlainTextEdit {
public:
    static constexpr int kMaxLength = 256;
    NoteEdit(std::function<void()> onEscape, QWidget *parent) : QPlainTextEdit(parent), _onEscape(std::move(onEscape))
    {
        // Cuts after the change, so typed, pasted and preset text are all limited. Pasting 10
        // characters at the end of 250 gives 260: the first 256 stay and the cursor goes from 260
        // to 256. setPlainText raises textChanged again, but that nested call finds 256 and stops.
        // It also puts the cursor at the start, hence the position saved before.
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            const QString t = toPlainText();
            if (t.size() > kMaxLength) {
                QTextCursor c = textCursor();
                const int pos = qMin(c.position(), kMaxLength);
                setPlainText(t.left(kMaxLength));
                c = textCursor();
                c.setPosition(pos);
                setTextCursor(c);
            }
        });
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            QTextCursor c = textCursor();
            const int start = c.selectionStart();
            // Setting the position drops the selection: selected text stays, and the break goes in
            // before it.
            c.setPosition(start);
            c.insertText(QStringLiteral("\n"));
            setTextCursor(c);
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            if (_onEscape)
                _onEscape();
            e->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    std::function<void()> _onEscape;
};

} // namespace

void showAuditDialog(Session *session)
{
    if (!session)
        return;
    // The dialog can outlive the session, so the callbacks hold a guarded pointer and test it at
    // each use.
    QPointer<Session> sessionGuard(session);
    WindowContext *ctx = &session->window();
    runDetached(
        session->dialogManager().show([sessionGuard, ctx](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            auto cancel = [close] { close(std::nullopt); };
            auto *edit = new NoteEdit(cancel, nullptr);
            edit->setObjectName(QStringLiteral("auditNote"));
            edit->setPlaceholderText(QStringLiteral("input note here"));
            edit->setFixedSize(250, 120);
            edit->setFrameStyle(QFrame::NoFrame);
            edit->setPlainText(sessionGuard ? sessionGuard->auditNote : QString());
            edit->setFocus();
            auto ok = [sessionGuard, edit, close] {
                if (sessionGuard) {
                    const QString note = edit->toPlainText();
                    // Sending is not awaited: the note is kept and the dialog closed whatever
                    // becomes of it. With the session gone, OK only closes.
                    runDetached(sessionGuard->bind().sessionSendNote(sessionGuard->sessionId, note));
                    sessionGuard->auditNote = note;
                }
                close(std::nullopt);
            };
            CustomAlertDialog::Options o;
            o.title = new QLabel(translate(*ctx, QStringLiteral("Note")));
            const auto [cancelButton, okButton] = cancelOkButtons(*ctx, cancel, ok);
            o.actions = {cancelButton, okButton};
            // No onSubmit is set here: with one, the dialog's key filter would take Enter before
            // the field could insert its line break.
            o.onCancel = cancel;
            auto *dialog = new CustomAlertDialog(edit, o);
            dialog->setObjectName(QStringLiteral("auditDialog"));
            return dialog;
        }));
}
