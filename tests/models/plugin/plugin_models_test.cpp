/*
 * Runs the plugin state of a window against a recording core: events go in, and models, signals
 * and calls to the core are checked. A reload event names a plugin and a location and carries its
 * elements as JSON text, from which a plugin model below a location model is built or merged.
 * Option events update option models that were asked for before, and sendEvent goes the other way,
 * packing a message for the core as base64. Each test gets a fresh window after the core has been
 * reset, so models and recorded calls do not leak into the next.
 */
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "models/plugin/plugin_manager.h"
#include "models/plugin/plugin_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

// The ui value is JSON text held in a JSON string, not a nested array; a real array is one of the
// bad forms tested below.
QJsonObject reload(const QString &id, const QString &location, const QString &ui)
{
    return QJsonObject{{"name", "plugin_reload"}, {"id", id}, {"location", location}, {"ui", ui}};
}

// The t member picks the element type and c holds its content. The text is inserted without
// escaping, so it must not contain quotes or backslashes.
QString element(const QString &t, const QString &key, const QString &text = {})
{
    return QStringLiteral(R"({"t":"%1","c":{"key":"%2","text":"%3"}})").arg(t, key, text);
}

// Reduces the model to key=text pairs, so one comparison covers the order, the keys and the
// replaced contents.
QStringList keysOf(PluginModel *m)
{
    QStringList keys;
    for (const auto &i : m->items())
        keys << i->key + u'=' + i->text;
    return keys;
}

} // namespace

class PluginModelsTest : public QObject {
    Q_OBJECT
private:
    // Owns the window whose plugin state the tests reach through pluginState, so replacing it
    // gives them new models.
    std::unique_ptr<WindowContext> window;

private slots:
    void init()
    {
        // The order matters: the core is reset before a window uses it, and the calls recorded
        // while the bridge starts are cleared last, so a test that counts calls begins at zero.
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        CoreTestApi::instance().clearCalls();
    }
    void cleanup() { window.reset(); }

    void reloadKeepsButtonsAndCheckboxesInOrder()
    {
        PluginState &state = pluginState(*window);
        // The slider is a type the model does not take. It is dropped without failing the reload,
        // and the button and the checkbox keep their order.
        const QString ui = u'[' + element("Button", "a") + u',' + element("Slider", "s") + u',' + element("Checkbox", "b") + u']';
        state.handleReloading(reload("p1", kLocationHostMainSettingsPlugin, ui));
        PluginModel *m = state.getPluginModel("p1");
        QVERIFY(m);
        QCOMPARE(m->items().size(), 2);
        QVERIFY(dynamic_cast<UiButton *>(m->items()[0].get()));
        QVERIFY(dynamic_cast<UiCheckbox *>(m->items()[1].get()));
    }

    void badReloadChangesNothing_data()
    {
        QTest::addColumn<QJsonValue>("ui");
        // An empty list is valid but gives nothing to show, so it is the one row that need not log
        // a failure.
        QTest::newRow("empty list") << QJsonValue("[]");
        QTest::newRow("not a text") << QJsonValue(QJsonArray{});
        QTest::newRow("bad json") << QJsonValue("[{");
        QTest::newRow("not a list") << QJsonValue("{}");
        // The first element is good and the second is not. The reload is refused as a whole, so
        // not even the first may appear.
        QTest::newRow("element without c") << QJsonValue(u'[' + element("Button", "a") + QStringLiteral(R"(,{"t":"Button"}])"));
        QTest::newRow("number as text") << QJsonValue(QStringLiteral(R"([{"t":"Button","c":{"key":"a","text":5}}])"));
    }
    void badReloadChangesNothing()
    {
        QFETCH(QJsonValue, ui);
        LogCapture log;
        PluginState &state = pluginState(*window);
        QJsonObject event = reload("p1", kLocationHostMainSettingsPlugin, {});
        event.insert("ui", ui);
        QSignalSpy added(&state, &PluginState::elementsChanged);
        state.handleReloading(event);
        QCOMPARE(added.size(), 0);
        // A refused reload must not leave an empty location model behind either.
        QVERIFY(!state.locationModel(kLocationHostMainSettingsPlugin));
        if (QTest::currentDataTag() != QLatin1String("empty list"))
            QVERIFY(log.contains("Failed handleReloading, json decode of ui, "));
    }

    void mergeReplacesByKeyAndAppendsNewKeys()
    {
        PluginState &state = pluginState(*window);
        const QString loc = kLocationClientRemoteToolbarDisplay;
        state.handleReloading(reload("p", loc, u'[' + element("Button", "a", "0") + u',' + element("Button", "c", "0") + u']'));
        LocationModel *location = state.locationModel(loc);
        QVERIFY(location);
        PluginModel *model = location->model("p");
        // The spies come after the first reload, which created the location and the plugin model,
        // so they count just the two merges.
        QSignalSpy locationSpy(location, &LocationModel::changed);
        QSignalSpy modelSpy(model, &PluginModel::changed);
        // The list was a=0, c=0. a is replaced where it stands, c is not mentioned and stays, and
        // b is new and goes to the end. The next reload then turns b into 2 in place and appends
        // x.
        state.handleReloading(reload("p", loc, u'[' + element("Button", "a", "1") + u',' + element("Button", "b", "1") + u']'));
        QCOMPARE(keysOf(model), (QStringList{"a=1", "c=0", "b=1"}));
        state.handleReloading(reload("p", loc, u'[' + element("Button", "b", "2") + u',' + element("Button", "x", "1") + u']'));
        QCOMPARE(keysOf(model), (QStringList{"a=1", "c=0", "b=2", "x=1"}));
        // A second reload of the same plugin notifies only its model.
        QCOMPARE(locationSpy.size(), 0);
        QCOMPARE(modelSpy.size(), 2);
    }

    void optionReachesOnlyShownElements()
    {
        PluginState &state = pluginState(*window);
        QJsonObject option{{"name", "plugin_option"}, {"location", kLocationHostMainSettingsPlugin}, {"id", "p"}, {"key", "k"}, {"value", "1"}};
        // No model yet: dropped, and none is created.
        state.handleOption(option);
        // Asking for the model is what creates it. The empty third argument is the peer and
        // matches an event that names none. The value is still unset, so the event sent before was
        // not stored for later.
        OptionModel *m = state.getOptionModel(kLocationHostMainSettingsPlugin, "p", "", "k");
        QVERIFY(!m->value());
        QSignalSpy spy(m, &OptionModel::changed);
        state.handleOption(option);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(m->value(), std::optional<QString>("1"));
        // A peer names a different option.
        option.insert("peer", "123");
        option.insert("value", "0");
        state.handleOption(option);
        // The event for peer 123 belongs to another option model, so the value 0 must not arrive
        // in this one.
        QCOMPARE(m->value(), std::optional<QString>("1"));
    }

    void optionWithWrongTypesFails_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        // Undefined stands for a missing key: the test removes the key from the event instead of
        // inserting a value.
        QTest::newRow("value missing") << "value" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("value a number") << "value" << QJsonValue(1);
        QTest::newRow("peer a number") << "peer" << QJsonValue(2);
        QTest::newRow("key missing") << "key" << QJsonValue(QJsonValue::Undefined);
    }
    void optionWithWrongTypesFails()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject option{{"name", "plugin_option"}, {"location", "l"}, {"id", "p"}, {"key", "k"}, {"value", "1"}};
        if (value.isUndefined())
            option.remove(key);
        else
            option.insert(key, value);
        // Wrong types are thrown to the caller, not logged, unlike a bad reload.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, pluginState(*window).handleOption(option));
    }

    void optionValueIsReadFromTheCoreUntilReported_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("op");
        // The peer decides which call is made: an empty one asks for the shared option, any other
        // for the option of that session.
        QTest::newRow("settings card") << ""
                                       << "plugin_get_shared_option";
        QTest::newRow("session") << "123456"
                                 << "plugin_get_session_option";
    }
    void optionValueIsReadFromTheCoreUntilReported()
    {
        QFETCH(QString, peer);
        QFETCH(QString, op);
        auto &core = CoreTestApi::instance();
        // The core answers with a JSON pair; its first element, the text 7, is what getOption
        // returns.
        core.override(op, R"(["7", true])", -1);
        PluginState &state = pluginState(*window);
        OptionModel *m = state.getOptionModel("loc", "p", peer, "k");
        QCOMPARE(state.getOption(m, "p", peer, "k"), std::optional<QString>("7"));
        QCOMPARE(core.callsOf(op).size(), 1);
        // Read again on every build until the core reports a value.
        state.getOption(m, "p", peer, "k");
        QCOMPARE(core.callsOf(op).size(), 2);
        // Once the model has a value of its own, getOption returns that and leaves the core alone,
        // so the call count stays at 2.
        m->setValue(QStringLiteral("1"));
        QCOMPARE(state.getOption(m, "p", peer, "k"), std::optional<QString>("1"));
        QCOMPARE(core.callsOf(op).size(), 2);
        core.clearOverride(op);
    }

    void onlyOneIsTrue_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<bool>("on");
        // The text 1 is what counts as true. Spellings such as true or Y do not, and neither does
        // a missing value.
        QTest::newRow("1") << std::optional<QString>("1") << true;
        QTest::newRow("true") << std::optional<QString>("true") << false;
        QTest::newRow("Y") << std::optional<QString>("Y") << false;
        QTest::newRow("none") << std::optional<QString>() << false;
    }
    void onlyOneIsTrue()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(bool, on);
        QCOMPARE(ConfigItem::isTrue(value), on);
    }

    // Fault mended: the message was sent as the low 8 bits of each UTF-16 unit, so every
    // text outside ASCII reached the plugin garbled.
    void eventBytesCarryTheWholeUtf8Text()
    {
        auto &state = pluginState(*window);
        // The plugin must be listed first, because the name in the message is looked up by id in
        // the manager. Its umlaut and check mark are characters that need more than one byte in
        // UTF-8.
        state.manager().handleEvent(QJsonObject{
            {"name", "plugin_manager"},
            {"plugin_list",
             QStringLiteral(
                 R"([{"source":{"name":"s"},"meta":{"id":"p","name":"Bildschirm-Wächter ✓","version":"1","author":"a"},"installed_version":"1"}])")}});
        state.sendEvent("p", "", kLocationHostMainSettingsPlugin, "schlüssel", true);
        // The call is not made within sendEvent itself, so the test waits for it to be recorded.
        QTRY_COMPARE(CoreTestApi::instance().callsOf("plugin_event").size(), 1);
        const QJsonObject args = CoreTestApi::instance().callsOf("plugin_event").first().value("args").toObject();
        // The message sits in the arguments as base64 text and has to be decoded before its bytes
        // can be compared.
        const QByteArray bytes = QByteArray::fromBase64(args.value("event").toString().toLatin1());
        // Comparing the raw bytes fixes the order of the keys as well as the encoding; the ticked
        // value goes out as the text 1.
        QCOMPARE(bytes,
                 QStringLiteral(
                     R"({"id":"p","name":"Bildschirm-Wächter ✓","location":"host|main|settings|plugin","key":"schlüssel","value":"1","action":""})")
                     .toUtf8());
        QCOMPARE(args.value("peer").toString(), QString());
        QCOMPARE(args.value("id").toString(), QStringLiteral("p"));
    }

    void eventOfAnUnlistedPluginHasNoName_data()
    {
        QTest::addColumn<std::optional<bool>>("value");
        QTest::addColumn<QString>("sent");
        // A button has no state, so its value is sent as an empty text, which a receiver can tell
        // from the 0 of an unticked box.
        QTest::newRow("button") << std::optional<bool>() << "";
        QTest::newRow("ticked") << std::optional<bool>(true) << "1";
        QTest::newRow("unticked") << std::optional<bool>(false) << "0";
    }
    void eventOfAnUnlistedPluginHasNoName()
    {
        QFETCH(std::optional<bool>, value);
        QFETCH(QString, sent);
        // No list was loaded, so ghost has no name to look up. The event is sent all the same,
        // with an empty name and the peer passed through.
        pluginState(*window).sendEvent("ghost", "987", kLocationClientRemoteToolbarDisplay, "k", value);
        QTRY_COMPARE(CoreTestApi::instance().callsOf("plugin_event").size(), 1);
        const QJsonObject args = CoreTestApi::instance().callsOf("plugin_event").first().value("args").toObject();
        const QJsonObject msg = QJsonDocument::fromJson(QByteArray::fromBase64(args.value("event").toString().toLatin1())).object();
        QCOMPARE(msg.value("name").toString(), QString());
        QCOMPARE(msg.value("value").toString(), sent);
        QCOMPARE(msg.value("location").toString(), kLocationClientRemoteToolbarDisplay);
        QCOMPARE(args.value("peer").toString(), QStringLiteral("987"));
    }

    void clearPluginNotifiesEveryLocation()
    {
        PluginState &state = pluginState(*window);
        state.handleReloading(reload("a", kLocationHostMainSettingsPlugin, u'[' + element("Button", "x") + u']'));
        state.handleReloading(reload("b", kLocationClientRemoteToolbarDisplay, u'[' + element("Button", "y") + u']'));
        // The spies are set up after both reloads, so each counts nothing but the clearing.
        QSignalSpy settings(state.locationModel(kLocationHostMainSettingsPlugin), &LocationModel::changed);
        QSignalSpy toolbar(state.locationModel(kLocationClientRemoteToolbarDisplay), &LocationModel::changed);
        state.clearPlugin("a");
        QCOMPARE(settings.size(), 1);
        // The toolbar never held plugin a and is still notified, so listeners must not take the
        // signal as proof that their own content changed.
        QCOMPARE(toolbar.size(), 1);
        QVERIFY(!state.getPluginModel("a"));
        // Plugin b keeps its model: clearing removes the named plugin, although the signal goes to
        // both locations.
        QVERIFY(state.getLocationModel()->model("b"));
    }

    void pluginEventShowsOnlyMessageBoxes()
    {
        PluginState &state = pluginState(*window);
        QList<QJsonObject> shown;
        // Stands in for showing the message box and collects the content it would be given.
        auto step = [&](const QJsonObject &c) { shown << c; };
        LogCapture log;
        // Content that is no JSON is logged and dropped, and an element of another type is passed
        // over. Neither reaches the callback, so one entry is expected after the three events.
        state.handlePluginEvent(QJsonObject{{"content", "nope"}}, step);
        QVERIFY(log.contains("Json decode plugin event content failed: "));
        state.handlePluginEvent(QJsonObject{{"content", R"({"t":"Other","c":{}})"}}, step);
        state.handlePluginEvent(
            QJsonObject{{"content", R"({"t":"MsgBox","c":{"type":"info","title":"T","text":"<b>x</b>","link":"","hasRetry":false}})"}}, step);
        QCOMPARE(shown.size(), 1);
        // The text is handed on as it came, markup included; whatever shows it decides how to
        // treat the tags.
        QCOMPARE(shown.first().value("text").toString(), QStringLiteral("<b>x</b>"));
        // With the type right but c a number, there is no content to hand over and the error goes
        // to the caller.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, state.handlePluginEvent(QJsonObject{{"content", R"({"t":"MsgBox","c":1})"}}, step));
    }

    void nativeUiRegistersEntries()
    {
        NativeUiHandler h;
        // The result tells whether the event was taken: another name or an unknown action gives
        // false and leaves the event to others.
        QVERIFY(!h.onEvent(*window, {{"name", "other"}}));
        QVERIFY(!h.onEvent(*window, {{"name", "native_ui"}, {"action", "unknown"}}));
        QVERIFY(h.onEvent(*window, {{"name", "native_ui"}, {"action", "register_ui_entry"}, {"on_tap_cb", 1}, {"title", "A"}}));
        QVERIFY(h.onEvent(*window, {{"name", "native_ui"}, {"action", "register_ui_entry"}, {"on_tap_cb", 1}, {"title", "B"}}));
        QVERIFY(h.onEvent(*window, {{"name", "native_ui"}, {"action", "register_ui_entry"}, {"on_tap_cb", 1}, {"title", "A"}}));
        QVERIFY(h.onEvent(*window, {{"name", "native_ui"}, {"action", "register_ui_entry"}, {"on_tap_cb", 1}}));
        // Four registrations leave three entries: the second A adds nothing, and a missing title
        // is kept as an empty text.
        QCOMPARE(pluginState(*window).uiManager().entries(), (QStringList{"A", "B", ""}));
        // Both callbacks are required and must be numbers: a missing on_tap_cb and a cb given as
        // text each throw instead of returning false.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, h.onEvent(*window, {{"name", "native_ui"}, {"action", "register_ui_entry"}}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, h.onEvent(*window, {{"name", "native_ui"}, {"action", "select_peers"}, {"cb", "x"}}));
        // The picker never answers, so the native function is never called.
        QVERIFY(h.onEvent(*window, {{"name", "native_ui"}, {"action", "select_peers"}, {"cb", 1234}, {"user_data", 5}}));
    }
};

TESSAVON_TEST_MAIN(PluginModelsTest)
#include "plugin_models_test.moc"
