#include "translations.h"

#include "core_log.h"
#include "option_store.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

namespace tvcore {

namespace {
struct Dictionaries {
    QMutex mutex;
    bool loaded = false;
    QStringList codes;
    QHash<QString, QHash<QString, QString>> texts;

    void load()
    {
        if (loaded)
            return;
        loaded = true;
        // One folder per language; every file in it adds its texts.
        const QDir root(QStringLiteral(":/tessavon-core/lang"));
        for (const QString &code : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QDir dir(root.filePath(code));
            auto &table = texts[code];
            for (const QString &fileName : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
                QFile file(dir.filePath(fileName));
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
                for (auto it = object.begin(); it != object.end(); ++it)
                    table.insert(it.key(), it.value().toString());
            }
            codes << code;
        }
        codes.removeAll(QStringLiteral("en"));
        codes.prepend(QStringLiteral("en"));
    }
};

Dictionaries &dictionaries()
{
    static Dictionaries *d = new Dictionaries;
    return *d;
}
} // namespace

QStringList languages()
{
    auto &d = dictionaries();
    QMutexLocker lock(&d.mutex);
    d.load();
    return d.codes;
}

QString languageOfLocale(const QString &locale)
{
    auto &d = dictionaries();
    QMutexLocker lock(&d.mutex);
    d.load();
    QString code = locale.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    return d.texts.contains(code) ? code : QStringLiteral("en");
}

QString translate(const QString &name, const QString &locale)
{
    QString lang = languageOfLocale(locale);
    // The language chosen in the settings wins over the system's locale.
    const QString chosen = options::get(options::Store::Local, QStringLiteral("lang"));
    auto &d = dictionaries();
    QMutexLocker lock(&d.mutex);
    if (!chosen.isEmpty() && d.texts.contains(chosen))
        lang = chosen;
    const auto own = d.texts.value(lang).value(name);
    if (!own.isEmpty())
        return own;
    const auto english = d.texts.value(QStringLiteral("en")).value(name);
    return english.isEmpty() ? name : english;
}

} // namespace tvcore
