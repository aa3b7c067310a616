#pragma once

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

    bool installed() const { return !installedVersion.isEmpty(); }
    bool needUpdate() const { return installed() && installedVersion != meta.version; }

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

signals:
    void changed();

private:
    void handlePluginList(const QString &text);
    void handlePluginInstall(const QString &id, const QString &progress);
    void handlePluginUninstall(const QString &id, const QString &progress);
    void sortInstalledFirst();

    QList<PluginInfo *> _plugins;
};
