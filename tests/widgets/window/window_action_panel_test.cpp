#include "support/test_support.h"

#include "foundation/window_context.h"
#include "widgets/controls/tabbar_widget.h"
#include "widgets/window/window_action_panel.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

#include "foundation/root_overlay.h"
#include "base/detached_task.h"
#include "base/task.h"
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The key serves as the label too, which lets the tests write the expected drop-down text from it:
// the tab "t2" at index 2 is listed as "3. t2".
TabInfo tab(const QString &key)
{
    TabInfo t;
    t.key = key;
    t.label = key;
    t.page = new QLabel(key);
    return t;
}

} // namespace

class WindowActionPanelTest : public QObject {
    Q_OBJECT
private:
    // Spans one test run: Qt Test calls init() before and cleanup() after every test function and
    // every data row. Widgets and controllers local to a test are gone by the time cleanup() drops
    // the context, so a panel doesn't outlive the context it was given.
    std::unique_ptr<WindowContext> window;

private slots:
    // The core is reset before the context is started, so that the new context starts against a
    // reset core and not against what the previous row set up.
    void init()
    {
        CoreTestApi::instance().reset();
        window = startedWindow();
    }
    void cleanup() { window.reset(); }

    // The answer is an int because there are three cases: -1 leaves the option unset, while 1 and
    // 0 become the handler's true and false through `answer == 1`.
    void closeHandlerDecides_data()
    {
        QTest::addColumn<int>("answer"); // -1: no handler
        QTest::addColumn<bool>("closes");
        QTest::newRow("no handler") << -1 << true;
        QTest::newRow("handler true") << 1 << true;
        QTest::newRow("handler false") << 0 << false;
    }
    void closeHandlerDecides()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        DesktopTabController controller(DesktopTabType::main);
        // The widget deletes itself once it is closed, and the QPointer then turns null. That is
        // how the test can tell a close from a mere hide, without touching a dead widget.
        QPointer<QWidget> top = new QWidget;
        top->setAttribute(Qt::WA_DeleteOnClose);
        WindowActionPanel::Options options;
        int asked = 0;
        if (answer >= 0)
            options.onWindowCloseButton = [answer, &asked]() -> Task<bool> {
                ++asked;
                co_return answer == 1;
            };
        auto *panel = new WindowActionPanel(*window, &controller, options, top);
        top->show();
        QTest::mouseClick(panel->findChild<ActionIcon *>("closeButton"), Qt::LeftButton);
        // Compared without waiting: the handler has to be started within the click itself, and
        // exactly once, even though it is a coroutine.
        if (answer >= 0)
            QCOMPARE(asked, 1);
        // The window closes on a later turn of the loop, never inside the click.
        QVERIFY(top);
        if (closes) {
            QTRY_VERIFY(!top);
        } else {
            // A refusal has no event to wait for, so the loop gets 50 ms in which a wrong close
            // would show.
            QTest::qWait(50);
            QVERIFY(top && top->isVisible());
            // A window that was refused its close never reaches the delete-on-close, so the test
            // deletes it by hand.
            delete top;
        }
    }

    void attachedCaptionTakesTheTabBarsOptions()
    {
        // The options go to the tab bar and not to the panel: attachWindowActionPanel() gets just
        // the context and the bar, so the missing maximize button and the close handler can reach
        // the panel by way of the bar alone.
        DesktopTabController controller(DesktopTabType::fileTransfer);
        controller.add(tab(QStringLiteral("a")));
        DesktopTabOptions options;
        options.showMaximize = false;
        int asked = 0;
        options.onWindowCloseButton = [&asked]() -> Task<bool> {
            ++asked;
            co_return false;
        };
        QPointer<QWidget> top = new QWidget;
        auto *layout = new QVBoxLayout(top);
        auto *bar = new DesktopTab(&controller, window.get(), options, top);
        layout->addWidget(bar);
        WindowActionPanel *panel = attachWindowActionPanel(*window, bar);
        top->show();
        QVERIFY(bar->isAncestorOf(panel));
        // With showMaximize off the button isn't merely hidden, maximizeButton() returns null.
        // Code that uses it has to check for that.
        QVERIFY(!panel->maximizeButton());
        QTest::mouseClick(panel->findChild<ActionIcon *>("closeButton"), Qt::LeftButton);
        QCOMPARE(asked, 1);
        QTest::qWait(20);
        // This window has no delete-on-close, so the pointer would survive a close; it is the
        // visibility that proves the handler's false was obeyed.
        QVERIFY(top && top->isVisible());
        delete top;
    }

    void maximizeFollowsTheWindowState()
    {
        DesktopTabController controller(DesktopTabType::main);
        // Declared after the controller and so destroyed before it: the panel, a child of this
        // widget, goes while the controller it points to still exists.
        QWidget top;
        auto *panel = new WindowActionPanel(*window, &controller, {}, &top);
        top.show();
        ActionIcon *max = panel->maximizeButton();
        QVERIFY(max);
        QCOMPARE(max->options().icon, TabbarGlyph::maximize);
        window->windowState().setMaximized(true);
        // There is no wait between the state change and the comparison, so the icon has to follow
        // within setMaximized(). Moving the update to a later turn of the loop would fail here.
        QCOMPARE(max->options().icon, TabbarGlyph::restore);
        window->windowState().setMaximized(false);
        QCOMPARE(max->options().icon, TabbarGlyph::maximize);
    }

    void maximizeIsInertOnTheIncomingOnlyHomePage()
    {
        // Set before the controller and the panel are made, so that they find the answer in place
        // from their start.
        CoreTestApi::instance().override("is_incoming_only", "[true, true]", -1);
        DesktopTabController controller(DesktopTabType::main);
        controller.setOneWayBuild(true);
        controller.add(tab(QStringLiteral("Home")));
        window->setDesktopTabController(&controller);
        QWidget top;
        auto *panel = new WindowActionPanel(*window, &controller, {}, &top);
        // Inert means that the button exists but has no tap action. The options are read again
        // after the second tab is added, since the panel has to put the action back by itself when
        // the home page is no longer the single tab.
        QVERIFY(!panel->maximizeButton()->options().onTap);
        controller.add(tab(QStringLiteral("Settings")));
        QVERIFY(bool(panel->maximizeButton()->options().onTap));
        CoreTestApi::instance().clearOverride("is_incoming_only");
    }

    // Entries carry the tab's position counted from 1, and a hidden key that belongs to no tab,
    // such as "gone", is left out. Whether the button shows is a separate matter: the main window
    // and a window with one tab keep it hidden although dropDownEntries() still lists the hidden
    // tab.
    void hiddenTabDropDown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("main never") << int(DesktopTabType::main) << 3 << QStringList{"t2"} << false << QStringList{"3. t2"};
        QTest::newRow("remote, hidden tab") << int(DesktopTabType::remoteScreen) << 3 << QStringList{"t2", "gone"} << true << QStringList{"3. t2"};
        QTest::newRow("remote, nothing hidden") << int(DesktopTabType::remoteScreen) << 3 << QStringList{} << false << QStringList{};
        QTest::newRow("one tab") << int(DesktopTabType::fileTransfer) << 1 << QStringList{"t0"} << false << QStringList{"1. t0"};
    }
    void hiddenTabDropDown()
    {
        QFETCH(int, kind);
        QFETCH(int, tabs);
        QFETCH(QStringList, hidden);
        QFETCH(bool, shown);
        QFETCH(QStringList, entries);
        DesktopTabController controller{DesktopTabType(kind)};
        for (int i = 0; i < tabs; ++i)
            controller.add(tab(QStringLiteral("t%1").arg(i)));
        QWidget top;
        auto *panel = new WindowActionPanel(*window, &controller, {}, &top);
        panel->setInvisibleTabKeys(hidden);
        top.show();
        // isVisible() is false for any child of a window that isn't shown, so the window must be
        // shown before this means anything.
        QCOMPARE(panel->findChild<ActionIcon *>("tabDropDownButton")->isVisible(), shown);
        QCOMPARE(panel->dropDownEntries(), entries);
    }

    // A hidden tab chosen in the drop-down shows its page at once, as a click on a tab does: a
    // key typed right after goes to the session chosen, not to the one left.
    void aTabChosenInTheDropDownShowsItsPageAtOnce()
    {
        DesktopTabController controller{DesktopTabType::remoteScreen};
        for (int i = 0; i < 3; ++i)
            controller.add(tab(QStringLiteral("t%1").arg(i)));
        // Starts from the first tab, so that ending at index 2 can only come from the choice in
        // the menu.
        controller.jumpTo(0, false);
        TabPageController *pages = controller.state().pageController;
        pages->attach();
        // A failing check returns from the test early, and the guard detaches then too. Being
        // declared after the controller, it runs before the controller is destroyed.
        const auto detach = qScopeGuard([pages] { pages->detach(); });
        QWidget top;
        auto *panel = new WindowActionPanel(*window, &controller, {}, &top);
        panel->setInvisibleTabKeys({QStringLiteral("t2")});
        top.show();
        QTest::mouseClick(panel->findChild<ActionIcon *>("tabDropDownButton"), Qt::LeftButton);
        // The menu may be deleted once it closes, so it is held by a QPointer and checked again
        // before the final close().
        QPointer<QMenu> menu;
        // The assignment is part of the polled condition: each try looks for the open popup again
        // until it is a menu.
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QCOMPARE(menu->actions().size(), 1);
        menu->actions().constFirst()->trigger();
        QCOMPARE(controller.state().selected, 2);
        // The page is compared right after the trigger with no turn of the loop between, which is
        // what "at once" asks for. trigger() runs the action without closing the menu, hence the
        // close() below.
        QCOMPARE(pages->page(), 2);
        if (menu)
            menu->close();
    }

    // The button column holds the object name of the button to click, or "escape" for the key. The
    // cancel row clears the box first, to show that a changed box is dropped unless the question
    // is confirmed.
    void closeConfirmDialogAsksAndStoresTheBox_data()
    {
        QTest::addColumn<bool>("untick");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("stores");
        QTest::addColumn<QString>("stored");
        // An "enable-" option is stored empty for on (its default) and "N" for off.
        QTest::newRow("ok, box kept") << false << "closeConfirmOk" << true << true << "";
        QTest::newRow("ok, box cleared") << true << "closeConfirmOk" << true << true << "N";
        QTest::newRow("cancel") << true << "closeConfirmCancel" << false << false << "";
        QTest::newRow("escape") << false << "escape" << false << false << "";
    }
    void closeConfirmDialogAsksAndStoresTheBox()
    {
        QFETCH(bool, untick);
        QFETCH(QString, button);
        QFETCH(bool, result);
        QFETCH(bool, stores);
        QFETCH(QString, stored);
        QWidget root;
        root.resize(800, 600);
        root.show();
        window->rootOverlay().setOverlay(&root);
        // Calls made while the context and the overlay were set up are forgotten, so that those
        // counted below come from the dialog.
        CoreTestApi::instance().clearCalls();
        // Empty until the coroutine has ended, which keeps "not answered yet" apart from the
        // answer false.
        std::optional<bool> answer;
        // Everything the coroutine needs comes in as parameters, which are copied into its frame.
        // Captures would live in the lambda object instead, and that object would have to outlast
        // the suspended coroutine.
        auto run = [](WindowContext *w, std::optional<bool> *out) -> Task<void> { *out = co_await closeConfirmDialog(w); };
        runDetached(run(window.get(), &answer));
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = root.findChild<QWidget *>("closeConfirmDialog")));
        auto *box = dialog->findChild<QCheckBox *>("confirmClosingTabsBox");
        QVERIFY(box->isChecked());
        if (untick)
            box->click();
        if (button == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->findChild<QPushButton *>(button)->click();
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, result);
        if (!stores) {
            QTest::qWait(20);
            QVERIFY(CoreTestApi::instance().callsOf("main_set_local_option").isEmpty());
        } else {
            // The answer and the storing of the option needn't come on the same turn, so the call
            // is polled for; a second call would fail the count.
            QTRY_COMPARE(CoreTestApi::instance().callsOf("main_set_local_option").size(), 1);
            const QJsonObject args = CoreTestApi::instance().callsOf("main_set_local_option").first().value("args").toObject();
            QCOMPARE(args.value("key").toString(), QStringLiteral("enable-confirm-closing-tabs"));
            QCOMPARE(args.value("value").toString(), stored);
        }
    }

    // Two Alt+F4 on a window with two tabs stacked two questions, each wanting its own answer.
    // A further close request while one is open asks nothing and leaves the answer to it.
    void aSecondCloseRequestAsksNoSecondQuestion()
    {
        QWidget root;
        root.resize(800, 600);
        root.show();
        window->rootOverlay().setOverlay(&root);
        std::optional<bool> first, second, third;
        auto run = [](WindowContext *w, std::optional<bool> *out) -> Task<void> { *out = co_await closeConfirmDialog(w); };
        runDetached(run(window.get(), &first));
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = root.findChild<QWidget *>("closeConfirmDialog")));
        runDetached(run(window.get(), &second));
        // The second request ends by itself with false while the first is still waiting; its
        // caller then doesn't close, and the one dialog keeps the decision.
        QTRY_VERIFY(second.has_value());
        QCOMPARE(*second, false);
        QCOMPARE(root.findChildren<QWidget *>("closeConfirmDialog").size(), 1);
        QVERIFY(!first.has_value());
        dialog->findChild<QPushButton *>("closeConfirmOk")->click();
        QTRY_VERIFY(first.has_value());
        QCOMPARE(*first, true);
        // Answered: the next request asks again.
        QTRY_VERIFY(root.findChildren<QWidget *>("closeConfirmDialog").isEmpty());
        runDetached(run(window.get(), &third));
        QTRY_COMPARE(root.findChildren<QWidget *>("closeConfirmDialog").size(), 1);
        QTest::keyClick(root.findChild<QWidget *>("closeConfirmDialog"), Qt::Key_Escape);
        QTRY_VERIFY(third.has_value());
        QCOMPARE(*third, false);
    }

    // The width history matters, not just the final width: a bar narrowed from 700 to 300 has to
    // end up as one that was 300 from the start.
    void captionButtonsStandSideBySideBesideHiddenTabs_data()
    {
        QTest::addColumn<int>("kind");
        // The window's widths one after the other; the last is the one looked at.
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("manager, the chat closes") << int(DesktopTabType::cm) << QList<int>{700, 300};
        QTest::newRow("manager, 300 from the start") << int(DesktopTabType::cm) << QList<int>{300};
        QTest::newRow("manager, the chat opens and closes again") << int(DesktopTabType::cm) << QList<int>{300, 700, 300};
        QTest::newRow("session window narrowed beside a column") << int(DesktopTabType::remoteScreen) << QList<int>{1300, 420};
    }
    // The connection manager, 300 wide with three clients: with the hidden-tab drop-down the
    // caption's buttons were squeezed into the room of two, 18 px apart over each other, the
    // close button cut at the window's edge (a click meant for minimise opened the drop-down).
    // Every caption button keeps its 27 px square, side by side at the bar's right end.
    void captionButtonsStandSideBySideBesideHiddenTabs()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, widths);
        const auto type = DesktopTabType(kind);
        DesktopTabController controller(type);
        DesktopTabOptions options;
        options.showMaximize = type != DesktopTabType::cm;
        options.maxLabelWidth = 100;
        QWidget top;
        auto *layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *bar = new DesktopTab(&controller, window.get(), options, &top);
        layout->addWidget(bar);
        WindowActionPanel *panel = attachWindowActionPanel(*window, bar);
        // The strip's scrolling has come to rest.
        const auto resting = [bar] {
            // With no animation at all this is true at once, so the bar counts as resting before
            // its first scroll too.
            const QList<QAbstractAnimation *> scrolls = bar->findChildren<QAbstractAnimation *>();
            return std::none_of(scrolls.begin(), scrolls.end(), [](QAbstractAnimation *a) { return a->state() == QAbstractAnimation::Running; });
        };
        top.setFixedSize(widths.first(), 490);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // The clients come one by one into the shown window; the last one is chosen.
        for (const char *name : {"Anna Schmidt", "Build Runner", "Jonas"}) {
            const QString key = QString::fromLatin1(name);
            controller.add(tab(key));
            QTRY_VERIFY(bar->findChild<QWidget *>(QStringLiteral("tab_") + key));
            QTRY_VERIFY(resting());
        }
        controller.jumpTo(2);
        QTRY_VERIFY(resting());
        // Every width is laid out and left to settle before the next is set; setting them back to
        // back could let the layout skip the states in between.
        for (int width : widths) {
            top.setFixedSize(width, 490);
            QTRY_COMPARE(bar->width(), width);
            QTRY_VERIFY(resting());
        }
        auto *dropDown = panel->findChild<ActionIcon *>(QStringLiteral("tabDropDownButton"));
        QVERIFY(dropDown);
        // The premise of the test: at the last width a tab must be hidden, so that the drop-down
        // takes its place among the caption's buttons.
        QTRY_VERIFY(dropDown->isVisible());
        // Measures the visible buttons afresh on each call and returns the verdict with the places
        // seen, which serve as the failure text.
        const auto placed = [&top, panel] {
            QList<QRect> boxes;
            for (ActionIcon *icon : panel->findChildren<ActionIcon *>())
                if (icon->isVisible())
                    boxes << QRect(icon->mapTo(&top, QPoint()), icon->size());
            std::sort(boxes.begin(), boxes.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
            QString seen;
            // QRect::right() is the last pixel inside. In a window 300 wide the last button has to
            // cover 273 to 299, and 299 is 300 - 1; its left neighbour then covers 246 to 272,
            // since 272 + 1 is 273.
            bool ok = !boxes.isEmpty() && boxes.last().right() == top.width() - 1;
            for (qsizetype i = 0; i < boxes.size(); ++i) {
                ok = ok && boxes[i].size() == QSize(27, 27) && (i == 0 || boxes[i].left() == boxes[i - 1].right() + 1);
                seen += QStringLiteral(" %1+%2").arg(boxes[i].x()).arg(boxes[i].width());
            }
            return std::make_pair(ok, seen);
        };
        QTRY_VERIFY2(placed().first, qPrintable(QStringLiteral("caption buttons at") + placed().second));
    }
};

TESSAVON_TEST_MAIN(WindowActionPanelTest)
#include "window_action_panel_test.moc"
