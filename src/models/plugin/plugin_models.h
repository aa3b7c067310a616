#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PluginManager;
class WindowContext;

// The two places where plugin-described elements are drawn.
inline const QString kLocationClientRemoteToolbarDisplay = QStringLiteral("client|remote|toolbar|display");
inline const QString kLocationHostMainSettingsPlugin = QStringLiteral("host|main|settings|plugin");

// A described element of a "plugin_reload" event.
class UiType {
public:
    virtual ~UiType() = default;
    QString key;
    QString text;
    std::optional<QString> tooltip;
    std::optional<QString> action;

    // A button, a check box, or none for any other "t". Throws std::runtime_error when "c"
    // is not an object or a field has the wrong type.
    static std::shared_ptr<UiType> create(const QJsonObject &map);

protected:
    void fromJson(const QJsonObject &c);
};

class UiButton : public UiType {
public:
    std::optional<QString> icon;
    void fromJson(const QJsonObject &c);
};

class UiCheckbox : public UiType {};

// One plugin's elements at one location, replaced by key.
class PluginModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const QList<std::shared_ptr<UiType>> &items() const { return _items; }
    bool isEmpty() const { return _items.isEmpty(); }
    void add(const QList<std::shared_ptr<UiType>> &items);

signals:
    void changed();

private:
    QList<std::shared_ptr<UiType>> _items;
};

// Every plugin's model at one location, in insertion order.
class LocationModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::vector<std::pair<QString, QPointer<PluginModel>>> &pluginModels() const { return _models; }
    bool isEmpty() const { return _models.empty(); }
    PluginModel *model(const QString &pluginId) const;
    void add(const QString &pluginId, const QList<std::shared_ptr<UiType>> &items);
    // Removes the plugin's model (when there is one) and notifies in every case.
    void remove(const QString &pluginId);

signals:
    void changed();

private:
    std::vector<std::pair<QString, QPointer<PluginModel>>> _models;
};

// The last value the core reported for one element; none until a "plugin_option" arrives.
class OptionModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QString> &value() const { return _value; }
    void setValue(const std::optional<QString> &value)
    {
        _value = value;
        emit changed();
    }
    static QString key(const QString &location, const QString &pluginId, const QString &peerId, const QString &elementKey)
    {
        return location + u'|' + pluginId + u'|' + peerId + u'|' + elementKey;
    }

signals:
    void changed();

private:
    std::optional<QString> _value;
};

// The message to a plugin when the user presses a described button or toggles a box.
struct MsgFromUi {
    QString id;
    QString name;
    QString location;
    QString key;
    QString value;
    QString action;

    QJsonObject toJson() const;
    QString toString() const;
    // The bytes sent to the core: the whole UTF-8 text, so names and labels outside ASCII
    // reach the plugin intact.
    QByteArray toBytes() const;
};

namespace ConfigItem {
// Only "1" is on.
inline bool isTrue(const std::optional<QString> &value)
{
    return value && *value == QLatin1String("1");
}
} // namespace ConfigItem

// The entry rows that plugins register through "native_ui" (shown on the home page).
class PluginUiManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A title registered again keeps its place.
    void registerEntry(const QString &title);
    const QStringList &entries() const { return _titles; }

signals:
    void changed();

private:
    QStringList _titles;
};

// The plugin state of one window: the plugin list, the elements by location, the option
// values and the registered entry rows.
class PluginState : public QObject {
    Q_OBJECT
public:
    explicit PluginState(WindowContext &window, QObject *parent = nullptr);
    ~PluginState() override;

    WindowContext &window() const { return _window; }
    PluginManager &manager() const { return *_manager; }
    PluginUiManager &uiManager() const { return *_uiManager; }

    // "plugin_reload": merges the described elements; a bad "ui" is logged and changes nothing.
    void handleReloading(const QJsonObject &event);
    // "plugin_option": throws std::runtime_error for a missing or wrongly typed key.
    void handleOption(const QJsonObject &event);
    // "plugin_event": a "MsgBox" content goes to the message-box step.
    void handlePluginEvent(const QJsonObject &event, const std::function<void(const QJsonObject &)> &msgBox);

    void addLocationUi(const QString &location, const QString &pluginId, const QList<std::shared_ptr<UiType>> &items);
    void updateOption(const QString &location, const QString &pluginId, const QString &peerId, const QString &key, const QString &value);
    LocationModel *getLocationModel() const { return locationModel(kLocationClientRemoteToolbarDisplay); }
    LocationModel *locationModel(const QString &location) const;
    PluginModel *getPluginModel(const QString &pluginId) const;
    OptionModel *getOptionModel(const QString &location, const QString &pluginId, const QString &peerId, const QString &key);
    void clearPlugin(const QString &pluginId);
    // The windows of this process share one program: disabling a plugin in the settings
    // takes its elements out of every window (the open sessions' menus too).
    static void clearPluginInEveryWindow(const QString &pluginId);

    // The display name of a listed plugin, or the empty text.
    QString pluginName(const QString &pluginId) const;
    // Sends a user action to the plugin (not awaited); value none for buttons.
    void sendEvent(const QString &pluginId, const QString &peerId, const QString &location, const QString &key, std::optional<bool> value);
    // The value an element shows: the reported one, else the core's session or shared option.
    std::optional<QString> getOption(OptionModel *model, const QString &pluginId, const QString &peerId, const QString &key);

signals:
    // A plugin's elements appeared at a location, or a plugin's elements were removed.
    void elementsChanged();

private:
    WindowContext &_window;
    PluginManager *_manager;
    PluginUiManager *_uiManager;
    std::vector<std::pair<QString, LocationModel *>> _locationModels;
    QHash<QString, OptionModel *> _optionModels;
};

// The window's plugin state, created on first use.
PluginState &pluginState(WindowContext &window);

// Handlers of global native events.
class NativeHandler {
public:
    virtual ~NativeHandler() = default;
    virtual bool onEvent(WindowContext &window, const QVariantMap &event) = 0;
};

// Keeps no state: the window it is given holds the plugin entries.
class NativeUiHandler : public NativeHandler {
public:
    // Throws std::runtime_error when a required key is missing or of the wrong type.
    bool onEvent(WindowContext &window, const QVariantMap &event) override;
    void onRegisterUiEntry(WindowContext &window, const QString &title);
};

// Routes the plugin events of a session object's decoder to the window's plugin state; a
// message box a plugin asks for is shown through the session's state.
class SessionCore;
class SessionEventDecoder;
class SessionState;
void attachPluginHandlers(SessionCore &session, SessionEventDecoder &events, SessionState &state);
