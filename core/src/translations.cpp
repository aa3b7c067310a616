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
#include <QRegularExpression>

namespace tvcore {

namespace {
// One folder per language; every file in it adds its texts. A language's texts are read the
// first time they are asked for: start-up needs English and the language in use, not every one.
struct Dictionaries {
    QMutex mutex;
    bool listed = false;
    QStringList codes;
    QHash<QString, QHash<QString, QString>> texts; // read languages only
    // Per read language: its texts with values (%1, %2, ...) as patterns that match a text
    // with the values filled in. Made the first time a text is not found as it is: most
    // languages are asked only for texts they hold.
    QHash<QString, QList<QPair<QRegularExpression, QString>>> patterns;

    static QString root() { return QStringLiteral(":/tessavon-core/lang"); }

    void list()
    {
        if (listed)
            return;
        listed = true;
        codes = QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        codes.removeAll(QStringLiteral("en"));
        codes.prepend(QStringLiteral("en"));
    }

    bool has(const QString &code)
    {
        list();
        return codes.contains(code);
    }

    // The texts of a listed language (empty for another).
    const QHash<QString, QString> &table(const QString &code)
    {
        static const QHash<QString, QString> none;
        if (!has(code))
            return none;
        auto it = texts.find(code);
        if (it != texts.end())
            return *it;
        QHash<QString, QString> &table = texts[code];
        const QDir dir(QDir(root()).filePath(code));
        for (const QString &fileName : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(fileName));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto entry = object.begin(); entry != object.end(); ++entry)
                table.insert(entry.key(), entry.value().toString());
        }
        return table;
    }

    // Whether a text holds a value marker (%1, %2, ...): a plain scan, as every text of a
    // language is looked at once.
    static bool hasMarker(const QString &text)
    {
        for (qsizetype i = text.indexOf(u'%'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'%', i + 1))
            if (text.at(i + 1) >= u'0' && text.at(i + 1) <= u'9')
                return true;
        return false;
    }

    // The patterns of a read language, made on first use.
    const QList<QPair<QRegularExpression, QString>> &patternsOf(const QString &code)
    {
        auto made = patterns.find(code);
        if (made != patterns.end())
            return *made;
        const QHash<QString, QString> &table = this->table(code);
        QList<QPair<QRegularExpression, QString>> &own = patterns[code];
        static const QRegularExpression marker(QStringLiteral("%(\\d)"));
        for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
            if (!hasMarker(entry.key()))
                continue;
            // The text between the markers stands as it is; each marker takes a value.
            QString pattern;
            qsizetype from = 0;
            for (auto markers = marker.globalMatch(entry.key()); markers.hasNext();) {
                const QRegularExpressionMatch m = markers.next();
                pattern += QRegularExpression::escape(entry.key().mid(from, m.capturedStart() - from)) + QStringLiteral("(.+?)");
                from = m.capturedEnd();
            }
            pattern += QRegularExpression::escape(entry.key().mid(from));
            own.append({QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'), QRegularExpression::DotMatchesEverythingOption), entry.key()});
        }
        return own;
    }

    // A text with values filled into one of the language's patterns, in that language; the
    // values are translated too when the language has them (a thing named in a sentence).
    QString filled(const QString &code, const QString &text)
    {
        const QHash<QString, QString> &own = table(code);
        for (const auto &[pattern, key] : patternsOf(code)) {
            const QRegularExpressionMatch match = pattern.match(text);
            if (!match.hasMatch())
                continue;
            const QString translated = own.value(key);
            if (translated.isEmpty())
                return {};
            static const QRegularExpression marker(QStringLiteral("%(\\d)"));
            QString out;
            qsizetype from = 0;
            for (auto it = marker.globalMatch(translated); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                out += QStringView(translated).mid(from, m.capturedStart() - from);
                const QString value = match.captured(m.captured(1).toInt());
                // A value may itself be a sentence with values ("the answer is larger than the
                // 8 MiB allowed" in "The HTTP request failed: %1"); each is shorter than the text.
                QString valueTranslated = own.value(value);
                if (valueTranslated.isEmpty() && value.size() < text.size())
                    valueTranslated = filled(code, value);
                out += valueTranslated.isEmpty() ? value : valueTranslated;
                from = m.capturedEnd();
            }
            out += QStringView(translated).mid(from);
            return out;
        }
        return {};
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
    d.list();
    return d.codes;
}

QString languageOfLocale(const QString &locale)
{
    auto &d = dictionaries();
    QMutexLocker lock(&d.mutex);
    QString code = locale.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    return d.has(code) ? code : QStringLiteral("en");
}

QString translate(const QString &name, const QString &locale)
{
    QString lang = languageOfLocale(locale);
    // The language chosen in the settings wins over the system's locale.
    const QString chosen = options::get(options::Store::Local, QStringLiteral("lang"));
    auto &d = dictionaries();
    QMutexLocker lock(&d.mutex);
    if (!chosen.isEmpty() && d.has(chosen))
        lang = chosen;
    const QString own = d.table(lang).value(name);
    if (!own.isEmpty())
        return own;
    const QString english = d.table(QStringLiteral("en")).value(name);
    if (!english.isEmpty())
        return english;
    const QString filled = d.filled(lang, name);
    return filled.isEmpty() ? name : filled;
}

} // namespace tvcore
