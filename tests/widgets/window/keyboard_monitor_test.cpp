// The keyboard monitor the journeys run with: it flags a key that reaches a widget behind a shown
// dialog or menu, and a hidden widget that holds the keys, naming the widgets; a user's ordinary
// typing, a dialog coming and going, a key let go where it was pressed before the dialog came,
// and a key that closed its window let go in it, it leaves alone.
#include "support/test_support.h"

#include "widgets/controls/popup_menu.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "widgets/window/keyboard_monitor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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

QString breachesSaid(const KeyboardMonitor &monitor)
{
    return QStringLiteral("%1 breaches, the last: %2").arg(monitor.breaches()).arg(monitor.lastBreach());
}

} // namespace

Q_DECLARE_METATYPE(Cover)

class KeyboardMonitorTest : public QObject {
    Q_OBJECT

private slots:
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
