/*
 * Builds menu entries without opening a menu: an entry's build() gets a fake host or none, and the
 * row it returns is clicked directly. The tests then look at what the click caused: whether the
 * host was popped, which callbacks ran and in what order, and what was written to the option or
 * observable behind a switch. Rows are built without a parent, so each test owns and deletes its
 * own. The last test runs two ready-made session entries against the recording core to see which
 * call they make.
 */
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "widgets/controls/menu_entry.h"
#include "foundation/core_bridge.h"
#include "base/task.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>

namespace {

// Stands in for the open menu. After one pop() it reports that it cannot pop again, as a closed
// menu would, and the count shows whether an entry asked for closing.
struct FakeHost : PopupMenuHost {
    bool open = true;
    int pops = 0;
    // Not owned, and null unless a test wants to see where the pop falls among the entry's own
    // callbacks.
    QStringList *order = nullptr;
    bool canPop() const override { return open; }
    void pop() override
    {
        ++pops;
        open = false;
        if (order)
            *order << QStringLiteral("pop");
    }
};

// A stored option that may refuse what it is asked to store.
struct FakeOption {
    bool stored = false;
    bool refuse = false;
    QList<bool> writes;
    int reads = 0;
};

// Awaits nothing, so once started it runs to its end in the same call; the tests can therefore
// check the counts without running the event loop. The option is held by pointer and must outlive
// the entry that reads it.
Task<bool> readOption(FakeOption *o)
{
    ++o->reads;
    co_return o->stored;
}

Task<void> writeOption(FakeOption *o, bool value)
{
    // Recorded before the refusal is looked at, so a test can tell what was asked for from what
    // was stored.
    o->writes << value;
    if (!o->refuse)
        o->stored = value;
    co_return;
}

Task<void> failingWrite(bool)
{
    throw std::runtime_error("cannot store");
    // Not reached, but it makes the function a coroutine. The exception then goes into the task,
    // where the code that awaits it sees it, instead of leaving straight from the call.
    co_return;
}

// Gives null unless the entry built exactly one item. The callers put the result in a unique_ptr,
// which deletes the row at the end of the test.
QWidget *onlyChild(const QList<PopupMenuEntry> &items)
{
    return items.size() == 1 ? items.first().child : nullptr;
}

// Reads the colour from the label's property, not from its palette. The row must hold a label, as
// the result of the search is used unchecked.
QColor labelColor(QWidget *row)
{
    return row->findChild<QLabel *>()->property("menuTextColor").value<QColor>();
}

} // namespace

class MenuEntryTest : public QObject {
    Q_OBJECT
private slots:
    void buttonWithoutEnabledIsEnabledAndGetsAnObservable()
    {
        auto entry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Open"), [] {});
        // The observable stays null until build() makes one, so code that wants to switch an entry
        // off before building has to supply its own.
        QVERIFY(!entry->enabled);
        FakeHost host;
        std::unique_ptr<QWidget> row(onlyChild(entry->build(nullptr, &host, MenuConfig{})));
        QVERIFY(entry->enabled);
        QVERIFY(entry->enabled->value());
        QVERIFY(row->isEnabled());
        QCOMPARE(row->height(), 20);
        QCOMPARE(labelColor(row.get()), MenuEntryBase::enabledStyle(nullptr).color);
    }

    void disablingWhileOpenGreysAndBlocksThePress()
    {
        int selected = 0;
        auto entry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Open"), [&selected] { ++selected; });
        FakeHost host;
        std::unique_ptr<QWidget> row(onlyChild(entry->build(nullptr, &host, MenuConfig{})));
        // Possible because build() has just filled in the observable. The row is subscribed to it,
        // so the change shows on the row that already exists.
        entry->enabled->setValue(false);
        QVERIFY(!row->isEnabled());
        QCOMPARE(labelColor(row.get()), QColor(Qt::gray));
        QCOMPARE(row->findChild<QLabel *>()->font().pixelSize(), 14);
        // QAbstractButton::click() does nothing on a disabled button, so neither the action nor
        // the host hears of this press.
        static_cast<QAbstractButton *>(row.get())->click();
        QCOMPARE(selected, 0);
        QCOMPARE(host.pops, 0);
        // The same row works again without being rebuilt.
        entry->enabled->setValue(true);
        static_cast<QAbstractButton *>(row.get())->click();
        QCOMPARE(selected, 1);
    }

    void pressingClosesThenReportsThenSelects_data()
    {
        QTest::addColumn<bool>("closeOnSelect");
        QTest::addColumn<bool>("canPop");
        QTest::addColumn<QStringList>("order");
        // The menu has to be gone before the action runs, so that whatever the action opens does
        // not meet a menu still on screen.
        QTest::newRow("closes the menu first") << true << true << QStringList{"pop", "closed", "select"};
        QTest::newRow("stays open") << false << true << QStringList{"select"};
        // Here closing is wanted but the host cannot pop, so onClosed is skipped as well: it
        // reports a real closing, not a wish for one.
        QTest::newRow("nothing to close") << true << false << QStringList{"select"};
    }
    void pressingClosesThenReportsThenSelects()
    {
        QFETCH(bool, closeOnSelect);
        QFETCH(bool, canPop);
        QFETCH(QStringList, order);
        QStringList log;
        auto entry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Open"), [&log] { log << "select"; });
        entry->closeOnSelect = closeOnSelect;
        // All three sources write to the same list, so one comparison checks both which of them
        // ran and their order.
        entry->onClosed = [&log] { log << "closed"; };
        FakeHost host;
        host.open = canPop;
        host.order = &log;
        std::unique_ptr<QWidget> row(onlyChild(entry->build(nullptr, &host, MenuConfig{})));
        static_cast<QAbstractButton *>(row.get())->click();
        QCOMPARE(log, order);
    }

    void dividerTakesTheSeparatorHeight_data()
    {
        QTest::addColumn<double>("height");
        QTest::newRow("lists") << 3.0;
        QTest::newRow("column chooser") << 12.0;
    }
    void dividerTakesTheSeparatorHeight()
    {
        QFETCH(double, height);
        MenuConfig config;
        config.separatorHeight = height;
        // A divider needs no host, as it has nothing to select. Its item carries a kind and a
        // height taken from the config.
        auto items = MenuEntryDivider().build(nullptr, nullptr, config);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().kind, PopupMenuEntry::Kind::divider);
        QCOMPARE(items.first().height, height);
        QVERIFY(!MenuEntryDivider().closeOnSelect);
    }

    void rowWidthFollowsTheConfig()
    {
        auto shortEntry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Go"), [] {});
        auto longEntry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Add to address book"), [] {});
        // With menuWidth left at its default the row follows its text, so the longer label asks
        // for more room.
        MenuConfig own;
        std::unique_ptr<QWidget> a(onlyChild(shortEntry->build(nullptr, nullptr, own)));
        std::unique_ptr<QWidget> b(onlyChild(longEntry->build(nullptr, nullptr, own)));
        QCOMPARE_LT(a->sizeHint().width(), b->sizeHint().width());
        MenuConfig fixed;
        // A set width overrides the text: both rows become 240 wide, however short or long their
        // labels are.
        fixed.menuWidth = 240;
        std::unique_ptr<QWidget> c(onlyChild(shortEntry->build(nullptr, nullptr, fixed)));
        std::unique_ptr<QWidget> d(onlyChild(longEntry->build(nullptr, nullptr, fixed)));
        QCOMPARE(c->width(), 240);
        QCOMPARE(d->width(), 240);
    }

    void switchShowsWhatWasReallyStored_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("shown");
        QTest::newRow("stored as asked") << false << true;
        // The write finishes without an error yet changes nothing, so the entry can find out only
        // by reading the option again.
        QTest::newRow("option cannot change") << true << false;
    }
    void switchShowsWhatWasReallyStored()
    {
        QFETCH(bool, refuse);
        QFETCH(bool, shown);
        FakeOption option;
        option.refuse = refuse;
        // The entry gets a reader and a writer, not the value itself; building it already starts
        // the first read.
        auto entry = std::make_shared<MenuEntrySwitch>([&option] { return readOption(&option); },
                                                       [&option](bool v) { return writeOption(&option, v); }, "Show");
        QCOMPARE(option.reads, 1); // read at once
        FakeHost host;
        std::unique_ptr<QWidget> row(onlyChild(entry->build(nullptr, &host, MenuConfig{})));
        auto *box = row->findChild<QCheckBox *>("menuEntryCheckBox");
        QVERIFY(!box->isChecked());
        box->click();
        QCOMPARE(option.writes, QList<bool>{true});
        QCOMPARE(entry->current()->value(), shown);
        // The click has ticked the box by itself. With a refusing option the sequence is write
        // true, read back false, so the entry has to take the tick away again to show what is
        // stored.
        QCOMPARE(box->isChecked(), shown);
        QCOMPARE(host.pops, 1); // MenuEntrySwitch closes on select
    }

    void switchStartsFromTheReader()
    {
        FakeOption option;
        option.stored = true;
        auto entry = std::make_shared<MenuEntrySwitch>([&option] { return readOption(&option); },
                                                       [&option](bool v) { return writeOption(&option, v); }, "Show");
        // The reader returned true during construction, so the value is right before any row
        // exists.
        QVERIFY(entry->current()->value());
        QVERIFY(entry->closeOnSelect);
        QCOMPARE(entry->switchKind, SwitchType::scheckbox);
    }

    void syncSwitchWithoutCloseKeepsTheMenuOpen()
    {
        auto column = std::make_shared<ObservableBool>(false);
        QList<bool> writes;
        // This kind of switch has no reader: it starts from the observable it is given and shows
        // that. The last argument is closeOnSelect.
        auto entry = std::make_shared<MenuEntrySwitchSync>(
            [&writes](bool v) -> Task<void> {
                // The writer here records the value and leaves the observable alone, so the change
                // seen in `column` below is made by the entry once the writer has finished.
                writes << v;
                co_return;
            },
            column, "Hostname", false);
        FakeHost host;
        std::unique_ptr<QWidget> row(onlyChild(entry->build(nullptr, &host, MenuConfig{})));
        // A press on the row and a press on its check box do the same thing: the row turns false
        // into true, the box turns it back, which gives the writes true, false.
        static_cast<QAbstractButton *>(row.get())->click();
        QVERIFY(column->value());
        auto *box = row->findChild<QCheckBox *>("menuEntryCheckBox");
        QVERIFY(box->isChecked());
        box->click();
        QVERIFY(!column->value());
        QCOMPARE(writes, (QList<bool>{true, false}));
        QCOMPARE(host.pops, 0);
    }

    void setOptionWithNoneDoesNothing()
    {
        FakeOption option;
        auto entry = std::make_shared<MenuEntrySwitch>([&option] { return readOption(&option); },
                                                       [&option](bool v) { return writeOption(&option, v); }, "Show");
        // No value means no write and no second read; the one read counted below comes from the
        // constructor.
        QCoro::waitFor(entry->setOption(std::nullopt));
        QVERIFY(option.writes.isEmpty());
        QCOMPARE(option.reads, 1);
    }

    void disabledSwitchReactsToNothing()
    {
        // Handed in already false, so the row is built in the disabled state; setting it to true
        // later reaches an existing row.
        auto enabled = std::make_shared<ObservableBool>(false);
        auto column = std::make_shared<ObservableBool>(false);
        int writes = 0;
        auto entry = std::make_shared<MenuEntrySwitchSync>(
            [&writes](bool) -> Task<void> {
                ++writes;
                co_return;
            },
            column, "Hostname", true, enabled);
        FakeHost host;
        std::unique_ptr<QWidget> row(onlyChild(entry->build(nullptr, &host, MenuConfig{})));
        auto *box = row->findChild<QCheckBox *>("menuEntryCheckBox");
        QVERIFY(!box->isEnabled());
        static_cast<QAbstractButton *>(row.get())->click();
        QCOMPARE(writes, 0);
        QCOMPARE(host.pops, 0);
        // The check box follows `enabled` while the menu is open; the row's own press was
        // fixed when it was built.
        enabled->setValue(true);
        QVERIFY(box->isEnabled());
        static_cast<QAbstractButton *>(row.get())->click();
        QCOMPARE(writes, 0);
        box->click();
        QCOMPARE(writes, 1);
    }

    void failingWriterLeavesTheValueAndIsLogged()
    {
        // Must exist before the click, since the failure is logged while the click is handled.
        LogCapture logs;
        auto column = std::make_shared<ObservableBool>(false);
        auto entry = std::make_shared<MenuEntrySwitchSync>([](bool v) { return failingWrite(v); }, column, "Hostname");
        std::unique_ptr<QWidget> row(onlyChild(entry->build(nullptr, nullptr, MenuConfig{})));
        // The writer's exception must not escape through the click. It ends in the log, and the
        // observable keeps false because it is set after a successful write.
        static_cast<QAbstractButton *>(row.get())->click();
        QVERIFY(!column->value());
        QVERIFY(logs.contains("cannot store"));
    }

    void entriesJoinInOrder()
    {
        QList<std::shared_ptr<MenuEntryBase>> entries{
            std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("Connect"), [] {}),
            std::make_shared<MenuEntryDivider>(),
            std::make_shared<MenuEntrySwitchSync>([](bool) -> Task<void> { co_return; }, std::make_shared<ObservableBool>(true), "Favorite"),
        };
        // The items keep the order of the entries, with one item for each of these three.
        const auto items = buildMenuItems(nullptr, nullptr, entries, MenuConfig{});
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].child->objectName(), QStringLiteral("menuEntryButton"));
        QCOMPARE(items[1].kind, PopupMenuEntry::Kind::divider);
        QCOMPARE(items[2].child->objectName(), QStringLiteral("menuEntrySwitch"));
        // Nothing else owns these rows. Deleting is harmless for an item whose child is null.
        for (const auto &item : items)
            delete item.child;
    }

    void sessionEntriesCallTheCoreAndDismiss_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("label");
        QTest::newRow("ctrl alt del") << "cad"
                                      << "session_ctrl_alt_del"
                                      << "Insert Ctrl + Alt + Del";
        QTest::newRow("lock") << "lock"
                              << "session_lock_screen"
                              << "Insert Lock";
    }
    void sessionEntriesCallTheCoreAndDismiss()
    {
        QFETCH(QString, which);
        QFETCH(QString, op);
        QFETCH(QString, label);
        WindowContext window(testServices(), DesktopType::remote, 1);
        // The bridge must be initialised before an entry can call the core through it.
        QCoro::waitFor(window.coreBridge().init(QStringLiteral("remote,1")));
        // Cleared after init(), so that calls made while starting up are not among those looked at
        // below.
        CoreTestApi::instance().clearCalls();
        const QUuid session = QUuid::createUuid();
        int dismissed = 0;
        auto dismiss = [&dismissed] { ++dismissed; };
        auto entry =
            which == "cad" ? RemoteMenuEntry::insertCtrlAltDel(&window, session, dismiss) : RemoteMenuEntry::insertLock(&window, session, dismiss);
        QVERIFY(entry->closeOnSelect);
        // These entries carry their own row padding, wider on the left than on the right.
        QCOMPARE(entry->padding, QMargins(8, 0, 5, 0));
        FakeHost host;
        std::unique_ptr<QWidget> row(onlyChild(entry->build(nullptr, &host, MenuConfig{})));
        QCOMPARE(row->findChild<QLabel *>()->text(), label);
        static_cast<QAbstractButton *>(row.get())->click();
        // The dismissing callback and the pop both happen within the click, so they are checked
        // without waiting.
        QCOMPARE(dismissed, 1);
        QCOMPARE(host.pops, 1);
        // The call may reach the core after the click has returned, hence the wait; exactly one is
        // expected.
        QTRY_COMPARE(CoreTestApi::instance().callsOf(op).size(), 1);
        // The core is given the session as plain text without the braces that QUuid::toString()
        // adds by default.
        QCOMPARE(CoreTestApi::instance().callsOf(op).first()["args"].toObject()["sessionId"].toString(), session.toString(QUuid::WithoutBraces));
    }
};

TESSAVON_TEST_MAIN(MenuEntryTest)
#include "menu_entry_test.moc"
