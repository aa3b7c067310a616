// A user walks through the plugins of the real program: lists them on the settings page,
// installs one and watches its progress, changes its option, disables it, and uses the
// entries a plugin puts into a remote session's display menu.
#include "journeys/settings_journey_support.h"

#include "foundation/my_theme.h"

#include "pages/desktop_setting_page.h"
#include "pages/settings_tabs.h"
#include "pages/screen/desktop_remote_screen.h"
#include "widgets/session/remote_toolbar.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "models/plugin/plugin_manager.h"
#include "models/plugin/plugin_models.h"
#include "tessavon_impl.h"
#include "foundation/multi_window_manager.h"
#include "base/detached_task.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {

QJsonObject decodedEvent(const QJsonObject &call)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(call.value("args").toObject().value("event").toString().toLatin1())).object();
}

QByteArray eventBytes(const QJsonObject &call)
{
    return QByteArray::fromBase64(call.value("args").toObject().value("event").toString().toLatin1());
}

} // namespace

class PluginJourneyTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<journey::Program> program;

    // The card the list shows: a new list makes new cards, and the replaced ones stay (out of
    // the list) until a later turn; the newest is the one in the list.
    QWidget *card(const QString &id)
    {
        const QList<QWidget *> cards = program->mainHost()->findChildren<QWidget *>(QStringLiteral("pluginCard:") + id);
        return cards.isEmpty() ? nullptr : cards.last();
    }
    QPushButton *button(const QString &id, const char *name)
    {
        QWidget *c = card(id);
        return c ? c->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    }
    RemoteToolbar *toolbar()
    {
        HostWindow *remote = HostWindow::of(program->facility->window(1));
        return remote ? remote->findChild<RemoteToolbar *>() : nullptr;
    }
    QStringList pluginActions(QMenu *menu)
    {
        QStringList names;
        for (QAction *a : menu->actions())
            if (a->objectName().startsWith(QLatin1String("plugin:")))
                names << a->objectName();
        return names;
    }
    QAction *action(QMenu *menu, const QString &name)
    {
        for (QAction *a : menu->actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        program = std::make_unique<journey::Program>();
        program->mainHost()->resize(1280, 800);
    }

    void pluginTabListsThePluginsInstalledFirst()
    {
        DesktopSettingPage::switch2page(*program->mainWindow(), SettingsTabKey::plugin);
        QTRY_VERIFY(card("privacy-screen") && card("session-notes") && card("broken"));
        QWidget *list = program->mainHost()->findChild<QWidget *>("pluginList");
        // The cards can exist before their layout has placed them (both at y 0): wait for it.
        QTRY_COMPARE_LT(card("privacy-screen")->y(), card("session-notes")->y());
        QVERIFY(list->isVisible());
        QVERIFY(button("session-notes", "pluginInstallButton"));
        QCOMPARE(button("session-notes", "pluginInstallButton")->text(), QStringLiteral("Install"));
        QVERIFY(!button("session-notes", "pluginEnableButton"));
        QCOMPARE(button("privacy-screen", "pluginInstallButton")->text(), QStringLiteral("Uninstall"));
        QCOMPARE(button("privacy-screen", "pluginEnableButton")->text(), QStringLiteral("Disable"));
        // Fault once seen: the card kept its first height and cut off its last option (also
        // when its description wraps, as the scenario's does).
        QTRY_VERIFY(button("privacy-screen", "pluginButton_about"));
        QPushButton *about = button("privacy-screen", "pluginButton_about");
        QTRY_VERIFY(card("privacy-screen")->rect().contains(QRect(about->mapTo(card("privacy-screen"), QPoint(0, 0)), about->size())));
    }

    void installShowsProgressThenTheOptions()
    {
        auto &api = CoreTestApi::instance();
        api.clearCalls();
        // The steps the plugin passes through and what its card shows as each arrives (on a busy
        // machine the steps can all arrive in one turn, too quickly to be caught by polling the
        // card). The manager reports every step after the card was rebuilt for it, and it
        // outlives the plugin's record: a list the core sends meanwhile (the tab asks for one on
        // every visit) replaces the records, and the new record's card gets the later steps.
        QStringList passed;
        QStringList shown;
        PluginManager &manager = pluginState(*program->mainWindow()).manager();
        QVERIFY(manager.getPlugin(QStringLiteral("session-notes")));
        connect(&manager, &PluginManager::changed, this, [&] {
            const PluginInfo *info = manager.getPlugin(QStringLiteral("session-notes"));
            const QString progress = info ? info->progress : QString();
            if (!progress.isEmpty() && (passed.isEmpty() || passed.last() != progress))
                passed << progress;
            // Each step rebuilds the card; the labels of earlier steps are only deleted on a
            // later turn, so the newest label (the last one made) is the one shown.
            const QList<QLabel *> labels = card("session-notes") ? card("session-notes")->findChildren<QLabel *>("pluginProgress") : QList<QLabel *>();
            const QString text = labels.isEmpty() ? QString() : labels.last()->text();
            if (!text.isEmpty() && (shown.isEmpty() || shown.last() != text))
                shown << text;
        });
        // A list asked for before the install (as a visit of the tab does) answers while it runs.
        runDetached(program->mainWindow()->coreBridge().binding().pluginListReload());
        button("session-notes", "pluginInstallButton")->click();
        QTRY_COMPARE(api.callsOf("plugin_install").size(), 1);
        QCOMPARE(api.callsOf("plugin_install").first().value("args").toObject().value("b").toBool(), true);
        QTRY_VERIFY(shown.contains(QStringLiteral("Downloading 30%")));
        journey::Program::shot(program->mainHost(), "plugin-installing");
        QTRY_VERIFY_WITH_TIMEOUT(button("session-notes", "pluginEnableButton"), 5000);
        QCOMPARE(button("session-notes", "pluginInstallButton")->text(), QStringLiteral("Uninstall"));
        QCOMPARE(passed, (QStringList{"Downloading 30%", "Downloading 80%", "Installing"}));
        QCOMPARE(shown, passed);
        disconnect(&manager, nullptr, this, nullptr);
        // Its option arrives with the elements the plugin describes.
        QTRY_VERIFY(card("session-notes")->findChild<QWidget *>("pluginCheckbox_show-on-connect"));
        QVERIFY(card("session-notes")->findChild<QWidget *>("pluginCheckbox_show-on-connect")->findChild<QCheckBox *>()->isChecked());
        journey::Program::shot(program->mainHost(), "plugin-installed");
    }

    // "Update" once ran the install button's step, an uninstall for an installed plugin.
    void updateInstallsTheNewVersion()
    {
        auto &api = CoreTestApi::instance();
        api.clearCalls();
        QTRY_VERIFY(button("clipboard-guard", "pluginUpdateButton"));
        QCOMPARE(button("clipboard-guard", "pluginInstallButton")->text(), QStringLiteral("Uninstall"));
        button("clipboard-guard", "pluginUpdateButton")->click();
        QTRY_COMPARE(api.callsOf("plugin_install").size(), 1);
        const QJsonObject args = api.callsOf("plugin_install").first().value("args").toObject();
        QCOMPARE(args.value("id").toString(), QStringLiteral("clipboard-guard"));
        QCOMPARE(args.value("b").toBool(), true);
        // The new version is in: no update offered, the plugin still installed.
        QTRY_VERIFY_WITH_TIMEOUT(card("clipboard-guard") && !button("clipboard-guard", "pluginUpdateButton") &&
                                     !card("clipboard-guard")->findChild<QLabel *>("pluginProgress"),
                                 5000);
        QCOMPARE(button("clipboard-guard", "pluginInstallButton")->text(), QStringLiteral("Uninstall"));
        QCOMPARE(api.callsOf("plugin_install").size(), 1);
        journey::Program::shot(program->mainHost(), "plugin-updated");
    }

    void aFailedInstallLeavesInstall()
    {
        button("broken", "pluginInstallButton")->click();
        QTRY_VERIFY(card("broken")->findChild<QLabel *>("pluginFailure") &&
                    card("broken")->findChild<QLabel *>("pluginFailure")->text().startsWith("Failed"));
        QCOMPARE(button("broken", "pluginInstallButton")->text(), QStringLiteral("Install"));
        // Shown as an error, and still there after the tab asked for the list again.
        auto *failure = card("broken")->findChild<QLabel *>("pluginFailure");
        QVERIFY2(failure->styleSheet().contains(MyTheme::css(MyTheme::current().error)), qPrintable(failure->styleSheet()));
        QPointer<QWidget> before = card("broken");
        runDetached(program->mainWindow()->coreBridge().binding().pluginListReload());
        QTRY_VERIFY(!before && card("broken"));
        QTRY_VERIFY(card("broken")->findChild<QLabel *>("pluginFailure"));
        journey::Program::shot(program->mainHost(), "plugin-failed-install");
    }

    void aCheckboxSendsItsEventAndFollowsTheCore()
    {
        auto &api = CoreTestApi::instance();
        api.clearCalls();
        QWidget *row = card("session-notes")->findChild<QWidget *>("pluginCheckbox_show-on-connect");
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(api.callsOf("plugin_event").size(), 1);
        const QJsonObject call = api.callsOf("plugin_event").first();
        QCOMPARE(
            eventBytes(call),
            QByteArray(
                R"({"id":"session-notes","name":"Session Notes","location":"host|main|settings|plugin","key":"show-on-connect","value":"0","action":""})"));
        QCOMPARE(call.value("args").toObject().value("peer").toString(), QString());
        // The core answers with the new value; the box follows it.
        QTRY_VERIFY(card("session-notes")->findChild<QWidget *>("pluginCheckbox_show-on-connect") &&
                    !card("session-notes")->findChild<QWidget *>("pluginCheckbox_show-on-connect")->findChild<QCheckBox *>()->isChecked());
    }

    void remoteSessionMenuHoldsThePluginEntries()
    {
        auto *window = program->mainWindow();
        auto task = window->multiWindowManager().newRemoteDesktop(QStringLiteral("123456789"));
        awaitTask(std::move(task));
        QTRY_VERIFY_WITH_TIMEOUT(toolbar(), 10000);
        QMenu *menu = nullptr;
        // The session's elements arrive once the remote page asked for them.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     if (menu)
                                         menu->close();
                                     menu = awaitTask(toolbar()->openMenu(QStringLiteral("displayMenu")));
                                     return menu && pluginActions(menu).size() == 2;
                                 }()),
                                 10000);
        QCOMPARE(pluginActions(menu), (QStringList{"plugin:privacy-screen:blank-now", "plugin:privacy-screen:keep-blank"}));
        // After the menu's own entries.
        QCOMPARE(menu->actions().last()->objectName(), QStringLiteral("plugin:privacy-screen:keep-blank"));
        journey::Program::shot(menu, "plugin-display-menu");
        auto &api = CoreTestApi::instance();
        api.clearCalls();
        QAction *keep = action(menu, "plugin:privacy-screen:keep-blank");
        QVERIFY(!keep->isChecked());
        keep->trigger();
        QTRY_COMPARE(api.callsOf("plugin_event").size(), 1);
        const QJsonObject call = api.callsOf("plugin_event").first();
        QCOMPARE(call.value("args").toObject().value("peer").toString(), QStringLiteral("123456789"));
        const QJsonObject msg = decodedEvent(call);
        QCOMPARE(msg.value("location").toString(), QStringLiteral("client|remote|toolbar|display"));
        QCOMPARE(msg.value("value").toString(), QStringLiteral("1"));
        menu->close();
        // Reopened, the entry shows what the core reported.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     menu->close();
                                     menu = awaitTask(toolbar()->openMenu(QStringLiteral("displayMenu")));
                                     QAction *a = menu ? action(menu, "plugin:privacy-screen:keep-blank") : nullptr;
                                     return a && a->isChecked();
                                 }()),
                                 5000);
        api.clearCalls();
        action(menu, "plugin:privacy-screen:blank-now")->trigger();
        QTRY_COMPARE(api.callsOf("plugin_event").size(), 1);
        QCOMPARE(decodedEvent(api.callsOf("plugin_event").first()).value("value").toString(), QString());
        menu->close();
    }

    void disablingRemovesTheOptions()
    {
        auto &api = CoreTestApi::instance();
        api.clearCalls();
        button("privacy-screen", "pluginEnableButton")->click();
        QTRY_COMPARE(api.callsOf("plugin_enable").size(), 1);
        QCOMPARE(api.callsOf("plugin_enable").first().value("args").toObject().value("v").toBool(), false);
        QTRY_COMPARE(button("privacy-screen", "pluginEnableButton")->text(), QStringLiteral("Enable"));
        QVERIFY(!card("privacy-screen")->findChild<QWidget *>("pluginOptions"));
        // The open session's menu has lost the plugin's entries too.
        QMenu *menu = awaitTask(toolbar()->openMenu(QStringLiteral("displayMenu")));
        QVERIFY(menu);
        QCOMPARE(pluginActions(menu), QStringList{});
        menu->close();
        // Enabled again, its elements come back from the core.
        button("privacy-screen", "pluginEnableButton")->click();
        QTRY_VERIFY(card("privacy-screen")->findChild<QWidget *>("pluginCheckbox_blank-on-connect"));
    }
};

TESSAVON_TEST_ENTRY(PluginJourneyTest)
{
    journey::prepareWithScenario(journey::pluginScenario());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PluginJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "plugin_journey_test.moc"
