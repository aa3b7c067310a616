// Where the main window's keyboard goes when the widget the user typed in goes away by itself:
// the toolkit passes the keyboard along the tab chain to whatever comes next (a button, the tab
// strip), which the user never chose. Before, the search field closed by its own button left the
// keyboard on the tab strip and the next keys were lost. And where it goes when the user asks for
// a new connection from another window.
#include "support/test_support.h"

#include "pages/main_window_keyboard.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

class MainWindowKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void whatTheUserTypedInGoingHandsTheKeysToTheIdField_data()
    {
        QTest::addColumn<QString>("typedIn");
        QTest::addColumn<QString>("typed");
        QTest::newRow("the search field closed") << QStringLiteral("search") << QStringLiteral("nas");
        QTest::newRow("a list's type-ahead hidden") << QStringLiteral("list") << QStringLiteral("o");
    }
    void whatTheUserTypedInGoingHandsTheKeysToTheIdField()
    {
        QFETCH(QString, typedIn);
        QFETCH(QString, typed);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *id = new QLineEdit(&window);
        id->setObjectName(QStringLiteral("remoteIdField"));
        auto *search = new QLineEdit(&window);
        search->setObjectName(QStringLiteral("search"));
        // What the toolkit passes the keyboard to next: they take no typing.
        auto *strip = new QToolButton(&window);
        strip->setFocusPolicy(Qt::StrongFocus);
        auto *list = new QListWidget(&window);
        list->setObjectName(QStringLiteral("list"));
        list->addItems({QStringLiteral("office"), QStringLiteral("nas")});
        auto *after = new QToolButton(&window);
        after->setFocusPolicy(Qt::StrongFocus);
        for (QWidget *w : {static_cast<QWidget *>(id), static_cast<QWidget *>(search), static_cast<QWidget *>(strip), static_cast<QWidget *>(list),
                           static_cast<QWidget *>(after)})
            layout->addWidget(w);
        MainWindowKeyboard::of(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(QApplication::focusWidget(), id);
        // The decision the activation asked for runs on the next turn: let it run first.
        bool turned = false;
        QTimer::singleShot(0, &window, [&turned] { turned = true; });
        QTRY_VERIFY(turned);

        auto *field = window.findChild<QWidget *>(typedIn);
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, typed);
        // It goes (closed by a button that takes no focus): the toolkit hands the keyboard on.
        field->hide();
        QTRY_COMPARE(QApplication::focusWidget(), id);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QCOMPARE(id->text(), QStringLiteral("12"));
    }

    // "New Connection" asked from another window: the main window comes with the keyboard in the
    // ID field and the ID typed there before selected, so the next keys replace it. Before, the
    // old ID stayed unselected and the keys were added to it.
    void aNewConnectionSelectsTheIdTypedBefore_data()
    {
        QTest::addColumn<bool>("typedInSearch");
        QTest::newRow("the ID field held the keyboard") << false;
        QTest::newRow("the search field held it") << true;
    }
    void aNewConnectionSelectsTheIdTypedBefore()
    {
        QFETCH(bool, typedInSearch);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *id = new QLineEdit(&window);
        id->setObjectName(QStringLiteral("remoteIdField"));
        auto *search = new QLineEdit(&window);
        search->setObjectName(QStringLiteral("search"));
        layout->addWidget(id);
        layout->addWidget(search);
        MainWindowKeyboard *keyboard = MainWindowKeyboard::of(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(QApplication::focusWidget(), id);
        QTest::keyClicks(id, QStringLiteral("918273645"));
        if (typedInSearch) {
            QTest::mouseClick(search, Qt::LeftButton, {}, QPoint(5, 5));
            QTRY_COMPARE(QApplication::focusWidget(), search);
            QTest::keyClicks(search, QStringLiteral("nas"));
        }

        // The user in another window asks for a new connection; the main window comes forward.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        keyboard->giveToIdField();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(QApplication::focusWidget(), id);
        QTRY_COMPARE(id->selectedText(), QStringLiteral("918273645"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4"));
        QCOMPARE(id->text(), QStringLiteral("4"));

        // Only once: the window activated again later keeps what the user typed since.
        QTest::keyClicks(id, QStringLiteral("56"));
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(QApplication::focusWidget(), id);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QCOMPARE(id->text(), QStringLiteral("4567"));
    }
};

TESSAVON_TEST_MAIN(MainWindowKeyboardTest)
#include "main_window_keyboard_test.moc"
