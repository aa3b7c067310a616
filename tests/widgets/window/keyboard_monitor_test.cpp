// The keyboard monitor the journeys run with: it flags a key that reaches a widget behind a shown
// dialog or menu, and a hidden widget that holds the keys, naming the widgets; a user's ordinary
// typing, a dialog coming and going, a key let go where it was pressed before the dialog came,
// and a key that closed its window let go in it, it leaves alone.
#include "support/test_support.h"

#include "widgets/chat/chat_message_view.h"
#include "widgets/chat/chat_page.h"
#include "widgets/controls/popup_menu.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "widgets/window/keyboard_monitor.h"
#include "widgets/window/window_keyboard.h"
#include "models/cm/server_model.h"
#include "models/session/session.h"
#include "support/session_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

enum class Cover { dialog, rightMenu, popup };

// A window with a field that takes typing, shown and active, the field holding the keys.
struct FieldWindow {
    FieldWindow()
    {
        window.setWindowTitle(QStringLiteral("monitored"));
        window.resize(400, 300);
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        field->setObjectName(QStringLiteral("behindField"));
        layout->addWidget(field);
        layout->addWidget(new QLabel(QStringLiteral("no focus here"), &window));
    }
    bool show()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        field->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([&] { return QApplication::focusWidget() == field; });
    }
    // A question over the window, with a field of its own that takes the keys.
    QLineEdit *showDialog()
    {
        entry = new OverlayDialogEntry(&window, {});
        auto *dialog = new QWidget;
        dialog->setObjectName(QStringLiteral("questionDialog"));
        auto *answer = new QLineEdit(dialog);
        answer->setObjectName(QStringLiteral("answerField"));
        (new QVBoxLayout(dialog))->addWidget(answer);
        entry->setDialog(dialog);
        answer->setFocus(Qt::OtherFocusReason);
        return answer;
    }

    QWidget window;
    QLineEdit *field = nullptr;
    QPointer<OverlayDialogEntry> entry;
};

// Takes the first key press on its way to a widget and closes the window with it.
class CloseOnPress : public QObject {
public:
    explicit CloseOnPress(QWidget *window) : _window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        _window->hide();
        return true;
    }

private:
    QWidget *_window;
};

// A peer's picture: what is typed into it goes out.
class PictureKeys : public KeyboardPolicy {
    Q_OBJECT
public:
    QPointer<QWidget> picture;
    bool settle(QWidget *, QWidget *) override { return false; }
    bool sendsOut(const QWidget *widget) const override { return widget && widget == picture; }
};

// A window with a chat (its message list and input), another field, a button and a peer's
// picture.
struct ChatWindow {
    explicit ChatWindow(ChatModel *chat, const QString &title)
    {
        window.setWindowTitle(title);
        window.resize(500, 500);
        auto *layout = new QVBoxLayout(&window);
        page = new ChatPage(chat, std::nullopt, &window);
        page->setMinimumHeight(250);
        layout->addWidget(page);
        field = new QLineEdit(&window);
        field->setObjectName(QStringLiteral("otherField"));
        layout->addWidget(field);
        button = new QPushButton(QStringLiteral("button"), &window);
        layout->addWidget(button);
        picture = new QWidget(&window);
        picture->setObjectName(QStringLiteral("picture"));
        picture->setFocusPolicy(Qt::StrongFocus);
        picture->setMinimumHeight(60);
        layout->addWidget(picture);
        WindowKeyboard::policy<PictureKeys>(&window)->picture = picture;
    }
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QWidget window;
    ChatPage *page = nullptr;
    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;
    QWidget *picture = nullptr;
};

QString breachesSaid(const KeyboardMonitor &monitor)
{
    return QStringLiteral("%1 breaches, the last: %2").arg(monitor.breaches()).arg(monitor.lastBreach());
}

} // namespace

Q_DECLARE_METATYPE(Cover)

class KeyboardMonitorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> fx;
    Session *windowSession = nullptr;

    ChatModel *chat()
    {
        if (!fx) {
            fx = std::make_unique<SessionFixture>(DesktopType::cm);
            windowSession = new Session(*fx->window, std::nullopt, fx->window.get());
            setWindowSession(*fx->window, windowSession);
            windowSession->serverModel()->stopPolling();
            windowSession->chatModel()->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        }
        return windowSession->chatModel();
    }

private slots:
    void cleanupTestCase() { fx.reset(); }

    void textReachesOnlyATargetTheUserChose_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<bool>("toChat");
        QTest::addColumn<bool>("breach");
        QTest::newRow("a press on the message list, then the chat's input") << QStringLiteral("press messages") << true << true;
        QTest::newRow("a press on the message list, then the picture") << QStringLiteral("press messages") << false << true;
        QTest::newRow("a press into the chat's input") << QStringLiteral("press input") << true << false;
        QTest::newRow("a press on the picture") << QStringLiteral("press picture") << false << false;
        QTest::newRow("a press on a button of the window, then the chat's input") << QStringLiteral("press button") << true << false;
        QTest::newRow("typing in another field, then the chat's input") << QStringLiteral("type field") << true << true;
        QTest::newRow("typing in another field, then the picture") << QStringLiteral("type field") << false << true;
        QTest::newRow("the window made active, the chat's input") << QStringLiteral("activated") << true << false;
        QTest::newRow("the window made active, the picture") << QStringLiteral("activated") << false << false;
        QTest::newRow("a press on the message list, the window made active again, the chat's input")
            << QStringLiteral("press messages, back") << true << true;
        QTest::newRow("typing in the chat, the window made active again, the chat's input") << QStringLiteral("chat, back") << true << false;
        QTest::newRow("typing in the chat, another chat shown, the window made active again")
            << QStringLiteral("chat, other chat, back") << true << true;
        QTest::newRow("Tab onto the chat's input") << QStringLiteral("tab") << true << false;
        // A press that asks a question (a close button's) chooses no chat; answered, the choice
        // before it holds - before the activation the press made, too.
        QTest::newRow("the window made active by a press that asks a question, then the chat's input")
            << QStringLiteral("other, question") << true << true;
        QTest::newRow("the window made active by a press that asks a question, then the picture")
            << QStringLiteral("other, question") << false << false;
        QTest::newRow("typing in the chat, a press that asks a question, then the chat's input") << QStringLiteral("chat, question") << true << false;
        QTest::newRow("typing in the chat, another window, a press there that asks a question, then the chat's input")
            << QStringLiteral("chat, other, question") << true << true;
    }
    void textReachesOnlyATargetTheUserChose()
    {
        QFETCH(QString, act);
        QFETCH(bool, toChat);
        QFETCH(bool, breach);
        chat()->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        KeyboardMonitor monitor;
        // The monitor's clock stands still but when stepped: long after the window came up.
        qint64 now = 1000000;
        monitor.setClock([&now] { return now; });
        ChatWindow w(chat(), QStringLiteral("chatting"));
        QVERIFY(w.show());
        now += 60000;
        QWidget *target = toChat ? static_cast<QWidget *>(w.page->input()) : w.picture;
        if (act.endsWith(QLatin1String("question"))) {
            // The button asks a question over the window; it is answered (closed) at once.
            QPointer<OverlayDialogEntry> entry;
            connect(w.button, &QPushButton::clicked, &w.window, [&] {
                entry = new OverlayDialogEntry(&w.window, {});
                entry->setDialog(new QPushButton(QStringLiteral("No")));
            });
            if (act.startsWith(QLatin1String("chat")))
                QTest::keyClicks(w.page->input(), QStringLiteral("a"));
            std::unique_ptr<QWidget> other;
            if (act.contains(QLatin1String("other"))) {
                // The user in another window, then a click on the button makes this one active.
                now += 60000;
                other = std::make_unique<QWidget>();
                other->resize(100, 100);
                other->show();
                other->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(other.get()));
                now += 60000;
                w.window.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&w.window));
            } else {
                now += 60000;
            }
            QTest::mouseClick(w.button, Qt::LeftButton);
            QVERIFY2(entry && entry->isVisible(), "the button asked no question");
            entry->remove();
        } else if (act.endsWith(QLatin1String(", back"))) {
            if (act.startsWith(QLatin1String("press messages")))
                QTest::mouseClick(w.page->messageView()->viewport(), Qt::LeftButton);
            else
                QTest::keyClicks(w.page->input(), QStringLiteral("a"));
            if (act.contains(QLatin1String("other chat")))
                chat()->changeCurrentKey(MessageKey{QStringLiteral("q"), -1});
            // The user goes to another window and back from the keyboard.
            QWidget other;
            other.resize(100, 100);
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            w.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w.window));
        } else if (act == QLatin1String("press messages"))
            QTest::mouseClick(w.page->messageView()->viewport(), Qt::LeftButton);
        else if (act == QLatin1String("press input"))
            QTest::mouseClick(w.page->input()->viewport(), Qt::LeftButton);
        else if (act == QLatin1String("press picture"))
            QTest::mouseClick(w.picture, Qt::LeftButton);
        else if (act == QLatin1String("press button"))
            QTest::mouseClick(w.button, Qt::LeftButton);
        else if (act == QLatin1String("type field"))
            QTest::keyClicks(w.field, QStringLiteral("12"));
        if (act == QLatin1String("tab")) {
            // From the shown widget before it in the tab chain.
            QWidget *before = target->previousInFocusChain();
            while (before != target && !(before->isVisible() && before->isEnabled() && (before->focusPolicy() & Qt::TabFocus)))
                before = before->previousInFocusChain();
            QCOMPARE_NE(before, target);
            before->setFocus(Qt::OtherFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), before);
            QTest::keyClick(before, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), target);
        } else {
            // The program hands the keys to the target, however the user chose.
            target->setFocus(Qt::OtherFocusReason);
        }
        QTest::keyClicks(target, QStringLiteral("hi"));
        const bool seen = monitor.lastBreach().contains(QLatin1String("(d) text typed"));
        QVERIFY2(seen == breach, qPrintable(breachesSaid(monitor)));
        if (breach)
            QVERIFY2(monitor.lastBreach().contains(toChat ? QLatin1String("a chat's input") : QLatin1String("sent to a peer")) &&
                         monitor.lastBreach().contains(QLatin1String("window titled 'chatting'")),
                     qPrintable(monitor.lastBreach()));
    }

    void theProgramGivesTheKeysOnlyToAWindowTheUserActedOn_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<bool>("breach");
        QTest::newRow("before the user's first act") << QString() << qint64(60000) << false;
        QTest::newRow("soon after a press in the other window") << QStringLiteral("press") << qint64(200) << false;
        QTest::newRow("long after the user's last act") << QStringLiteral("press") << KeyboardMonitor::kAnswerMs + 1 << true;
        QTest::newRow("while the user types into a field of the other window") << QStringLiteral("type") << qint64(200) << true;
        QTest::newRow("after Return in a field of the other window") << QStringLiteral("return") << qint64(200) << false;
        QTest::newRow("the window the user acted in") << QStringLiteral("press second") << KeyboardMonitor::kAnswerMs + 1 << false;
        // An earlier ask while the user typed is answered by the later one, or ends when its
        // window is hidden: the connect the user's Return asked for brings the window.
        QTest::newRow("asked again after Return in the other window") << QStringLiteral("typing ask, return") << qint64(200) << false;
        QTest::newRow("hidden before it came, then Return in the other window") << QStringLiteral("typing ask, hidden, return") << qint64(200) << false;
    }
    void theProgramGivesTheKeysOnlyToAWindowTheUserActedOn()
    {
        QFETCH(QString, act);
        QFETCH(qint64, laterMs);
        QFETCH(bool, breach);
        qint64 now = 1000;
        FieldWindow first;
        FieldWindow second;
        second.window.setWindowTitle(QStringLiteral("second"));
        QVERIFY(second.show());
        QVERIFY(first.show());
        // Watching from here: the windows came with the start.
        KeyboardMonitor monitor;
        monitor.setClock([&now] { return now; });
        if (act == QLatin1String("press"))
            QTest::mouseClick(first.field, Qt::LeftButton);
        else if (act == QLatin1String("type"))
            QTest::keyClicks(first.field, QStringLiteral("12"));
        else if (act == QLatin1String("return"))
            QTest::keyClick(first.field, Qt::Key_Return);
        else if (act == QLatin1String("press second"))
            QTest::mouseClick(second.field, Qt::LeftButton);
        else if (act.startsWith(QLatin1String("typing ask"))) {
            QTest::keyClicks(first.field, QStringLiteral("12"));
            now += 200;
            KeyboardMonitor::noteAskedToActivate(&second.window);
            if (act.contains(QLatin1String("hidden")))
                second.window.hide();
            now += 200;
            QTest::keyClick(first.field, Qt::Key_Return);
            if (act.contains(QLatin1String("hidden")))
                second.window.show();
        }
        now += laterMs;
        // The program brings the second window forward.
        KeyboardMonitor::noteAskedToActivate(&second.window);
        second.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&second.window));
        const bool seen = monitor.lastBreach().contains(QLatin1String("(c) the program gave the keys to QWidget (window titled 'second')"));
        QVERIFY2(seen == breach, qPrintable(breachesSaid(monitor)));
    }

    void aKeyBehindADialogOrMenuIsABreach_data()
    {
        QTest::addColumn<Cover>("cover");
        QTest::addColumn<QString>("named");
        QTest::newRow("dialog") << Cover::dialog << QStringLiteral("behind the dialog QWidget 'questionDialog'");
        QTest::newRow("right-click menu") << Cover::rightMenu << QStringLiteral("behind the menu QWidget 'rightMenu'");
        QTest::newRow("popup menu") << Cover::popup << QStringLiteral("behind the menu QMenu 'popup'");
    }
    void aKeyBehindADialogOrMenuIsABreach()
    {
        QFETCH(Cover, cover);
        QFETCH(QString, named);
        FieldWindow w;
        QVERIFY(w.show());
        // A menu's own filter (installed after the monitor's) takes the keys it is given: the
        // monitor comes after it here, so that it sees the key the menu would have taken.
        std::function<void()> closeMenu;
        QMenu popup;
        if (cover == Cover::rightMenu)
            closeMenu = showRightMenu(
                w.field, [](PopupMenuHost *) { return new QLabel(QStringLiteral("entry")); }, w.window.mapToGlobal(QPoint(10, 10)));
        KeyboardMonitor monitor;
        QStringList said;
        monitor.setOnBreach([&said](const QString &line) { said << line; });
        if (cover == Cover::dialog) {
            QLineEdit *answer = w.showDialog();
            QTRY_COMPARE(QApplication::focusWidget(), answer);
        } else if (cover == Cover::popup) {
            popup.setObjectName(QStringLiteral("popup"));
            popup.addAction(QStringLiteral("entry"));
            popup.popup(w.window.mapToGlobal(QPoint(10, 10)));
            QTRY_COMPARE(QApplication::activePopupWidget(), &popup);
        }
        QTest::keyClick(w.field, Qt::Key_Return);
        // One breach for the key, whether its shortcut check or its press tells it.
        QVERIFY2(monitor.breaches() == 1, qPrintable(breachesSaid(monitor)));
        QCOMPARE(said.size(), 1);
        const QString line = said.first();
        QVERIFY2(line.startsWith(QLatin1String(KeyboardMonitor::kBreachMark)) &&
                     line.contains(QLatin1String("(b) the shortcut check of Return reached QLineEdit 'behindField'")) &&
                     line.contains(QLatin1String("window titled 'monitored'")) && line.contains(named),
                 qPrintable(line));
        if (closeMenu)
            closeMenu();
    }

    void aHiddenWidgetHoldingTheKeysIsABreach()
    {
        FieldWindow w;
        QVERIFY(w.show());
        KeyboardMonitor monitor;
        // The field goes out of sight with nothing else to take the keys: the toolkit leaves
        // them with it.
        w.field->hide();
        QCOMPARE(QApplication::focusWidget(), w.field);
        QTRY_COMPARE_WITH_TIMEOUT(monitor.breaches(), 1, scaledTimeout(5000));
        QVERIFY2(monitor.lastBreach().contains(
                     QLatin1String("(a) the keys are held by QLineEdit 'behindField' in QWidget (window titled 'monitored'), which is hidden")),
                 qPrintable(monitor.lastBreach()));
        // A key that reaches it is one more.
        QTest::keyClick(w.field, Qt::Key_A);
        QCOMPARE(monitor.breaches(), 2);
        QVERIFY2(monitor.lastBreach().contains(QLatin1String("(a) the shortcut check of a character key reached QLineEdit 'behindField'")) &&
                     monitor.lastBreach().contains(QLatin1String("which is hidden")),
                 qPrintable(monitor.lastBreach()));
        // A state that lasts is said once.
        w.window.resize(401, 300);
        monitor.checkHolder();
        QCOMPARE(monitor.breaches(), 2);
    }

    void aCleanSequencePasses()
    {
        FieldWindow w;
        QVERIFY(w.show());
        KeyboardMonitor monitor;
        QTest::keyClicks(w.field, QStringLiteral("ab"));
        // Held as the question comes: let go where it went down.
        QTest::keyPress(w.field, Qt::Key_Shift);
        QLineEdit *answer = w.showDialog();
        QTRY_COMPARE(QApplication::focusWidget(), answer);
        QTest::keyRelease(w.field, Qt::Key_Shift);
        QTest::keyClicks(answer, QStringLiteral("yes"));
        QTest::keyClick(answer, Qt::Key_Return);
        QCOMPARE(answer->text(), QStringLiteral("yes"));
        w.entry->remove();
        QTRY_VERIFY(!w.entry);
        w.field->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w.field);
        QTest::keyClick(w.field, Qt::Key_End);
        QTest::keyClicks(w.field, QStringLiteral("cd"));
        QCOMPARE(w.field->text(), QStringLiteral("abcd"));
        // A key that closes its window goes up in the window it closed, also when a filter of the
        // program's took the press on its way to a widget (as a question's Return is taken).
        CloseOnPress closer(&w.window);
        QTest::keyPress(w.window.windowHandle(), Qt::Key_Return);
        QVERIFY(!w.window.isVisible());
        qApp->removeEventFilter(&closer);
        // The window system hands the release to the window until the keyboard has gone on.
        QTest::keyRelease(&w.window, Qt::Key_Return);
        monitor.checkHolder();
        QVERIFY2(monitor.breaches() == 0, qPrintable(breachesSaid(monitor)));
    }
};

TESSAVON_TEST_MAIN(KeyboardMonitorTest)
#include "keyboard_monitor_test.moc"
