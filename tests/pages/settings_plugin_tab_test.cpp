// The plugin cards of the settings page in every language the program ships, at the widths the
// page is shown at: every button shows its whole text and every name is whole or elided with
// the whole name in its tool tip.
#include "widgets/window/cut_texts.h"
#include "support/test_support.h"

#include "foundation/my_theme.h"
#include "foundation/window_context.h"
#include "pages/settings_tabs.h"
#include "models/session/session.h"
#include "models/plugin/plugin_manager.h"
#include "models/plugin/plugin_models.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

const char kLongName[] = "Screen Recorder With Automatic Upload To The Company Archive";

const QByteArray kScenario = R"({
  "app_name": "Tessavon", "version": "1.3.0",
  "languages": [["en", "English"], ["de", "Deutsch"]],
  "plugin_host": {"feature_enabled": true, "install_step_ms": 150, "plugins": [
    {"id": "guard", "name": "Clipboard Guard", "version": "2.0.0", "installed_version": "1.8.0", "enabled": false,
     "author": "Tessavon Labs", "description": "Asks before a peer reads the clipboard."},
    {"id": "notes", "name": "Session Notes", "version": "0.9.2", "installed_version": "0.9.1", "enabled": true,
     "author": "Northwind Tools", "description": "Keeps a note per peer.", "options": {"show-on-connect": "1"},
     "ui": {"host|main|settings|plugin": [{"t": "Checkbox", "c": {"key": "show-on-connect", "text": "Show the note when connecting"}}]}},
    {"id": "privacy", "name": "Privacy Screen", "version": "1.2.0", "installed_version": "1.2.0", "enabled": true,
     "author": "Tessavon Labs", "description": "Darkens the screen of this computer while you are away."},
    {"id": "recorder", "name": "Screen Recorder With Automatic Upload To The Company Archive", "version": "3.1.0",
     "installed_version": "3.0.0", "enabled": true, "author": "Nobody in particular, working evenings and weekends from a small office at the far end of the harbour", "description": "A long name."},
    {"id": "viewer", "name": "Log Viewer", "version": "1.0", "installed_version": "", "enabled": false,
     "author": "Nobody", "description": "Not installed yet."}
  ]}
})";

QStringList shippedLanguages()
{
    return QDir(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../core/data/lang")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class SettingsPluginTabTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;
    Session *session = nullptr;
    TessavonImpl &impl() { return window->coreBridge().binding(); }

    // The list as the core sends it.
    void sendList()
    {
        QJsonArray list;
        for (const QJsonValue &p : QJsonDocument::fromJson(kScenario).object().value("plugin_host").toObject().value("plugins").toArray()) {
            const QJsonObject plugin = p.toObject();
            QJsonObject meta;
            for (const char *key : {"id", "name", "version", "author", "description"})
                meta.insert(QLatin1String(key), plugin.value(QLatin1String(key)));
            list.append(QJsonObject{{"source", QJsonObject{{"name", "s"}}}, {"meta", meta}, {"installed_version", plugin.value("installed_version")}});
        }
        pluginState(*window).manager().handleEvent(QJsonObject{{"plugin_list", QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}});
    }

private slots:
    void initTestCase() { MyTheme::apply(*testServices(), ThemeMode::light); }
    void init()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        // The window's model hands the core's plugin list on to the tab.
        session = new Session(*window, std::nullopt, window.get());
        setWindowSession(*window, session);
    }
    void cleanup()
    {
        awaitTask(impl().mainSetLocalOption(QStringLiteral("lang"), QString()));
        setWindowSession(*window, nullptr);
        delete session;
        window.reset();
    }

    void everyTextOfTheCardsIsWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        // The settings tab beside the page's tab list (201 wide): in the main window at its
        // first size (1280), in the settings window's size (768), in a narrow window.
        for (const QString &language : shippedLanguages())
            for (int width : {1079, 567, 380})
                QTest::addRow("%s, %d", qPrintable(language), width) << language << width;
    }
    // In German the buttons of a card with an update ("Aktualisieren", "Deinstallieren",
    // "Aktivieren") were squeezed beside the name on one row and cut, the name with them.
    void everyTextOfTheCardsIsWhole()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        QVERIFY2(shippedLanguages().contains(QStringLiteral("de")), qPrintable(shippedLanguages().join(u' ')));
        awaitTask(impl().mainSetLocalOption(QStringLiteral("lang"), language == QLatin1String("en") ? QString() : language));
        std::unique_ptr<SettingsTab> tab(createPluginTab(*window, nullptr));
        tab->resize(width, 700);
        tab->show();
        sendList();
        // Long texts of a plugin wrap or are cut with an ellipsis inside the card: they ran
        // past its edge.
        pluginState(*window).handleReloading(QJsonObject{
            {"id", "notes"},
            {"location", "host|main|settings|plugin"},
            {"ui", R"([{"t": "Checkbox", "c": {"key": "show-on-connect", "text": "Show the note of the peer every time a session with that peer is connected"}},
                      {"t": "Button", "c": {"key": "about", "text": "About this plugin, its makers, its licence and where to report what goes wrong with it"}}])"}});
        for (const char *id : {"guard", "notes", "privacy", "recorder", "viewer"})
            QTRY_VERIFY2(tab->findChild<QWidget *>(QStringLiteral("pluginCard:") + id), id);
        QTRY_VERIFY(tab->findChild<QWidget *>("pluginButton_about"));
        QWidget *guard = tab->findChild<QWidget *>("pluginCard:guard");
        QTRY_VERIFY(guard->findChild<QPushButton *>("pluginUpdateButton") && guard->findChild<QPushButton *>("pluginUpdateButton")->isVisible());
        QTRY_VERIFY2(cuttexts::find(tab.get()).isEmpty(), qPrintable(cuttexts::find(tab.get()).join(QStringLiteral("\n"))));
        saveShot(tab.get(), QStringLiteral("plugin-tab-%1-%2").arg(language).arg(width));

        for (QLabel *name : tab->findChildren<QLabel *>("pluginName")) {
            const QString card = name->parentWidget()->parentWidget()->parentWidget()->objectName();
            if (card == QLatin1String("pluginCard:recorder") && width < 1079) {
                // Too long for the card: cut at the end, whole in the tool tip.
                QVERIFY2(name->text().endsWith(QChar(0x2026)), qPrintable(name->text()));
                QCOMPARE(name->toolTip(), QString::fromLatin1(kLongName));
            } else if (card != QLatin1String("pluginCard:recorder")) {
                QVERIFY2(!name->text().endsWith(QChar(0x2026)), qPrintable(card + u' ' + name->text()));
                QVERIFY(name->toolTip().isEmpty());
            }
        }
        // Where the buttons fit beside the name they stay there, as the card always showed them.
        if (language == QLatin1String("en") && width == 1079) {
            QWidget *title = guard->findChild<QWidget *>("pluginTitle");
            for (const char *button : {"pluginUpdateButton", "pluginInstallButton", "pluginEnableButton"}) {
                QPushButton *b = guard->findChild<QPushButton *>(button);
                QVERIFY2(b->x() > title->x() + title->width(), button);
                QVERIFY2(b->y() < title->y() + title->height(), button);
            }
        }
    }

    // The section's title "Options" is shown as it is in every language.
    void optionsTitleIsNotTranslated()
    {
        awaitTask(impl().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        std::unique_ptr<SettingsTab> tab(createPluginTab(*window, nullptr));
        tab->resize(1079, 700);
        tab->show();
        sendList();
        QToolButton *toggle = nullptr;
        QTRY_VERIFY((toggle = tab->findChild<QToolButton *>("pluginOptionsToggle")));
        QCOMPARE(toggle->text(), QStringLiteral("Options"));
    }

    // A failed install showed in the blue of progress and vanished when the tab asked for
    // the list again: it stays, as an error, until the user acts on the plugin.
    void failedInstallStaysAnErrorUntilTheUserActs()
    {
        std::unique_ptr<SettingsTab> tab(createPluginTab(*window, nullptr));
        tab->resize(1079, 700);
        tab->show();
        sendList();
        auto card = [&] { return tab->findChild<QWidget *>("pluginCard:viewer"); };
        QTRY_VERIFY(card());
        PluginManager &manager = pluginState(*window).manager();
        manager.handleEvent(QJsonObject{{"plugin_install", "Downloading 30%"}, {"id", "viewer"}});
        QTRY_VERIFY(card() && card()->findChild<QLabel *>("pluginProgress"));
        const QString failure = QStringLiteral("Failed: the package could not be verified");
        manager.handleEvent(QJsonObject{{"plugin_install", failure}, {"id", "viewer"}});
        QLabel *shown = nullptr;
        QTRY_VERIFY(card() && (shown = card()->findChild<QLabel *>("pluginFailure")));
        QCOMPARE(shown->text(), failure);
        QTRY_VERIFY(!card()->findChild<QLabel *>("pluginProgress"));
        QVERIFY2(shown->styleSheet().contains(MyTheme::css(MyTheme::current().error)), qPrintable(shown->styleSheet()));
        // A new list (the tab asks for one on every visit) keeps it.
        sendList();
        QTRY_VERIFY(card() && card()->findChild<QLabel *>("pluginFailure"));
        QCOMPARE(card()->findChild<QLabel *>("pluginFailure")->text(), failure);
        // Installing again: the failure goes.
        card()->findChild<QPushButton *>("pluginInstallButton")->click();
        QTRY_VERIFY(card() && !card()->findChild<QLabel *>("pluginFailure"));
    }

    // "Update" ran the install button's step, which for an installed plugin is an uninstall:
    // the user lost the plugin instead of getting its new version.
    void updateInstallsTheListedVersion()
    {
        std::unique_ptr<SettingsTab> tab(createPluginTab(*window, nullptr));
        tab->resize(1079, 700);
        tab->show();
        sendList();
        QPushButton *update = nullptr;
        QTRY_VERIFY((update = tab->findChild<QWidget *>("pluginCard:guard")
                                  ? tab->findChild<QWidget *>("pluginCard:guard")->findChild<QPushButton *>("pluginUpdateButton")
                                  : nullptr));
        CoreTestApi &api = CoreTestApi::instance();
        api.clearCalls();
        update->click();
        QTRY_COMPARE(api.callsOf("plugin_install").size(), 1);
        const QJsonObject args = api.callsOf("plugin_install").first().value("args").toObject();
        QCOMPARE(args.value("id").toString(), QStringLiteral("guard"));
        QCOMPARE(args.value("b").toBool(), true);
        // The new version installed: the card offers no update any more and keeps the plugin.
        pluginState(*window).manager().handleEvent(QJsonObject{{"plugin_install", "finished"}, {"id", "guard"}});
        QWidget *card = tab->findChild<QWidget *>("pluginCard:guard");
        QTRY_VERIFY(!card->findChild<QPushButton *>("pluginUpdateButton"));
        QCOMPARE(card->findChild<QPushButton *>("pluginInstallButton")->text(), QStringLiteral("Uninstall"));
    }
};

TESSAVON_TEST_ENTRY(SettingsPluginTabTest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scenario.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kScenario) != kScenario.size())
        return 1;
    file.close();
    prepareTestEnvironment(path);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    SettingsPluginTabTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "settings_plugin_tab_test.moc"
