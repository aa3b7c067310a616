// One rule for the keyboard of every kind of window: while a dialog is shown over the window, it
// holds the keys, whatever the toolkit does with them underneath. Before, a session window whose
// close question was open gave the keys to the picture of a page that came forward (the toolkit
// passes them along the tab chain when the widget that held them is hidden), and what the user
// typed for the question reached the remote computer.
#include "support/test_support.h"

#include "pages/main_window_keyboard.h"
#include "pages/manager_keyboard.h"
#include "pages/session_keyboard.h"
#include "widgets/dialogs/overlay_dialog_entry.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

enum class Kind { session, main, manager };

// A page: a picture that takes the keys (a session's), an ID field (the main window's) or a chat
// input (the manager's).
QWidget *page(Kind kind, const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    QWidget *holder = nullptr;
    if (kind == Kind::session) {
        holder = new QWidget(box);
        holder->setFocusPolicy(Qt::StrongFocus);
    } else if (kind == Kind::main) {
        holder = new QLineEdit(box);
    } else {
        holder = new QPlainTextEdit(box);
    }
    holder->setObjectName(name);
    holder->setMinimumSize(100, 60);
    layout->addWidget(holder);
    return box;
}

// One turn of the event loop: what was asked for on the next turn has run.
bool turned(QObject *context)
{
    bool done = false;
    QTimer::singleShot(0, context, [&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; });
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class WindowKeysTest : public QObject {
    Q_OBJECT

private slots:
    // A key typed as a question comes, before the question's own turn hands it the keys, goes
    // to the question. Before, it reached what held the keys under it (a chat's input).
    void aKeyTypedAsTheDialogComesReachesIt_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("main window") << Kind::main;
        QTest::newRow("manager") << Kind::manager;
    }
    void aKeyTypedAsTheDialogComesReachesIt()
    {
        QFETCH(Kind, kind);
        QWidget window;
        window.resize(500, 400);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(page(kind, QStringLiteral("first"), &window));
        auto *first = window.findChild<QWidget *>(QStringLiteral("first"));
        if (kind == Kind::main)
            MainWindowKeyboard::of(&window);
        else
            ManagerKeyboard::of(&window)->setInput([first] { return first; }, [] { return QStringLiteral("101"); });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);

        auto *question = new OverlayDialogEntry(&window, {});
        auto *answer = new QLineEdit;
        answer->setObjectName(QStringLiteral("answer"));
        question->setDialog(answer);
        // In the same turn, before the question took the keys: through the window, as the window
        // system hands them, to what holds its keys.
        QTest::keyClick(window.windowHandle(), 'a');
        QTest::keyClick(window.windowHandle(), 'b');
        const auto textOf = [](QWidget *w) {
            if (auto *line = qobject_cast<QLineEdit *>(w))
                return line->text();
            return qobject_cast<QPlainTextEdit *>(w)->toPlainText();
        };
        QCOMPARE(textOf(first), QString());
        QCOMPARE(answer->text(), QStringLiteral("ab"));
        QCOMPARE(QApplication::focusWidget(), answer);
    }

    void aShownDialogHoldsTheKeys_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("pageSwitch");
        // Where the covered box lies: on the page (under the window's question), or on the
        // window itself, stacked under the question raised over it.
        QTest::addColumn<bool>("boxOnPage");
        QTest::newRow("session window, the toolkit hands the keys to the picture") << Kind::session << false << true;
        QTest::newRow("session window, another page comes forward") << Kind::session << true << true;
        QTest::newRow("main window, the toolkit hands the keys to the ID field") << Kind::main << false << true;
        QTest::newRow("main window, another page comes forward") << Kind::main << true << true;
        QTest::newRow("session window, a box of the window under the question") << Kind::session << false << false;
        QTest::newRow("main window, a box of the window under the question") << Kind::main << false << false;
        QTest::newRow("manager, the toolkit hands the keys to the chat input") << Kind::manager << false << true;
        QTest::newRow("manager, a box of the window under the question") << Kind::manager << false << false;
    }
    void aShownDialogHoldsTheKeys()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, pageSwitch);
        QFETCH(bool, boxOnPage);
        QWidget window;
        window.resize(500, 400);
        auto *layout = new QVBoxLayout(&window);
        auto *pages = new QStackedWidget(&window);
        layout->addWidget(pages);
        const QString firstName = kind == Kind::main ? QStringLiteral("remoteIdField") : QStringLiteral("first");
        pages->addWidget(page(kind, firstName, pages));
        pages->addWidget(page(kind, QStringLiteral("second"), pages));
        auto *first = window.findChild<QWidget *>(firstName);
        auto *second = window.findChild<QWidget *>(QStringLiteral("second"));
        if (kind == Kind::session) {
            SessionWindowKeyboard::of(&window)->addPicture(first);
            SessionWindowKeyboard::of(&window)->addPicture(second);
        } else if (kind == Kind::main) {
            MainWindowKeyboard::of(&window);
        } else {
            ManagerKeyboard::of(&window)->setInput([first] { return first; }, [] { return QStringLiteral("101"); });
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The manager's input takes the keys for the client the user chose.
        if (kind == Kind::manager)
            ManagerKeyboard::of(&window)->tabClicked();
        QTRY_COMPARE(QApplication::focusWidget(), first);

        // The question over the whole window; a dialog under it (of the first page, or of the
        // window, shown later), which takes the keys last (as a session's login box does): the
        // question in front keeps them.
        auto *question = new OverlayDialogEntry(&window, {});
        auto *frame = new QFrame;
        frame->setObjectName(QStringLiteral("question"));
        frame->setFocusPolicy(Qt::StrongFocus);
        frame->setMinimumSize(120, 80);
        question->setDialog(frame);
        QWidget *pageOverlay = boxOnPage ? pages->widget(0) : &window;
        auto *pageDialog = new OverlayDialogEntry(pageOverlay, {});
        auto *box = new QLineEdit;
        box->setObjectName(QStringLiteral("pageBox"));
        pageDialog->setDialog(box);
        question->raise();
        box->setFocus(Qt::PopupFocusReason);
        const auto keysAt = [] {
            return QStringLiteral("the keys are at %1")
                .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("nothing"));
        };
        QTRY_VERIFY2(frame->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == frame, qPrintable(keysAt()));
        QVERIFY(turned(&window));
        QVERIFY2(QApplication::focusWidget() == frame, qPrintable(keysAt()));

        if (pageSwitch) {
            // The first page's box goes with its page: the toolkit hands the keys along the tab
            // chain, to what the next page shows.
            pages->setCurrentIndex(1);
        } else {
            pageDialog->remove();
            first->setFocus(Qt::TabFocusReason);
        }
        QVERIFY(turned(&window));
        QTRY_VERIFY2(frame->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == frame, qPrintable(keysAt()));
        // Gone, it hands them back: the window's own rule decides again.
        question->remove();
        QTRY_VERIFY(QApplication::focusWidget() && !frame->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != frame);
    }
};

TESSAVON_TEST_MAIN(WindowKeysTest)
#include "window_keys_test.moc"
