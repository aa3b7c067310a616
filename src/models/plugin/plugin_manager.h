#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// The listed description of a plugin.
struct Meta {
    QString id;
    QString name;
    QString version;
    QString description;
    QString author;
};

// One plugin of the list: its description and the installed version (empty when it is not
// installed). Notifies on install and uninstall progress.
class PluginInfo : public QObject {
    Q_OBJECT
public:
    PluginInfo(Meta meta, QString installedVersion, QObject *parent = nullptr)
        : QObject(parent), meta(std::move(meta)), installedVersion(std::move(installedVersion))
    {
    }

    Meta meta;
    QString installedVersion;
    // The last progress text of a running install or uninstall (empty once it ended).
    QString progress;
    // The text of an install or uninstall that failed; it stays, also through a new list,
    // until the user acts on the plugin (PluginManager::clearFailure).
    QString failure;

    bool installed() const { return !installedVersion.isEmpty(); }
    bool needUpdate() const { return installed() && installedVersion != meta.version; }

    // Whether a progress text tells that the install or uninstall failed.
    static bool isFailure(const QString &progress);

    // "finished" and the empty text mark the plugin installed; any progress notifies.
    void setInstall(const QString &progress);
    // Only the empty text marks the plugin uninstalled; any progress notifies.
    void setUninstall(const QString &progress);

signals:
    void changed();
};

// The window's copy of the core's plugin list, installed plugins first. Fed by the
// "plugin_manager" event.
class PluginManager : public QObject {
    Q_OBJECT
public:
    explicit PluginManager(QObject *parent = nullptr) : QObject(parent) {}

    const QList<PluginInfo *> &plugins() const { return _plugins; }
    PluginInfo *getPlugin(const QString &id) const;

    // Throws std::runtime_error when a key holds a value of the wrong type.
    void handleEvent(const QJsonObject &event);
    // The user acted on the plugin (install, update, uninstall, enable): its failure goes.
    void clearFailure(const QString &id);

signals:
    void changed();

private:
    void handlePluginList(const QString &text);
    void handlePluginInstall(const QString &id, const QString &progress);
    void handlePluginUninstall(const QString &id, const QString &progress);
    void sortInstalledFirst();
    void keepFailure(const PluginInfo &plugin);

    QList<PluginInfo *> _plugins;
    // Failures by plugin id, handed on to the plugin of the next list.
    QHash<QString, QString> _failures;
};
