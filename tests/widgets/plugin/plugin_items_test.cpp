/*
 * Checks that plugin controls shown in a settings card, in a session's display menu and on the
 * home page follow the plugin models of one window. A reload message carrying UI text fills the
 * models, option values are then set on them by hand, and the widgets or menu entries built from
 * them are looked up by object name. Each test gets a new window, and the core is replaced by a
 * test double whose answers are set before the test body runs. Changes made after building are
 * polled for.
 */
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "widgets/plugin/plugin_items.h"
#include "models/plugin/plugin_models.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {

// `ui` goes in as a string that itself holds JSON, not as a nested array.
QJsonObject reload(const QString &id, const QString &location, const QString &ui)
{
    return QJsonObject{{"name", "plugin_reload"}, {"id", id}, {"location", location}, {"ui", ui}};
}

// Lists the plugin entries by object name in menu order and skips the menu's own. A checkable
// entry gets its state appended, so a checked `on` of plugin `p` reads "plugin:p:on[x]" and a
// button just "plugin:p:go".
QStringList pluginActions(QMenu &menu)
{
    QStringList names;
    for (QAction *a : menu.actions())
        if (a->objectName().startsWith(QLatin1String("plugin:")))
            names << a->objectName() + (a->isCheckable() ? (a->isChecked() ? "[x]" : "[ ]") : "");
    return names;
}

} // namespace

class PluginItemsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;
    const QString ui = QStringLiteral(
        R"([{"t":"Button","c":{"key":"go","text":"<b>Go</b>"}},{"t":"Checkbox","c":{"key":"on","text":"On"}},{"t":"Checkbox","c":{"key":"gone","text":"Gone"}}])");

    void answerOptions()
    {
        // "on" reads "1", every other key has no value.
        CoreTestApi::instance().override("plugin_get_shared_option", R"([null, true])", -1);
        CoreTestApi::instance().override("plugin_get_session_option", R"([null, true])", -1);
    }

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        answerOptions();
    }
    // Runs once the test's own items, menus and sessions are destroyed, so none of them outlives
    // the window it was built on.
    void cleanup() { window.reset(); }

    void settingsCardDrawsPlainControls()
    {
        PluginState &state = pluginState(*window);
        state.handleReloading(reload("p", kLocationHostMainSettingsPlugin, ui));
        // The empty peer ID here matches the one given to PluginItem below, so both use the same
        // option.
        OptionModel *on = state.getOptionModel(kLocationHostMainSettingsPlugin, "p", "", "on");
        on->setValue(QStringLiteral("1"));
        PluginItem item(*window, "p", "", kLocationHostMainSettingsPlugin, state.getPluginModel("p"));
        auto *button = item.findChild<QPushButton *>("pluginButton_go");
        QVERIFY(button);
        // A plugin's label is plain text, whatever it holds.
        QCOMPARE(button->text(), QStringLiteral("<b>Go</b>"));
        QVERIFY(item.findChild<QWidget *>("pluginCheckbox_on")->findChild<QCheckBox *>()->isChecked());
        QCOMPARE(item.findChild<QWidget *>("pluginCheckbox_on")->findChild<QLabel *>()->textFormat(), Qt::PlainText);
        // No value: the box is not drawn.
        QVERIFY(!item.findChild<QWidget *>("pluginCheckbox_gone"));
        // A click reports the opposite and changes nothing by itself.
        QTest::mouseClick(item.findChild<QWidget *>("pluginCheckbox_on"), Qt::LeftButton);
        QTRY_COMPARE(CoreTestApi::instance().callsOf("plugin_event").size(), 1);
        QVERIFY(item.findChild<QWidget *>("pluginCheckbox_on")->findChild<QCheckBox *>()->isChecked());
        on->setValue(QStringLiteral("0"));
        // The checkbox is looked up afresh on each poll because the item may replace its controls
        // when a value changes; a pointer kept from before could dangle.
        QTRY_VERIFY(item.findChild<QWidget *>("pluginCheckbox_on") &&
                    !item.findChild<QWidget *>("pluginCheckbox_on")->findChild<QCheckBox *>()->isChecked());
    }

    void displayMenuEntriesFollowTheModels()
    {
        PluginState &state = pluginState(*window);
        Session session(*window);
        QMenu menu;
        menu.addAction(QStringLiteral("own entry"));
        appendPluginDisplayMenuEntries(&menu, *window, &session, "123", {});
        QCOMPARE(pluginActions(menu), QStringList{});
        state.handleReloading(reload("p", kLocationClientRemoteToolbarDisplay, ui));
        state.getOptionModel(kLocationClientRemoteToolbarDisplay, "p", "123", "on")->setValue(QStringLiteral("1"));
        menu.clear();
        menu.addAction(QStringLiteral("own entry"));
        appendPluginDisplayMenuEntries(&menu, *window, &session, "123", {});
        // `gone` is missing because its option was never given a value.
        QCOMPARE(pluginActions(menu), (QStringList{"plugin:p:go", "plugin:p:on[x]"}));
        QCOMPARE(menu.actions().first()->text(), QStringLiteral("own entry"));
        // Disabled while the menu is open: the entries go.
        state.clearPlugin("p");
        QTRY_COMPARE(pluginActions(menu), QStringList{});
        // Without a session object nothing is added.
        state.handleReloading(reload("p", kLocationClientRemoteToolbarDisplay, ui));
        // The plugin was loaded again just above, so the empty list comes from the null session
        // and not from the cleared plugin.
        QMenu other;
        appendPluginDisplayMenuEntries(&other, *window, nullptr, "123", {});
        QCOMPARE(pluginActions(other), QStringList{});
    }

    void homePageRowsListRegisteredEntries()
    {
        // The builder returns a widget even with no entries registered, and the caller owns it.
        std::unique_ptr<QWidget> none(buildPluginEntryRows(*window));
        QVERIFY(none->isHidden());
        pluginState(*window).uiManager().registerEntry("Notes");
        std::unique_ptr<QWidget> rows(buildPluginEntryRows(*window));
        QVERIFY(!rows->isHidden());
        QCOMPARE(rows->findChild<QLabel *>()->text(), QStringLiteral("Notes"));
    }
};

// The test class is declared in a .cpp, so moc's output must be included below or its meta-object
// would not link.
TESSAVON_TEST_MAIN(PluginItemsTest)
#include "plugin_items_test.moc"
