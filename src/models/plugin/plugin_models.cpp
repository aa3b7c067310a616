/*
 * Holds the interface elements and option values that plugins contribute to a window, and carries
 * messages between them and the core. Session events enter through attachPluginHandlers and are
 * passed by name to the window's PluginState, which is made on first use. Elements are filed by
 * location, then by plugin, then by element key; option models are filed under a key built from
 * location, plugin, peer and option. User actions go the other way, through sendEvent, as a JSON
 * text in UTF-8. A static list of all live states lets one call clear a plugin's elements in every
 * window.
 */
#include "models/plugin/plugin_models.h"

#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/shared/session_core.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "foundation/core_bridge.h"
#include "models/plugin/plugin_manager.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <stdexcept>

namespace {

// With required set, an absent or null key does not fail but gives an empty text, so the result
// then always holds a value. Without it the same case gives none. A value of another type throws
// either way.
std::optional<QString> fieldText(const QJsonObject &c, const char *key, bool required)
{
    const QJsonValue v = c.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        if (required)
            return QString();
        return std::nullopt;
    }
    if (!v.isString())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return v.toString();
}

// Stricter than fieldText: absent and null throw too. An empty text is accepted.
QString requiredEventText(const QJsonObject &event, const char *key)
{
    const QJsonValue v = event.value(QLatin1String(key));
    if (!v.isString())
        throw std::runtime_error(std::string("\"") + key + "\" is missing or not a text");
    return v.toString();
}

} // namespace

// ---- described elements ----

std::shared_ptr<UiType> UiType::create(const QJsonObject &map)
{
    // A "t" that is absent or not a text reads as empty and so matches no kind.
    const QString t = map.value(QLatin1String("t")).toString();
    const QJsonValue c = map.value(QLatin1String("c"));
    if (t == QLatin1String("Button")) {
        if (!c.isObject())
            throw std::runtime_error("\"c\" is not an object");
        auto b = std::make_shared<UiButton>();
        b->fromJson(c.toObject());
        return b;
    }
    if (t == QLatin1String("Checkbox")) {
        if (!c.isObject())
            throw std::runtime_error("\"c\" is not an object");
        auto b = std::make_shared<UiCheckbox>();
        // The qualified call runs the base reader directly, which fills key, text, tooltip and
        // action.
        b->UiType::fromJson(c.toObject());
        return b;
    }
    // An unknown kind gives null instead of throwing, so handleReloading can leave out that
    // element and keep the rest of the list.
    return nullptr;
}

void UiType::fromJson(const QJsonObject &c)
{
    // Dereferencing is allowed here because a required field never comes back as none; an element
    // without "key" gets the empty key.
    key = *fieldText(c, "key", true);
    text = *fieldText(c, "text", true);
    tooltip = fieldText(c, "tooltip", false);
    action = fieldText(c, "action", false);
}

void UiButton::fromJson(const QJsonObject &c)
{
    icon = fieldText(c, "icon", false);
    UiType::fromJson(c);
}

// Merges by key: an element with a known key takes the old one's place, a new key goes to the end,
// and elements not mentioned stay. [a, b] with [b2, c] added, where b2 has the key of b, becomes
// [a, b2, c]. Elements without a key share the empty one, so the last of them replaces the others.
// The items must not hold null pointers.
void PluginModel::add(const QList<std::shared_ptr<UiType>> &items)
{
    for (const auto &item : items) {
        bool found = false;
        for (auto &existing : _items) {
            if (existing->key == item->key) {
                existing = item;
                found = true;
            }
        }
        if (!found)
            _items << item;
    }
    // Sent once after the whole batch, so listeners do not see a half-merged list.
    emit changed();
}

PluginModel *LocationModel::model(const QString &pluginId) const
{
    for (const auto &[id, m] : _models)
        if (id == pluginId)
            return m;
    return nullptr;
}

void LocationModel::add(const QString &pluginId, const QList<std::shared_ptr<UiType>> &items)
{
    // For a plugin already present, only its own PluginModel notifies; the location's changed() is
    // kept for a change in the set of plugins.
    if (PluginModel *existing = model(pluginId)) {
        existing->add(items);
        return;
    }
    auto *m = new PluginModel(this);
    // Filled before it is entered in the list, so whoever reacts to changed() below finds the
    // model complete.
    m->add(items);
    _models.emplace_back(pluginId, m);
    emit changed();
}

void LocationModel::remove(const QString &pluginId)
{
    for (auto it = _models.begin(); it != _models.end(); ++it) {
        if (it->first == pluginId) {
            // Deletion is deferred, so views that still hold the model can let go of it when
            // changed() reaches them.
            if (it->second)
                it->second->deleteLater();
            // Erasing invalidates the iterator, so the loop has to end here.
            _models.erase(it);
            break;
        }
    }
    emit changed();
}

// ---- messages ----

QJsonObject MsgFromUi::toJson() const
{
    // QJsonObject sorts its keys; the text form below keeps the order of the record.
    return QJsonObject{{QStringLiteral("id"), id},   {QStringLiteral("name"), name},   {QStringLiteral("location"), location},
                       {QStringLiteral("key"), key}, {QStringLiteral("value"), value}, {QStringLiteral("action"), action}};
}

// Builds the JSON by hand to fix the order of the keys; each value passes through quoted(), so
// quotes and line breaks inside it cannot break the text.
QString MsgFromUi::toString() const
{
    auto quoted = [](const QString &s) {
        // One-element array gives the JSON text of the string with the standard escapes.
        const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
        // Cuts off the brackets of the array: ["a"] has 5 bytes, and the 3 from position 1 are "a"
        // with its quotes.
        return QString::fromUtf8(a.mid(1, a.size() - 2));
    };
    // All values are given to a single arg() call, which fills the places in one pass. Chained
    // calls would also replace a "%2" that happens to stand inside an earlier value.
    return QStringLiteral("{\"id\":%1,\"name\":%2,\"location\":%3,\"key\":%4,\"value\":%5,\"action\":%6}")
        .arg(quoted(id), quoted(name), quoted(location), quoted(key), quoted(value), quoted(action));
}

QByteArray MsgFromUi::toBytes() const
{
    return toString().toUtf8();
}

// ---- entry rows ----

void PluginUiManager::registerEntry(const QString &title)
{
    // A title is listed once however often it is registered, though changed() is sent each time.
    if (!_titles.contains(title))
        _titles << title;
    emit changed();
}

// ---- the window's state ----

namespace {
// Shared by all windows. Being local to the function, the list is created on first use, whatever
// the order in which static objects are set up.
QList<QPointer<PluginState>> &liveStates()
{
    static QList<QPointer<PluginState>> states;
    return states;
}
} // namespace

PluginState::PluginState(WindowContext &window, QObject *parent)
    : QObject(parent), _window(window), _manager(new PluginManager(this)), _uiManager(new PluginUiManager(this))
{
    // Sweeps out entries whose state is gone before adding this one.
    liveStates().removeAll(nullptr);
    liveStates() << this;
}

PluginState::~PluginState()
{
    // A QPointer is cleared only in the QObject destructor, which runs after this body, so the
    // entry still compares equal to this.
    liveStates().removeAll(this);
}

void PluginState::clearPluginInEveryWindow(const QString &pluginId)
{
    // Works on a copy: clearPlugin emits signals, and a listener that creates or destroys a state
    // would change the shared list during the loop. The check below skips a state destroyed
    // meanwhile.
    const QList<QPointer<PluginState>> states = liveStates();
    for (const auto &state : states)
        if (state)
            state->clearPlugin(pluginId);
}

// Gives the one PluginState of a window, creating it on the first call.
PluginState &pluginState(WindowContext &window)
{
    if (auto existing = window.registry().tryFind<PluginState>())
        return *existing;
    // The window is the QObject parent and deletes the state, hence the registry entry without
    // ownership.
    auto *state = new PluginState(window, &window);
    window.registry().putUnowned<PluginState>(state);
    return *state;
}

// Adds the elements a plugin describes for a location. Without an id or a location the event is
// ignored silently; any later failure is logged here and does not reach the caller.
void PluginState::handleReloading(const QJsonObject &event)
{
    const QJsonValue id = event.value(QLatin1String("id"));
    const QJsonValue location = event.value(QLatin1String("location"));
    if (id.isUndefined() || id.isNull() || location.isUndefined() || location.isNull())
        return;
    try {
        const QJsonValue ui = event.value(QLatin1String("ui"));
        if (!ui.isString())
            throw std::runtime_error("\"ui\" is not a text");
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(ui.toString().toUtf8(), &err);
        if (err.error != QJsonParseError::NoError)
            throw std::runtime_error(err.errorString().toStdString());
        if (!doc.isArray())
            throw std::runtime_error("\"ui\" is not a list");
        // Elements are collected first and added only when the whole list has been read, so one
        // bad element means that none of the event is applied.
        QList<std::shared_ptr<UiType>> items;
        for (const QJsonValue &v : doc.array()) {
            if (!v.isObject())
                throw std::runtime_error("an element is not an object");
            if (auto item = UiType::create(v.toObject()))
                items << item;
        }
        // Checked inside the try, so a wrong type is logged like a decoding failure instead of
        // being thrown.
        if (!id.isString() || !location.isString())
            throw std::runtime_error("\"id\" or \"location\" is not a text");
        // A list without a usable element changes nothing: elements shown earlier stay, and no
        // empty model is created.
        if (!items.isEmpty())
            addLocationUi(location.toString(), id.toString(), items);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed handleReloading, json decode of ui, ") + QString::fromUtf8(e.what()) + QStringLiteral(" "));
    }
}

// Wrong or missing values throw to the caller here, unlike in handleReloading.
void PluginState::handleOption(const QJsonObject &event)
{
    const QString location = requiredEventText(event, "location");
    const QString id = requiredEventText(event, "id");
    const QString key = requiredEventText(event, "key");
    const QString value = requiredEventText(event, "value");
    const QJsonValue peerValue = event.value(QLatin1String("peer"));
    // Stays empty without a "peer", and the empty id is then part of the key under which the
    // option model is looked up.
    QString peer;
    if (!peerValue.isUndefined() && !peerValue.isNull()) {
        if (!peerValue.isString())
            throw std::runtime_error("\"peer\" is not a text");
        peer = peerValue.toString();
    }
    updateOption(location, id, peer, key, value);
}

// The "content" is itself a JSON text inside the event. If it cannot be decoded, that is logged
// and the event dropped, whereas a decoded message box with a malformed "c" throws. Kinds other
// than "MsgBox" are ignored.
void PluginState::handlePluginEvent(const QJsonObject &event, const std::function<void(const QJsonObject &)> &msgBox)
{
    const QJsonValue content = event.value(QLatin1String("content"));
    QJsonObject object;
    {
        QString error;
        if (!content.isString()) {
            error = QStringLiteral("not a text");
        } else {
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(content.toString().toUtf8(), &err);
            if (err.error != QJsonParseError::NoError)
                error = err.errorString();
            else if (!doc.isObject())
                error = QStringLiteral("not an object");
            else
                object = doc.object();
        }
        if (!error.isEmpty()) {
            // A value that is not a text is wrapped in an array for the log, as a QJsonDocument
            // can hold only an array or an object at its top.
            debugPrint(QStringLiteral("Json decode plugin event content failed: ") + error + QStringLiteral(", ") +
                       (content.isString() ? content.toString() : QString::fromUtf8(QJsonDocument(QJsonArray{content}).toJson(QJsonDocument::Compact))));
            return;
        }
    }
    if (object.value(QLatin1String("t")).toString() != QLatin1String("MsgBox"))
        return;
    const QJsonValue c = object.value(QLatin1String("c"));
    if (!c.isObject())
        throw std::runtime_error("\"c\" of the plugin message box is not an object");
    // Calling an empty std::function would throw, so a caller may pass none to ignore message
    // boxes.
    if (msgBox)
        msgBox(c.toObject());
}

LocationModel *PluginState::locationModel(const QString &location) const
{
    for (const auto &[loc, model] : _locationModels)
        if (loc == location)
            return model;
    return nullptr;
}

void PluginState::addLocationUi(const QString &location, const QString &pluginId, const QList<std::shared_ptr<UiType>> &items)
{
    LocationModel *model = locationModel(location);
    // The model of a location is created with its first elements and then stays, even after
    // clearPlugin has emptied it.
    if (!model) {
        model = new LocationModel(this);
        _locationModels.emplace_back(location, model);
    }
    model->add(pluginId, items);
    emit elementsChanged();
}

void PluginState::updateOption(const QString &location, const QString &pluginId, const QString &peerId, const QString &key, const QString &value)
{
    // Only an option that getOptionModel has already created a model for is updated; for others
    // the value is dropped, and getOption asks the core when it is needed.
    if (OptionModel *m = _optionModels.value(OptionModel::key(location, pluginId, peerId, key)))
        m->setValue(value);
}

PluginModel *PluginState::getPluginModel(const QString &pluginId) const
{
    // Looks in the main settings location only; elements the plugin has elsewhere are not found
    // here.
    LocationModel *loc = locationModel(kLocationHostMainSettingsPlugin);
    return loc ? loc->model(pluginId) : nullptr;
}

// Returns the same model for the same four values, creating it if needed. The state owns it, and
// updateOption finds it under the same key, so a view that asks for the model first receives later
// values.
OptionModel *PluginState::getOptionModel(const QString &location, const QString &pluginId, const QString &peerId, const QString &key)
{
    const QString k = OptionModel::key(location, pluginId, peerId, key);
    OptionModel *m = _optionModels.value(k);
    if (!m) {
        m = new OptionModel(this);
        _optionModels.insert(k, m);
    }
    return m;
}

// Removes the plugin's elements in every location of this window; its option models are kept.
void PluginState::clearPlugin(const QString &pluginId)
{
    for (const auto &[loc, model] : _locationModels)
        model->remove(pluginId);
    emit elementsChanged();
}

// Comes from the manager's current list, so it is empty while the plugin is not listed.
QString PluginState::pluginName(const QString &pluginId) const
{
    const PluginInfo *p = _manager->getPlugin(pluginId);
    return p ? p->meta.name : QString();
}

void PluginState::sendEvent(const QString &pluginId, const QString &peerId, const QString &location, const QString &key, std::optional<bool> value)
{
    MsgFromUi msg;
    msg.id = pluginId;
    msg.name = pluginName(pluginId);
    msg.location = location;
    msg.key = key;
    // The value has three forms: "1" for true, "0" for false, and an empty text when the action
    // carries no value.
    msg.value = value ? (*value ? QStringLiteral("1") : QStringLiteral("0")) : QString();
    if (!_window.coreBridge().hasBinding())
        return;
    // Started without waiting, so the caller learns nothing of the outcome.
    runDetached(_window.coreBridge().binding().pluginEvent(pluginId, peerId, msg.toBytes()), QStringLiteral("pluginEvent"));
}

// A value already in the model wins; otherwise the core is asked, for the peer's option if a peer
// id is given and for the shared one if it is empty. What the core answers is returned but not
// stored in the model. An exception is logged and gives none.
std::optional<QString> PluginState::getOption(OptionModel *model, const QString &pluginId, const QString &peerId, const QString &key)
{
    if (model && model->value())
        return model->value();
    try {
        TessavonImpl &impl = _window.coreBridge().binding();
        if (!peerId.isEmpty())
            return impl.pluginGetSessionOption(pluginId, peerId, key);
        return impl.pluginGetSharedOption(pluginId, key);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to get option \"") + key + QStringLiteral("\", ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// ---- native ui ----

bool NativeUiHandler::onEvent(WindowContext &window, const QVariantMap &event)
{
    // False is returned for other events and for unknown actions, true once an action has been
    // dealt with.
    if (event.value(QStringLiteral("name")).toString() != QLatin1String("native_ui"))
        return false;
    const QString action = event.value(QStringLiteral("action")).toString();
    // Only checks that the value is a whole number; the number itself is not kept. An absent or
    // null value throws only when it is required.
    auto requireInt = [&](const QString &key, bool required) {
        const QVariant v = event.value(key);
        if (!v.isValid() || v.isNull()) {
            if (required)
                throw std::runtime_error(("\"" + key + "\" is missing").toStdString());
            return;
        }
        bool ok = false;
        const double d = v.toDouble(&ok);
        // The round trip through qint64 exposes fractions: 2.5 becomes 2 and differs. Texts and
        // booleans are excluded by type, because QVariant would turn "5" into 5 and true into 1.
        if (!ok || d != double(qint64(d)) || v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool)
            throw std::runtime_error(("\"" + key + "\" is not an integer").toStdString());
    };
    if (action == QLatin1String("select_peers")) {
        requireInt(QStringLiteral("cb"), true);
        requireInt(QStringLiteral("user_data"), false);
        // The picker shows nothing and never answers, so the native function is never
        // called from here.
        debugPrint(QStringLiteral("native_ui select_peers: no peer picker"));
        return true;
    }
    if (action == QLatin1String("register_ui_entry")) {
        requireInt(QStringLiteral("on_tap_cb"), true);
        requireInt(QStringLiteral("user_data"), false);
        const QVariant title = event.value(QStringLiteral("title"));
        // An absent or null title is accepted and registered as an empty text.
        if (title.isValid() && !title.isNull() && title.typeId() != QMetaType::QString)
            throw std::runtime_error("\"title\" is not a text");
        onRegisterUiEntry(window, title.toString());
        return true;
    }
    return false;
}

void NativeUiHandler::onRegisterUiEntry(WindowContext &window, const QString &title)
{
    pluginState(window).uiManager().registerEntry(title);
}

// ---- session events ----

namespace {
// The parameters are taken by value so that they live in the coroutine's own frame and not with
// the caller. Exceptions that the handlers throw for wrongly typed values are not caught here.
Task<void> pluginEventTask(QPointer<SessionCore> session, QPointer<SessionState> sessionState, QString name, QJsonObject event)
{
    // The window is reached through the session, so nothing can be done once that is gone.
    if (!session)
        co_return;
    PluginState &state = pluginState(session->window());
    if (name == QLatin1String("plugin_manager")) {
        state.manager().handleEvent(event);
    } else if (name == QLatin1String("plugin_reload")) {
        state.handleReloading(event);
    } else if (name == QLatin1String("plugin_option")) {
        state.handleOption(event);
    } else if (name == QLatin1String("plugin_event")) {
        // The callback holds guarded pointers and shows the box only while both the session and
        // its state exist.
        state.handlePluginEvent(event, [session, sessionState](const QJsonObject &c) {
            if (session && sessionState)
                sessionState->handleMsgBox(c, session->sessionId, true);
        });
    }
    co_return;
}
} // namespace

// Registers one handler for each of the four event names. Each handler carries its own copy of the
// name, by which the shared pluginEventTask picks the action.
void attachPluginHandlers(SessionCore &session, SessionEventDecoder &events, SessionState &state)
{
    // The handlers keep guarded pointers rather than the references, since an event may arrive
    // after the session or its state is destroyed.
    QPointer<SessionCore> guard(&session);
    QPointer<SessionState> stateGuard(&state);
    for (const char *name : {"plugin_manager", "plugin_reload", "plugin_option", "plugin_event"}) {
        const QString n = QString::fromLatin1(name);
        events.registerExternalHandler(n,
                                       [guard, stateGuard, n](QJsonObject event) { return pluginEventTask(guard, stateGuard, n, std::move(event)); });
    }
}
