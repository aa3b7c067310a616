/*
 * Opens message boxes in a real window and checks their buttons, keys, tags, texts and icons,
 * along with the toast and the dialog text field. Cases that open a box usually send it keys or
 * clicks and then read two results: manager.tags(), which lists the boxes still open, and
 * _closedTabs, which records the calls to the close-tab handler. The context and root widget are
 * shared between tests, so init() empties the records and cleanup() dismisses whatever a test left
 * open.
 */
#include "foundation/root_overlay.h"
#include "foundation/language_switch.h"
#include "widgets/dialogs/msg_box.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/toast.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "widgets/controls/msgbox_content.h"
#include "widgets/dialogs/reconnect_count_down_button.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "widgets/window/cut_texts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

using B = MsgBoxButton;
// Lets the list of buttons travel as a column value of the test table.
Q_DECLARE_METATYPE(QList<MsgBoxButton>)

class MsgBoxTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;
    std::unique_ptr<QWidget> _root;
    // One entry per call of the close-tab handler; std::nullopt stands for a call that named no
    // tab.
    QList<std::optional<QString>> _closedTabs;
    // A fixed id, so tags built from it are the same in every run.
    const QUuid _sessionId = QUuid::fromString(QStringLiteral("{6f1c3a52-9a5e-4d4b-8f43-0a4f4d0e2b11}"));

    // Builds a fresh window of the given type. The order matters: the context's bridge is
    // initialised before any widget exists, the root is shown and activated so that key and focus
    // tests work, and only then does it become the overlay that dialogs are placed in.
    void makeContext(DesktopType type)
    {
        // The old root and any dialogs in it go while the context they were opened with still
        // exists.
        _root.reset();
        _context = std::make_unique<WindowContext>(testServices(), type);
        QCoro::waitFor(_context->coreBridge().init(QStringLiteral("main")));
        _root = std::make_unique<QWidget>();
        _root->resize(800, 600);
        _root->show();
        QApplication::setActiveWindow(_root.get());
        // Only a warning, since many tests need no active window; those that depend on focus may
        // fail after it.
        if (!QTest::qWaitForWindowActive(_root.get()))
            qWarning("the test window did not become active");
        _context->rootOverlay().setOverlay(_root.get());
        _context->setCloseTabHandler([this](const std::optional<QString> &key) { _closedTabs << key; });
        _closedTabs.clear();
    }
    // Answers the buttons in the order they were added to the action row, which is what lets tests
    // pick them by position. Without a box the list is empty, and value(0) on it gives null.
    QList<QPushButton *> actionButtons()
    {
        auto *actions = _root->findChild<QWidget *>(QStringLiteral("customAlertDialogActions"));
        return actions ? actions->findChildren<QPushButton *>() : QList<QPushButton *>();
    }
    QStringList actionTexts()
    {
        QStringList texts;
        for (auto *b : actionButtons())
            texts << b->text();
        return texts;
    }
    // Finds the box by object name and answers null when there is none. It does not look at
    // visibility, so a dismissed box still awaiting deletion would be found too.
    CustomAlertDialog *dialog() { return _root->findChild<CustomAlertDialog *>(QStringLiteral("msgBox")); }

private slots:
    void initTestCase() { makeContext(DesktopType::remote); }
    void init()
    {
        // Clears what earlier tests left in the core's test interface, such as the recorded calls.
        CoreTestApi::instance().reset();
        _closedTabs.clear();
    }
    void cleanup()
    {
        _context->dialogManager().dismissAll();
        // Carries out pending deleteLater() calls now. Otherwise the next test's dialog() could
        // find the previous box by its name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase()
    {
        _root.reset();
        _context.reset();
    }

    void buttonsPerType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("hasCancel"); // -1: not given
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<QList<MsgBoxButton>>("buttons");
        // An error offers OK alone. The next row shows that an explicit hasCancel of 1 adds Cancel
        // to the same type.
        QTest::newRow("error") << "error"
                               << "Error"
                               << "" << -1 << false << QList<B>{B::ok};
        QTest::newRow("error asking for cancel") << "error"
                                                 << "Error"
                                                 << "" << 1 << false << QList<B>{B::cancel, B::ok};
        QTest::newRow("custom-nocancel") << "custom-nocancel"
                                         << "Error"
                                         << "" << -1 << false << QList<B>{B::ok};
        // The parts of the type string act separately: nook drops OK, nocancel drops Cancel and
        // hasclose adds Close, which leaves Close alone.
        QTest::newRow("nook nocancel hasclose info") << "custom-nook-nocancel-hasclose-info"
                                                     << "Prompt"
                                                     << "" << -1 << false << QList<B>{B::close};
        QTest::newRow("connecting") << "connecting"
                                    << "Connecting..."
                                    << "" << -1 << false << QList<B>{B::cancel};
        // Only the exact type "success" loses OK. In the next row the word is merely contained in
        // the type, and OK stays.
        QTest::newRow("success whole") << "success"
                                       << "Done"
                                       << "" << -1 << false << QList<B>{B::cancel};
        QTest::newRow("success contained") << "custom-success"
                                           << "Done"
                                           << "" << -1 << false << QList<B>{B::cancel, B::ok};
        QTest::newRow("restarting") << "restarting"
                                    << "Restarting"
                                    << "" << -1 << false << QList<B>{B::ok};
        QTest::newRow("info") << "info"
                              << "Close"
                              << "" << -1 << false << QList<B>{B::cancel, B::ok};
        // The link adds a button in front, and hasCancel of 0 takes away the Cancel that "info"
        // has in the row above.
        QTest::newRow("link") << "info"
                              << "Close"
                              << "https://example.com" << 0 << false << QList<B>{B::jumpLink, B::ok};
        QTest::newRow("connection error with retry") << "error"
                                                     << "Connection Error"
                                                     << "" << -1 << true << QList<B>{B::reconnect, B::ok};
        // Fixes the order when everything applies: link, reconnect, close, cancel, OK.
        QTest::newRow("all of them") << "hasclose"
                                     << "Connection Error"
                                     << "https://x.example" << -1 << true << QList<B>{B::jumpLink, B::reconnect, B::close, B::cancel, B::ok};
        // A reconnect handler is given here, but the title is "Error" and not "Connection Error",
        // so no retry is offered.
        QTest::newRow("retry needs the title") << "error"
                                               << "Error"
                                               << "" << -1 << true << QList<B>{B::ok};
    }
    void buttonsPerType()
    {
        QFETCH(QString, type);
        QFETCH(QString, title);
        QFETCH(QString, link);
        QFETCH(int, hasCancel);
        QFETCH(bool, reconnect);
        QFETCH(QList<MsgBoxButton>, buttons);
        MsgBoxOptions options;
        // Left unset for -1, so that the type string decides; 0 and 1 set it to false and true.
        if (hasCancel >= 0)
            options.hasCancel = hasCancel == 1;
        if (reconnect) {
            // The handler does nothing, because only its presence matters for choosing the
            // buttons.
            options.reconnect = [](OverlayDialogManager &, QUuid, bool) {};
            options.reconnectTimeout = 4;
        }
        QCOMPARE(msgBoxButtons(type, title, link, options), buttons);
    }

    // This box has no Cancel, so Escape leaves it open. Return acts as OK: it removes the box and
    // calls the close-tab handler exactly once, without a key.
    void errorBoxEnterSubmitsAndClosesTheTabEscapeDoesNothing()
    {
        auto &manager = _context->dialogManager();
        msgBox(*_context, _sessionId, QStringLiteral("error"), QStringLiteral("Error"), QStringLiteral("Failed to connect: timeout"), {}, manager);
        QCOMPARE(actionTexts(), QStringList{"OK"});
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(dialog());
        QVERIFY(_closedTabs.isEmpty());
        QTest::keyClick(dialog(), Qt::Key_Return);
        QVERIFY(manager.tags().isEmpty());
        QCOMPARE(_closedTabs, (QList<std::optional<QString>>{std::nullopt}));
    }

    // A type starting with "custom-" keeps OK local: the box goes, and the close-tab handler is
    // not called as it is for a plain "error".
    void customOkClosesOnlyTheBox()
    {
        auto &manager = _context->dialogManager();
        msgBox(*_context, _sessionId, QStringLiteral("custom-nocancel"), QStringLiteral("Error"), QStringLiteral("x"), {}, manager);
        QTest::mouseClick(actionButtons().value(0), Qt::LeftButton);
        QVERIFY(manager.tags().isEmpty());
        QVERIFY(_closedTabs.isEmpty());
    }

    // A plugin's "info" box: Enter and OK closed the whole remote session.
    void aBoxThatKeepsTheSessionClosesOnlyItself_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::newRow("Enter") << true;
        QTest::newRow("OK clicked") << false;
    }
    void aBoxThatKeepsTheSessionClosesOnlyItself()
    {
        QFETCH(bool, enter);
        auto &manager = _context->dialogManager();
        MsgBoxOptions options;
        // Without this option OK on an "info" box does close the tab, as
        // tabThenEnterPressesTheFocusedButtonOnce() shows.
        options.keepSession = true;
        msgBox(*_context, _sessionId, QStringLiteral("info"), QStringLiteral("Privacy Screen"), QStringLiteral("The remote screen was blanked."), {},
               manager, options);
        QCOMPARE(actionTexts(), (QStringList{"Cancel", "OK"}));
        // Enter and a click reach OK by different routes, so each has its own row. Position 1 is
        // OK, as the button texts were compared just before.
        if (enter)
            QTest::keyClick(dialog(), Qt::Key_Return);
        else
            QTest::mouseClick(actionButtons().value(1), Qt::LeftButton);
        QVERIFY(manager.tags().isEmpty());
        QVERIFY(_closedTabs.isEmpty());
    }

    void nookBoxEnterDoesNothingCloseCloses()
    {
        auto &manager = _context->dialogManager();
        msgBox(*_context, _sessionId, QStringLiteral("custom-nook-nocancel-hasclose-info"), QStringLiteral("Prompt"),
               QStringLiteral("display_is_plugged_out_msg"), {}, manager);
        QCOMPARE(actionTexts(), QStringList{"Close"});
        QTest::keyClick(dialog(), Qt::Key_Return);
        // With no OK there is nothing for Enter to submit, so the box's tag is still listed. Close
        // then removes the box without touching the tab.
        QCOMPARE(manager.tags().size(), 1);
        QTest::mouseClick(actionButtons().value(0), Qt::LeftButton);
        QVERIFY(manager.tags().isEmpty());
        QVERIFY(_closedTabs.isEmpty());
    }

    // In the connection manager's window (300 wide) the missing audio input showed as one line
    // with a scroll bar: the dialog, narrowed to the window, kept the height of one line.
    void aLongTextInANarrowWindowWrapsWithoutAScrollBar()
    {
        // Restores the shared root's size on every way out, including the early return of a failed
        // check.
        auto restoreSize = qScopeGuard([this] { _root->resize(800, 600); });
        _root->resize(300, 490);
        msgBox(*_context, _sessionId, QStringLiteral("custom-nocancel-info"), QStringLiteral("Prompt"),
               QStringLiteral("No audio input device was found. Connect a microphone or choose another input in the settings."), {},
               _context->dialogManager());
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        auto *scroll = dialog()->findChild<QScrollArea *>(QStringLiteral("customAlertDialogScroll"));
        QVERIFY(scroll);
        // The three conditions are polled as one, because a layout still settling may meet them
        // singly: the dialog fits the window's width, nothing scrolls, and no text is cut off.
        QTRY_VERIFY2(dialog()->width() <= _root->width() && !scroll->verticalScrollBar()->isVisible() && cuttexts::find(dialog()).isEmpty(),
                     qPrintable(QStringLiteral("dialog %1x%2, scroll bar %3: %4")
                                    .arg(dialog()->width())
                                    .arg(dialog()->height())
                                    .arg(scroll->verticalScrollBar()->isVisible())
                                    .arg(cuttexts::find(dialog()).join(u'|'))));
    }

    void connectingEscapeCancels()
    {
        auto &manager = _context->dialogManager();
        msgBox(*_context, _sessionId, QStringLiteral("connecting"), QStringLiteral("Connecting..."), QStringLiteral("x"), {}, manager);
        QCOMPARE(actionTexts(), QStringList{"Cancel"});
        QTest::keyClick(dialog(), Qt::Key_Return); // no submit without OK
        QCOMPARE(manager.tags().size(), 1);
        // Escape works here, unlike in the error box, because this box has a Cancel. It removes
        // the box and leaves the tab alone.
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(manager.tags().isEmpty());
        QVERIFY(_closedTabs.isEmpty());
    }

    void tabThenEnterPressesTheFocusedButtonOnce()
    {
        auto &manager = _context->dialogManager();
        msgBox(*_context, _sessionId, QStringLiteral("info"), QStringLiteral("Close"), QStringLiteral("Are you sure to close the connection?"), {},
               manager);
        auto *box = dialog();
        // Focus starts on the box itself, so the first Tab reaches Cancel and the second OK.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Tab); // Cancel
        QTest::keyClick(box, Qt::Key_Tab); // OK
        auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(focused);
        QCOMPARE(focused->text(), QStringLiteral("OK"));
        QVERIFY(box->tabPressed());
        // Return could act twice, once through the focused button and once through the dialog's
        // own submit key. One click and one closed tab show that only one of them ran.
        QSignalSpy clicked(focused, &QPushButton::clicked);
        QTest::keyClick(focused, Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(_closedTabs.size(), 1);
        QVERIFY(manager.tags().isEmpty());
    }

    void tabKeepsTheFocusInsideTheDialog()
    {
        // A focusable widget outside the box, so that focus has somewhere to escape to. Five Tabs
        // are more than the box's two buttons, so the focus has to come round again inside it.
        auto *behind = new QLineEdit(_root.get());
        behind->show();
        auto &manager = _context->dialogManager();
        msgBox(*_context, _sessionId, QStringLiteral("info"), QStringLiteral("Close"), QStringLiteral("x"), {}, manager);
        auto *box = dialog();
        box->setFocus();
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(box->isAncestorOf(QApplication::focusWidget()));
        }
        // The root outlives this test, so the extra field must not stay in it.
        delete behind;
    }

    void sameMessageTwiceGivesOneBox()
    {
        auto &manager = _context->dialogManager();
        // The tag joins session id without braces, type, title, text and link with hyphens. Two
        // boxes equal in all five share a tag, which is how the second call below is recognised as
        // the same message.
        const QString tag = msgBoxTag(_sessionId, QStringLiteral("error"), QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("l"));
        QCOMPARE(tag, _sessionId.toString(QUuid::WithoutBraces) + QStringLiteral("-error-T-x-l"));
        msgBox(*_context, _sessionId, QStringLiteral("error"), QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("l"), manager);
        msgBox(*_context, _sessionId, QStringLiteral("error"), QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("l"), manager);
        QCOMPARE(manager.tags(), QStringList{tag});
        // The tag list is checked at once, but the widgets are polled, as a dialog may be deleted
        // only in a later event loop pass.
        QTRY_COMPARE(_root->findChildren<CustomAlertDialog *>().size(), 1);
    }

    void okInAPortForwardWindowNeverClosesATab()
    {
        // Replaces the shared context, because the window type is fixed when the context is made.
        // The same "error" box with Return closes a tab in a remote window, but not here.
        makeContext(DesktopType::portForward);
        auto &manager = _context->dialogManager();
        msgBox(*_context, _sessionId, QStringLiteral("error"), QStringLiteral("Error"), QStringLiteral("x"), {}, manager);
        QTest::keyClick(dialog(), Qt::Key_Return);
        QVERIFY(manager.tags().isEmpty());
        QVERIFY(_closedTabs.isEmpty());
        // Puts back the remote window for the tests that follow. The manager reference above
        // belongs to the replaced context and must not be used after this line.
        makeContext(DesktopType::remote);
    }

    void reconnectCountsDownAndPressesOnce()
    {
        auto &manager = _context->dialogManager();
        int reconnects = 0;
        // Starts as true, so the final check proves that the handler ran and was passed false.
        bool forceRelay = true;
        QUuid seenId;
        MsgBoxOptions options;
        options.reconnect = [&](OverlayDialogManager &, QUuid id, bool relay) {
            ++reconnects;
            seenId = id;
            forceRelay = relay;
        };
        options.reconnectTimeout = 2;
        msgBox(*_context, _sessionId, QStringLiteral("error"), QStringLiteral("Connection Error"), QStringLiteral("x"), {}, manager, options);
        auto *button = _root->findChild<ReconnectCountDownButton *>();
        QVERIFY(button);
        // The retry button comes first in the action row, as in the table of buttonsPerType().
        QCOMPARE(actionButtons().first(), button);
        QCOMPARE(button->text(), QStringLiteral("Reconnect (2s)"));
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Reconnect (1s)"), 1500);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Reconnect (0s)"), 1500);
        // Longer than one countdown step, so a counter that ran on past zero would show in the
        // text.
        QTest::qWait(1100);
        QCOMPARE(button->text(), QStringLiteral("Reconnect (0s)"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(reconnects, 1);
        QCOMPARE(seenId, _sessionId);
        QVERIFY(!forceRelay);
        QVERIFY(!button->isEnabled());
        // click() on a disabled button does nothing, so the count stays at one: a retry can be
        // asked for once per box.
        button->click();
        QCOMPARE(reconnects, 1);
    }

    void iconAndColourPerType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("icon");
        QTest::addColumn<uint>("colour");
        QTest::newRow("error") << "error" << int(MsgboxIconKind::cancel) << 0xFFE04F5Fu;
        QTest::newRow("re-input-password") << "re-input-password" << int(MsgboxIconKind::cancel) << 0xFFE04F5Fu;
        QTest::newRow("success") << "success" << int(MsgboxIconKind::checkCircle) << 0xFF32BEA6u;
        // Success is looked at before error, for the icon and for the colour.
        QTest::newRow("success error") << "success-error" << int(MsgboxIconKind::checkCircle) << 0xFF32BEA6u;
        QTest::newRow("wait-uac") << "wait-uac" << int(MsgboxIconKind::hourglass) << 0xFF2C8CFFu;
        QTest::newRow("wait-remote-accept-nook") << "wait-remote-accept-nook" << int(MsgboxIconKind::hourglass) << 0xFF2C8CFFu;
        QTest::newRow("on-uac") << "on-uac" << int(MsgboxIconKind::adminPanel) << 0xFF2C8CFFu;
        // The icon is that of info, although the type holds other words too.
        QTest::newRow("info wins") << "custom-nook-nocancel-hasclose-info" << int(MsgboxIconKind::info) << 0xFF2C8CFFu;
        // Icon and colour are chosen separately: info wins the icon, while error still sets the
        // colour.
        QTest::newRow("error info") << "error-info" << int(MsgboxIconKind::info) << 0xFFE04F5Fu;
        QTest::newRow("input-password") << "input-password" << int(MsgboxIconKind::none) << 0xFFAD448Eu;
        QTest::newRow("custom-os-password") << "custom-os-password" << int(MsgboxIconKind::none) << 0xFFAD448Eu;
        QTest::newRow("other") << "relay-hint" << int(MsgboxIconKind::none) << 0xFF2C8CFFu;
    }
    void iconAndColourPerType()
    {
        QFETCH(QString, type);
        QFETCH(int, icon);
        QFETCH(uint, colour);
        QCOMPARE(int(msgboxIconKind(type)), icon);
        QCOMPARE(msgboxColor(type).rgba(), QRgb(colour));
        // msgboxIcon() answers null for a type without an icon; otherwise the caller owns the
        // widget, which has no parent.
        std::unique_ptr<QWidget> view(msgboxIcon(type));
        QCOMPARE(bool(view), icon != int(MsgboxIconKind::none));
    }

    void messageTextTranslation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("asked");
        // A leading tip word is asked for on its own and the rest as a second text. In the last
        // row the tip word is not first, so the whole text is asked for as one.
        QTest::newRow("tip word and rest") << "id_change_tip and more words" << QStringList{"id_change_tip", "and more words"};
        QTest::newRow("one tip word") << "id_change_tip" << QStringList{"id_change_tip"};
        // The text is split at each colon and space only when it begins with "Failed", which gives
        // three requests here. The next row has the same separator and stays whole.
        QTest::newRow("failed with two separators") << "Failed x: a: b" << QStringList{"Failed x", "a", "b"};
        QTest::newRow("separator without Failed") << "Note: a_tip b" << QStringList{"Note: a_tip b"};
        QTest::newRow("tip not first") << "see id_change_tip" << QStringList{"see id_change_tip"};
    }
    void messageTextTranslation()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, asked);
        // What the window already translated is not asked again: start from nothing kept.
        emit LanguageSwitch::of(*_context).switched();
        // Cleared after the switch, so that requests the switch itself may cause are not counted.
        CoreTestApi::instance().clearCalls();
        const QString shown = translateMsgboxText(*_context, text);
        QStringList names;
        // Collects the requested texts in the order of the calls, so the comparison covers their
        // order too.
        for (const auto &call : CoreTestApi::instance().callsOf(QStringLiteral("translate")))
            names << call["args"].toObject()["name"].toString();
        QCOMPARE(names, asked);
        QCOMPARE(shown.isEmpty(), false);
    }

    void linksInDialogText()
    {
        // Five runs: plain, link, plain, link, plain. The spaces stay with the plain runs, so
        // joining the runs gives the text back.
        const auto runs = splitDialogText(QStringLiteral("See https://example.com/a?b=1. Or http://x.example, then stop"));
        QCOMPARE(runs.size(), 5);
        QCOMPARE(runs[0].text, QStringLiteral("See "));
        QCOMPARE(runs[3].text, QStringLiteral("http://x.example,"));
        QCOMPARE(runs[4].text, QStringLiteral(" then stop"));
        QCOMPARE(runs[1].text, QStringLiteral("https://example.com/a?b=1."));
        QVERIFY(runs[1].link);
        // The full stop or comma after an address stays in the run that is shown, and linkTarget()
        // leaves it out of what is opened.
        QCOMPARE(linkTarget(runs[1].text), QStringLiteral("https://example.com/a?b=1"));
        QCOMPARE(linkTarget(QStringLiteral("http://x.example,")), QStringLiteral("http://x.example"));
        QCOMPARE(splitDialogText(QStringLiteral("HTTPS://caps.example")).size(), 1);
        // Only lower-case schemes are recognised, so this text stays one plain run.
        QVERIFY(!splitDialogText(QStringLiteral("HTTPS://caps.example")).first().link);
    }

    void onlyHttpAndHttpsOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("file") << "file:///etc/passwd";
        // This row and the next begin with "http" but have another scheme, so comparing the prefix
        // alone would not be enough.
        QTest::newRow("http lookalike") << "httpx://example.com";
        QTest::newRow("custom scheme") << "http-evil://example.com";
        // The scheme is right but there is no host, which is refused as well.
        QTest::newRow("no host") << "http://";
    }
    void onlyHttpAndHttpsOpen()
    {
        QFETCH(QString, address);
        // False means the address was refused.
        QVERIFY(!openExternalLink(address));
    }

    void peerTextsStayPlainText()
    {
        auto &manager = _context->dialogManager();
        // Title and text hold markup as a peer could send it. With the plain text format the tags
        // are shown as typed instead of being interpreted.
        msgBox(*_context, _sessionId, QStringLiteral("info"), QStringLiteral("<b>bold</b>"), QStringLiteral("<img src=x> <a href='file:///x'>y</a>"),
               {}, manager);
        auto *title = _root->findChild<QLabel *>(QStringLiteral("msgboxTitle"));
        auto *content = _root->findChild<QLabel *>(QStringLiteral("dialogContent"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), QStringLiteral("<b>bold</b>"));
        QCOMPARE(content->textFormat(), Qt::PlainText);
        // With a link the text is escaped markup of our own.
        std::unique_ptr<QWidget> linked(createDialogContent(QStringLiteral("<b>x</b> https://example.com/<i>")));
        // Relies on text with a link being shown by a QLabel itself, not by a container around
        // one.
        auto *label = static_cast<QLabel *>(linked.get());
        QCOMPARE(label->textFormat(), Qt::RichText);
        // The text is escaped before the link markup is put round it, so a peer's tags appear as
        // characters. The address inside href is escaped in the same way.
        QVERIFY(label->text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
        QVERIFY(!label->text().contains(QStringLiteral("<b>")));
        QVERIFY(label->text().contains(QStringLiteral("href=\"https://example.com/&lt;i&gt;\"")));
    }

    void toastShowsWithoutFocusAndGoesAfterThreeSeconds()
    {
        // Holds the focus before the toast appears, to show later that the toast did not take it.
        auto *field = new QLineEdit(_root.get());
        field->show();
        field->setFocus();
        QApplication::setActiveWindow(_root.get());
        showToast(*_context, QStringLiteral("Copied"));
        // Started after the toast is shown, so the time it reads is slightly less than the toast's
        // age.
        QElapsedTimer shown;
        shown.start();
        auto *toast = _root->findChild<QLabel *>(QStringLiteral("toast"));
        QVERIFY(toast);
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->text(), QStringLiteral("Copied"));
        QCOMPARE(toast->textFormat(), Qt::PlainText);
        QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The toast sits in the bottom quarter: on a root 600 high its centre is below 450.
        // Sideways one pixel of rounding is allowed.
        QCOMPARE_GT(toast->geometry().center().y(), _root->height() * 3 / 4);
        QCOMPARE(std::abs(toast->geometry().center().x() - _root->width() / 2) <= 1, true);
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::qWait(2500);
        // Still there before its three seconds are up (a run stalled by a loaded machine may
        // have slept past them).
        if (shown.elapsed() < 2800)
            QVERIFY(_root->findChild<QLabel *>(QStringLiteral("toast")));
        // At most 1500 ms after the wait of 2500, so the toast has to be gone about four seconds
        // after it appeared.
        QTRY_VERIFY_WITH_TIMEOUT(!_root->findChild<QLabel *>(QStringLiteral("toast")), 1500);
        delete field;
    }

    void toastWithoutRootDoesNothing()
    {
        _context->rootOverlay().setOverlay(nullptr);
        showToast(*_context, QStringLiteral("x"));
        // Put back before the check, because later tests place their dialogs in this overlay.
        _context->rootOverlay().setOverlay(_root.get());
        QVERIFY(!_root->findChild<QLabel *>(QStringLiteral("toast")));
    }

    void msgBoxCommonClosesOnEscapeOnly()
    {
        auto &manager = _context->dialogManager();
        auto *content = new QLabel(QStringLiteral("body"));
        int presses = 0;
        auto *ok = new QPushButton(QStringLiteral("OK"));
        // Counts presses, to tell a box that ignores Enter from one where Enter pressed the button
        // without closing it.
        QObject::connect(ok, &QPushButton::clicked, ok, [&] { ++presses; });
        msgBoxCommon(*_context, manager, QStringLiteral("Connection Error"), content, {ok});
        auto *title = _root->findChild<QLabel *>(QStringLiteral("msgBoxCommonTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Connection Error"));
        QCOMPARE(title->font().pixelSize(), 21);
        auto *box = _root->findChild<CustomAlertDialog *>();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return); // no submit key
        QCOMPARE(manager.tags().size(), 1);
        QCOMPARE(presses, 0);
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(manager.tags().isEmpty());
    }

    void dialogTextField()
    {
        DialogTextField::Options options;
        options.obscureText = true;
        options.maxLength = 8;
        options.helperText = QStringLiteral("help");
        DialogTextField field(QStringLiteral("Password"), std::nullopt, options);
        field.show();
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(field.lineEdit()->maxLength(), 8);
        // The error label exists from the start and is hidden while it has no text; setErrorText()
        // shows it.
        QVERIFY(!field.findChild<QLabel *>(QStringLiteral("dialogTextFieldError"))->isVisible());
        field.setErrorText(QStringLiteral("Too short"));
        QVERIFY(field.findChild<QLabel *>(QStringLiteral("dialogTextFieldError"))->isVisible());
        // The field asks for the focus itself, but can only get it when the application has an
        // active window, so a run without one passes too.
        QTRY_VERIFY(field.lineEdit()->hasFocus() || !QApplication::activeWindow());
    }
};

TESSAVON_TEST_MAIN(MsgBoxTest)
#include "msg_box_test.moc"
