/*
 * Opens the peer dialogs on a bare root widget, fills and confirms them as a user would, and
 * checks what reaches the core or the callbacks. One window context serves all tests, while the
 * root widget, which is the overlay the dialogs appear in, is made anew for each. A dialog counts
 * as open while its object name is found below that root, so tests wait for the name to appear
 * and, after OK, to vanish. The small rules behind the dialogs, such as valid ports, tag toggling
 * and tooltip text, are tested as plain functions.
 */
#include "support/test_support.h"
#include "widgets/window/cut_texts.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/peers/add_peers_to_ab_dialog.h"
#include "widgets/dialogs/delete_confirm_dialog.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/peers/edit_ab_tag_dialog.h"
#include "widgets/dialogs/password_widget.h"
#include "widgets/peers/peer_card_list_view.h"
#include "widgets/controls/plain_tooltip.h"
#include "widgets/session/rdp_settings_dialog.h"
#include "widgets/dialogs/rename_dialog.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

class PeerDialogsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _window;
    // Must stay alive while a dialog is open, as it is the overlay they are placed in.
    std::unique_ptr<QWidget> _root;

    // Null when nothing below the root has the name; the tests use that as "the dialog is closed".
    QWidget *find(const char *name) const { return _root->findChild<QWidget *>(name); }
    // Matches a part of the text, so a caption with more around the word is found too. The first
    // match wins, and null is returned if there is none.
    QPushButton *button(QWidget *dialog, const QString &text) const
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text().contains(text))
                return b;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        _window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(_window->coreBridge().init(QStringLiteral("main")));
    }
    // The overlay has to be set again for each test: the root of the last one was destroyed in
    // cleanup().
    void init()
    {
        CoreTestApi::instance().reset();
        _root = std::make_unique<QWidget>();
        _root->resize(900, 700);
        _root->show();
        QApplication::setActiveWindow(_root.get());
        _window->rootOverlay().setOverlay(_root.get());
    }
    // Dialogs are dismissed while their root still exists, then the root goes, and last the
    // objects waiting for deletion, so that find() in the next test can't meet leftovers.
    void cleanup()
    {
        _window->dialogManager().dismissAll();
        _root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { _window.reset(); }

    void rdpPortRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("3389") << "3389" << true;
        QTest::newRow("0") << "0" << true;
        QTest::newRow("65535") << "65535" << true;
        QTest::newRow("65536") << "65536" << false;
        // As a number 123 would be in range; it is the spelling that is refused. Only "0" itself
        // may start with a zero.
        QTest::newRow("leading zero") << "0123" << false;
        QTest::newRow("letters") << "33a" << false;
    }
    void rdpPortRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidRdpPortText(text), valid);
    }

    // The RDP password goes only into the core's per-peer option: never into a log.
    void rdpSettingsStoreThroughPeerOptionsOnly()
    {
        // Made before the dialog opens, so lines logged while opening and filling it are caught as
        // well.
        LogCapture log;
        // The task ends once the dialog is up, not when the user has answered; otherwise this wait
        // would never reach the clicks below.
        awaitTask(rdpSettingsDialog(*_window, QStringLiteral("123456789")));
        QTRY_VERIFY(find("rdpSettingsDialog"));
        QWidget *dialog = find("rdpSettingsDialog");
        auto *port = dialog->findChild<QLineEdit *>("rdpPort");
        QTest::keyClicks(port, "0123"); // refused as a whole: the leading zero never stands
        // Typed key by key, "0" alone is a valid port, so either it stays alone or no leading zero
        // is left.
        QVERIFY(!port->text().startsWith('0') || port->text() == "0");
        port->clear();
        QTest::keyClicks(port, "3390");
        QCOMPARE(port->text(), QStringLiteral("3390"));
        dialog->findChild<QLineEdit *>("rdpUsername")->setText("admin");
        dialog->findChild<PasswordWidget *>("rdpPassword")->lineEdit()->setText("Top-Secret-1");
        // From here on only calls caused by OK are recorded.
        CoreTestApi::instance().clearCalls();
        button(dialog, "OK")->click();
        QTRY_VERIFY(!find("rdpSettingsDialog"));
        const QList<QJsonObject> calls = CoreTestApi::instance().callsOf("main_set_peer_option");
        // One call for each option, in a fixed order, which is why index 2 below is the password.
        QCOMPARE(calls.size(), 3);
        QStringList keys;
        for (const QJsonObject &c : calls)
            keys << c.value("args").toObject().value("key").toString();
        QCOMPARE(keys, (QStringList{"rdp_port", "rdp_username", "rdp_password"}));
        QCOMPARE(calls.at(2).value("args").toObject().value("value").toString(), QStringLiteral("Top-Secret-1"));
        QCOMPARE(awaitTask(_window->coreBridge().binding().mainGetPeerOption("123456789", "rdp_port")), QStringLiteral("3390"));
        // Two separate logs are searched: the lines captured here and, after the loop, the log of
        // the core's test API.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains("Top-Secret-1"), qPrintable(line));
        QVERIFY(!CoreTestApi::instance().log().contains("Top-Secret-1"));
        // Opening again shows what was stored.
        awaitTask(rdpSettingsDialog(*_window, QStringLiteral("123456789")));
        QTRY_VERIFY(find("rdpSettingsDialog"));
        QCOMPARE(find("rdpSettingsDialog")->findChild<QLineEdit *>("rdpUsername")->text(), QStringLiteral("admin"));
    }

    void renamePassesTheTrimmedNameAndValidatorKeepsItOpen()
    {
        QString received;
        bool cancelled = false;
        RenameDialogOptions options;
        // A returned text refuses the name and keeps the dialog open; nullopt lets it through.
        options.validator = [](const QString &name) -> std::optional<QString> {
            if (name == "bad")
                return QStringLiteral("not allowed");
            return std::nullopt;
        };
        options.onCancel = [&cancelled] { cancelled = true; };
        awaitTask(renameDialog(
            *_window, "old", [&received](QString name) { received = name; }, options));
        QTRY_VERIFY(find("renameDialog"));
        QLineEdit *field = find("renameField")->findChild<QLineEdit *>();
        QCOMPARE(field->text(), QStringLiteral("old"));
        field->setText("bad");
        button(find("renameDialog"), "OK")->click();
        QVERIFY(find("renameDialog"));
        // A refused name never reaches the callback.
        QVERIFY(received.isEmpty());
        field->setText("  new name  ");
        button(find("renameDialog"), "OK")->click();
        QTRY_VERIFY(!find("renameDialog"));
        QCOMPARE(received, QStringLiteral("new name"));
        // Closing through OK must not count as cancelling.
        QVERIFY(!cancelled);
    }

    void deleteAwaitsItsSubmitBeforeClosing()
    {
        int runs = 0;
        // A coroutine lambda reaches its captures through the lambda object, so that object must
        // outlive the run. Here it is a named local, and the test waits for the dialog to close
        // before it ends.
        auto submit = [&runs]() -> Task<void> {
            ++runs;
            co_return;
        };
        const QString title = QStringLiteral("Delete \"<b>Office</b>\"?");
        awaitTask(deleteConfirmDialog(*_window, submit, title));
        QTRY_VERIFY(find("deleteConfirmDialog"));
        // The title from a peer's alias is plain text.
        auto *label = find("deleteConfirmDialog")->findChild<QLabel *>("peerDialogTitleText");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        button(find("deleteConfirmDialog"), "OK")->click();
        QTRY_VERIFY(!find("deleteConfirmDialog"));
        // One click runs the action exactly once, and it has run by the time the dialog is gone.
        QCOMPARE(runs, 1);
    }

    // The delete question took its width from its buttons and cut the title to "D...": the
    // user could not see what would be deleted.
    void deleteTitleShowsTheWholeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("words") << "Workstation in the second floor meeting room next to the kitchen";
        // Has no spaces, so wrapping at words alone would not be enough to fit it.
        QTest::newRow("one long word") << "build-server-0042.infrastructure.example-company.internal";
        QTest::newRow("short") << "Office PC";
    }
    void deleteTitleShowsTheWholeName()
    {
        QFETCH(QString, name);
        const QString title = QStringLiteral("Delete \"") + name + QStringLiteral("\"?");
        awaitTask(deleteConfirmDialog(
            *_window, []() -> Task<void> { co_return; }, title));
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = find("deleteConfirmDialog")));
        auto *label = dialog->findChild<QLabel *>("peerDialogTitleText");
        // How the text wraps depends on the label's width, so the measuring waits until the layout
        // has given it one.
        QTRY_VERIFY(label->isVisible() && label->width() > 0);
        QCOMPARE(label->text(), title);
        QVERIFY2(cuttexts::find(dialog).isEmpty(), qPrintable(cuttexts::find(dialog).join('\n')));
        // Wrapped, not cut: a long name on several lines, each inside the dialog, the dialog
        // not wider than usual; a short one on one line.
        const int lines = label->height() / label->fontMetrics().height();
        QCOMPARE(lines >= 2, name.size() > 20);
        QCOMPARE_LE(dialog->width(), 560);
        QCOMPARE_GE(dialog->width(), label->width());
        // The dialog must grow in height for the wrapped title instead of scrolling it.
        QVERIFY(!dialog->findChild<QScrollArea *>("customAlertDialogScroll")->verticalScrollBar()->isVisible());
    }

    // Taking "a" out of {a, b} and putting it back gives {b, a}: a tag added again goes to the
    // end, not to its old place. The result is returned, so callers must assign it.
    void tagChipsToggleToTheEnd()
    {
        QStringList s{"a", "b"};
        s = toggleTag(s, "a");
        QCOMPARE(s, QStringList{"b"});
        s = toggleTag(s, "a");
        QCOMPARE(s, (QStringList{"b", "a"}));
    }

    void peersForABookNeverCarryPasswordOrHash()
    {
        auto p = std::make_shared<Peer>();
        p->id = "1";
        p->password = "shared";
        p->hash = "h";
        const QList<QJsonObject> maps = peersForAddressBook({p});
        QCOMPARE(maps.size(), 1);
        // The keys must be missing altogether; an empty value would fail as well.
        QVERIFY(!maps.first().contains("password"));
        QVERIFY(!maps.first().contains("hash"));
        QCOMPARE(maps.first().value("id").toString(), QStringLiteral("1"));
    }

    void tooltipsShowPeerTextAsItIs()
    {
        const QString hostile = QStringLiteral("<img src=x><b>bold</b> & co");
        const QString tip = plainTooltip(hostile);
        QTextDocument doc;
        doc.setHtml(tip);
        // The tip is read as rich text, as a tooltip would read it, and must give back the tags
        // and the "&" as plain characters.
        QCOMPARE(doc.toPlainText(), hostile);
        // Empty text must stay empty and not become empty markup, since Qt shows no tooltip for an
        // empty string.
        QVERIFY(plainTooltip(QString()).isEmpty());
    }
};

TESSAVON_TEST_MAIN(PeerDialogsTest)
#include "peer_dialogs_test.moc"
