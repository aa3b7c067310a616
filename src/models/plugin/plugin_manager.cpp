/*
 * Keeps a window's plugin list in step with the core's messages. handleEvent sends a message to
 * one of three handlers: a list text replaces all PluginInfo objects, while install and uninstall
 * progress updates a single one, found by its id. The text of a failure is held twice, in the
 * PluginInfo and in a table by id, so that it outlives the objects a new list discards. Each
 * handler that changes something sorts installed plugins to the front before it emits changed().
 */
#include "models/plugin/plugin_manager.h"

#include "base/debug_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

// Marks the failures of decoding a plugin list, which handlePluginList catches and logs. The plain
// runtime_error of eventText is a different type and leaves handleEvent.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A missing key reads as an undefined value, so the one isString() test turns away absent, null
// and wrongly typed values alike. An empty text passes.
QString requiredText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw DecodeError(std::string("'") + key + "' is missing or not a text");
    return v.toString();
}

// Absent and null both give a null QString, so the caller cannot tell them from an empty text;
// only another type throws.
QString pluginOptionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        throw DecodeError(std::string("'") + key + "' is not a text");
    return v.toString();
}

// A text value of the event, or none when absent or null; any other type fails the event.
std::optional<QString> eventText(const QJsonObject &event, const char *key)
{
    const QJsonValue v = event.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw std::runtime_error(std::string("\"") + key + "\" of plugin_manager is not a text");
    return v.toString();
}

// One list record; none for a record without "source" or "meta".
std::optional<std::pair<Meta, QString>> pluginFromRecord(const QJsonObject &record)
{
    const QJsonValue source = record.value(QLatin1String("source"));
    if (source.isUndefined() || source.isNull())
        return std::nullopt;
    if (!source.isObject())
        throw DecodeError("'source' is not an object");
    const QJsonObject s = source.toObject();
    // The results of these three calls are dropped: they only check types, and a wrong one throws
    // and so ends the decoding of the whole list.
    requiredText(s, "name");
    pluginOptionalText(s, "url");
    pluginOptionalText(s, "description");
    const QJsonValue metaValue = record.value(QLatin1String("meta"));
    if (metaValue.isUndefined() || metaValue.isNull())
        return std::nullopt;
    if (!metaValue.isObject())
        throw DecodeError("'meta' is not an object");
    const QJsonObject m = metaValue.toObject();
    // Only the type is checked; nothing of it reaches Meta.
    const QJsonValue publish = m.value(QLatin1String("publish_info"));
    if (!publish.isUndefined() && !publish.isNull() && !publish.isObject())
        throw DecodeError("'publish_info' is not an object");
    Meta meta;
    meta.id = requiredText(m, "id");
    meta.name = requiredText(m, "name");
    meta.version = requiredText(m, "version");
    meta.description = pluginOptionalText(m, "description");
    meta.author = requiredText(m, "author");
    pluginOptionalText(m, "home");
    pluginOptionalText(m, "license");
    pluginOptionalText(m, "source");
    // The installed version stands in the record itself, beside "meta". The key must be there, but
    // its text may be empty, which means not installed.
    const QString installed = requiredText(record, "installed_version");
    pluginOptionalText(record, "invalid_reason");
    return std::make_pair(meta, installed);
}

} // namespace

// Only the start of the text counts, in any case: "failed: no space" and "ERROR 5" are failures,
// "Download failed" is not.
bool PluginInfo::isFailure(const QString &progress)
{
    return progress.startsWith(QLatin1String("Failed"), Qt::CaseInsensitive) || progress.startsWith(QLatin1String("Error"), Qt::CaseInsensitive);
}

void PluginInfo::setInstall(const QString &progress)
{
    // "finished" is folded into the empty text first, so both take the path that marks the plugin
    // installed. With "Failed x", installedVersion stays as it was, failure becomes "Failed x" and
    // progress is emptied; with "50%", progress becomes "50%" and an earlier failure is wiped.
    const QString p = progress == QLatin1String("finished") ? QString() : progress;
    if (p.isEmpty())
        installedVersion = meta.version;
    // A failure ends the install: it is no progress any more, and it stays to be read.
    failure = isFailure(p) ? p : QString();
    this->progress = failure.isEmpty() ? p : QString();
    emit changed();
}

void PluginInfo::setUninstall(const QString &progress)
{
    // This tests the text as it came, before "finished" is folded into the empty text below:
    // "finished" ends the progress but leaves installedVersion alone.
    if (progress.isEmpty())
        installedVersion.clear();
    const QString p = progress == QLatin1String("finished") ? QString() : progress;
    failure = isFailure(p) ? p : QString();
    this->progress = failure.isEmpty() ? p : QString();
    emit changed();
}

void PluginManager::clearFailure(const QString &id)
{
    // Both copies have to go: one left in the table would come back with the next list. The table
    // entry is removed even when the plugin is not listed at present.
    _failures.remove(id);
    if (PluginInfo *plugin = getPlugin(id); plugin && !plugin->failure.isEmpty()) {
        plugin->failure.clear();
        emit plugin->changed();
    }
}

// The object belongs to the manager and is deleted after the next list arrives, so look it up
// again by id rather than keep the pointer.
PluginInfo *PluginManager::getPlugin(const QString &id) const
{
    for (PluginInfo *p : _plugins)
        if (p->meta.id == id)
            return p;
    return nullptr;
}

void PluginManager::handleEvent(const QJsonObject &event)
{
    // A list wins over the other keys. A key counts as present even with an empty text, which
    // matters because an empty progress text reports an end.
    if (const auto list = eventText(event, "plugin_list")) {
        handlePluginList(*list);
        return;
    }
    const auto install = eventText(event, "plugin_install");
    const auto id = eventText(event, "id");
    if (install && id) {
        handlePluginInstall(*id, *install);
        return;
    }
    const auto uninstall = eventText(event, "plugin_uninstall");
    if (uninstall && id) {
        handlePluginUninstall(*id, *uninstall);
        return;
    }
    debugPrint(QStringLiteral("Failed to handle manager event: ") + QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void PluginManager::handlePluginList(const QString &text)
{
    // The old objects stay alive until changed() has been delivered, as views may still point to
    // them.
    const QList<PluginInfo *> old = _plugins;
    // Emptied before decoding, so after a failure the list holds just the records read before the
    // bad one.
    _plugins.clear();
    try {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError)
            throw DecodeError(err.errorString().toStdString());
        if (!doc.isArray())
            throw DecodeError("the list is not a JSON list");
        for (const QJsonValue &v : doc.array()) {
            if (!v.isObject())
                throw DecodeError("a record is not an object");
            if (auto p = pluginFromRecord(v.toObject())) {
                auto *plugin = new PluginInfo(p->first, p->second, this);
                // The new object takes over the failure that its predecessor with the same id left
                // in the table.
                plugin->failure = _failures.value(plugin->meta.id);
                _plugins << plugin;
            }
        }
    } catch (const DecodeError &e) {
        // Execution goes on below after a failure, so listeners are still told and the old objects
        // still deleted.
        debugPrint(QStringLiteral("Failed to decode ") + QString::fromUtf8(e.what()) + QStringLiteral(",  plugin list '") + text + QStringLiteral("'"));
    }
    sortInstalledFirst();
    emit changed();
    // Views drop their cards of the old list when they rebuild on changed().
    for (PluginInfo *p : old)
        p->deleteLater();
}

void PluginManager::handlePluginInstall(const QString &id, const QString &progress)
{
    debugPrint(QStringLiteral("Plugin '") + id + QStringLiteral("' install msg ") + progress);
    PluginInfo *plugin = getPlugin(id);
    if (!plugin)
        return;
    plugin->setInstall(progress);
    // Must follow setInstall, which has just set or emptied the failure copied here.
    keepFailure(*plugin);
    sortInstalledFirst();
    emit changed();
}

void PluginManager::handlePluginUninstall(const QString &id, const QString &progress)
{
    debugPrint(QStringLiteral("Plugin '") + id + QStringLiteral("' uninstall msg ") + progress);
    PluginInfo *plugin = getPlugin(id);
    if (!plugin)
        return;
    plugin->setUninstall(progress);
    keepFailure(*plugin);
    sortInstalledFirst();
    emit changed();
}

// Makes the table match the plugin: an empty failure removes the entry, so fresh progress also
// forgets an older failure.
void PluginManager::keepFailure(const PluginInfo &plugin)
{
    if (plugin.failure.isEmpty())
        _failures.remove(plugin.meta.id);
    else
        _failures.insert(plugin.meta.id, plugin.failure);
}

void PluginManager::sortInstalledFirst()
{
    // The stable sort keeps the previous order within each group: with B and D installed, A B C D
    // becomes B D A C.
    std::stable_sort(_plugins.begin(), _plugins.end(), [](PluginInfo *a, PluginInfo *b) { return a->installed() && !b->installed(); });
}
