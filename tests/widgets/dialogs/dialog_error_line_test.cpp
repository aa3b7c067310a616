// Dialogs whose error line appears under a field grow to show it, and scroll only when the
// window is too low for them; checked on real dialogs of several kinds.
#include "support/file_scenario.h"
#include "support/test_support.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/overlay_key_state.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/rename_dialog.h"
#include "widgets/dialogs/set_password_dialog.h"
#include "foundation/window_context.h"
#include "pages/file_manager_view.h"
#include "base/detached_task.h"
#include "models/shared/session_state.h"
#include "pages/file_transfer_dialogs.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

// Runs one check over four kinds of dialog that share the scroll area inside CustomAlertDialog.
// The window, session and file pane are built once for all tests; open() brings up a dialog of the
// wanted kind, and cleanup() removes it and restores the root's size.
class DialogErrorLineTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _window;
    std::unique_ptr<QWidget> _root;
    std::unique_ptr<Session> _session;
    // Mounted on _root and handed to the session's dialog manager in initTestCase().
    OverlayKeyState _key;
    std::unique_ptr<FileManagerView> _pane;

    // Finds the first visible dialog under the root; hidden ones are passed over. The answer is
    // null when none is shown, which open() and cleanup() wait on.
    CustomAlertDialog *dialog() const
    {
        for (auto *d : _root->findChildren<CustomAlertDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    // The error line that is shown, if any.
    QLabel *errorLine() const
    {
        // Needs a visible dialog, as dialog() is used unchecked. A label that exists but is hidden
        // or empty does not count as an error.
        for (auto *label : dialog()->findChildren<QLabel *>(QStringLiteral("dialogTextFieldError")))
            if (label->isVisible() && !label->text().isEmpty())
                return label;
        return nullptr;
    }
    // Opens the dialog of a kind and answers the field that gets the bad input.
    QLineEdit *open(const QString &kind)
    {
        FileController *remote = FileModel::of(_session.get())->remoteController();
        // Each branch waits for the dialog to become visible and answers null if it does not
        // within the timeout. A kind that matches no branch opens the password dialog.
        if (kind == QLatin1String("create folder")) {
            _pane->showCreateFolderDialog();
            if (!QTest::qWaitFor([this] { return dialog() != nullptr; }, scaledTimeout(5000)))
                return nullptr;
            return dialog()->findChild<QWidget *>(QStringLiteral("createFolderField"))->findChild<QLineEdit *>();
        }
        if (kind == QLatin1String("rename a file")) {
            // The entry comes from the remote listing, so note.txt must already be in it. The
            // rename runs detached, which leaves the test free to work on the dialog it opens.
            for (const Entry &e : remote->directory().entries)
                if (e.name == QLatin1String("note.txt"))
                    runDetached(remote->renameAction(e, false), QStringLiteral("rename"));
            if (!QTest::qWaitFor([this] { return dialog() != nullptr; }, scaledTimeout(5000)))
                return nullptr;
            return dialog()->findChild<QWidget *>(QStringLiteral("renameField"))->findChild<QLineEdit *>();
        }
        if (kind == QLatin1String("rename a peer")) {
            RenameDialogOptions options;
            // Rejects any text, so typing cannot make the name valid; the table row for this kind
            // says the error is not expected to clear.
            options.validator = [](const QString &) -> std::optional<QString> { return QStringLiteral("This name is already taken"); };
            // This task ends while the dialog is still open: the wait for the dialog only comes
            // after it.
            awaitTask(renameDialog(
                *_window, QStringLiteral("old"), [](QString) {}, options));
            if (!QTest::qWaitFor([this] { return dialog() != nullptr; }, scaledTimeout(5000)))
                return nullptr;
            return dialog()->findChild<QWidget *>(QStringLiteral("renameField"))->findChild<QLineEdit *>();
        }
        awaitTask(setPasswordDialog(*_window));
        if (!QTest::qWaitFor([this] { return dialog() != nullptr; }, scaledTimeout(5000)))
            return nullptr;
        // The name belongs to the composite field widget; the line edit that takes keys is a child
        // of it.
        return dialog()->findChild<QWidget *>(QStringLiteral("passwordField"))->findChild<QLineEdit *>();
    }

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        _window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(_window->coreBridge().init(QStringLiteral("file transfer")));
        // Both files are written before the session starts so that the remote listing can hold
        // them: note.txt is the one renamed, taken.txt the name it collides with.
        FileScenario::write(FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo/note.txt"), "n");
        FileScenario::write(FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo/taken.txt"), "t");
        _root = std::make_unique<QWidget>();
        _root->resize(800, 600);
        _root->show();
        QApplication::setActiveWindow(_root.get());
        // The overlay is the root widget, so dialogs become its descendants and dialog() can find
        // them.
        _window->rootOverlay().setOverlay(_root.get());
        _session = std::make_unique<Session>(*_window);
        FileModel *model = FileModel::of(_session.get());
        model->setDialogs(std::make_unique<FileTransferDialogs>(*_window, _session.get()));
        _key.mount(_root.get());
        _session->dialogManager().setOverlayState(&_key);
        SessionRequest a;
        a.id = QLatin1String(FileScenario::kLinuxPeer);
        a.type = WindowType::FileTransfer;
        _session->start(a);
        // The session connects and lists asynchronously; a non-empty path shows that the remote
        // side has a directory to work on.
        QTRY_VERIFY_WITH_TIMEOUT(!model->remoteController()->directory().path.isEmpty(), 10000);
        _pane = std::make_unique<FileManagerView>(model->remoteController(), _session.get());
    }
    void cleanup()
    {
        // Both managers are emptied, since some kinds are opened through the session's file parts
        // and others with the window context alone.
        _session->dialogManager().dismissAll();
        _window->dialogManager().dismissAll();
        // Undoes the low window of aDialogTallerThanTheWindowScrolls(), so the next test has room
        // for a dialog to grow.
        _root->resize(800, 600);
        QTRY_VERIFY(!dialog());
    }
    void cleanupTestCase()
    {
        // Users go before what they use: the pane holds the session's controller, closing the
        // session is awaited before it is deleted, and the window context goes last.
        _pane.reset();
        awaitTask(_session->close(true));
        _session.reset();
        _root.reset();
        _window.reset();
    }

    // The error line appeared under a scroll bar inside a dialog of the old height.
    void theDialogGrowsToShowItsErrorLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("typingClearsTheError");
        QTest::newRow("create folder") << "create folder"
                                       << "a/b" << true;
        QTest::newRow("rename a file") << "rename a file"
                                       << "taken.txt" << true;
        QTest::newRow("rename a peer") << "rename a peer"
                                       << "someone" << false;
        QTest::newRow("set password") << "set password"
                                      << "short" << true;
    }
    void theDialogGrowsToShowItsErrorLine()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(bool, typingClearsTheError);
        QLineEdit *field = open(kind);
        QVERIFY(field);
        CustomAlertDialog *d = dialog();
        auto *scroll = d->findChild<QScrollArea *>(QStringLiteral("customAlertDialogScroll"));
        QVERIFY(scroll);
        QTRY_VERIFY(field->hasFocus());
        // The dialog has to fit before the error, or the later scroll bar check would say nothing
        // about the error line.
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        field->setText(input);
        // Typing may show more of a dialog (a password's rules): the height with the text, before
        // the error.
        QTRY_COMPARE(d->height(), d->sizeHint().height());
        // Taken only once the height has settled on the size hint, so growth caused by the typed
        // text is not mistaken for room made for the error.
        const int before = d->height();
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(errorLine());
        // Layout may need further event loop passes after the label appears, so the new height and
        // the missing scroll bar are both polled.
        QTRY_VERIFY2(d->height() > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(d->height())));
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        QLabel *error = errorLine();
        // The label's rectangle in viewport coordinates: if it were scrolled partly out, its top
        // would be negative or its bottom beyond the viewport, and contains() would fail.
        const QRect inViewport(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size());
        QVERIFY2(scroll->viewport()->rect().contains(inViewport), qPrintable(QStringLiteral("error at %1,%2 %3x%4, viewport %5x%6")
                                                                                 .arg(inViewport.x())
                                                                                 .arg(inViewport.y())
                                                                                 .arg(inViewport.width())
                                                                                 .arg(inViewport.height())
                                                                                 .arg(scroll->viewport()->width())
                                                                                 .arg(scroll->viewport()->height())));
        // Clearing the error gives the room back.
        if (!typingClearsTheError)
            return;
        // The extra letter makes the text differ, as setText() with equal text signals no change.
        // "a/bx" still has its slash, so the error goes because of the edit, not because the name
        // became valid.
        field->setText(input + QLatin1Char('x'));
        QTRY_VERIFY(!errorLine());
        QTRY_COMPARE(d->height(), before);
    }

    // A window too low for the dialog: it stays inside the window and its body scrolls.
    void aDialogTallerThanTheWindowScrolls()
    {
        // Lower than the password dialog needs. The size is set before opening, so the dialog
        // meets the low window from the start.
        _root->resize(800, 150);
        QLineEdit *field = open(QStringLiteral("set password"));
        QVERIFY(field);
        CustomAlertDialog *d = dialog();
        auto *scroll = d->findChild<QScrollArea *>(QStringLiteral("customAlertDialogScroll"));
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QCOMPARE_LE(d->height(), _root->height());
    }
};

TESSAVON_FILE_TEST_MAIN(DialogErrorLineTest)
#include "dialog_error_line_test.moc"
