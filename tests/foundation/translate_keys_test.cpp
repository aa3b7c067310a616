// Every text the interface hands to `translate` (directly, or through the menu builders'
// `tr`) must be a key of the English dictionary; a missing key shows the raw key to the user
// (it once showed "resolution_fit_local_tip 1920x1080" in the resolution menu).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

QDir sourceRoot()
{
    // The test's source folder is <root>/tests.
    QDir dir(QStringLiteral(QT_TESTCASE_SOURCEDIR));
    dir.cdUp();
    return dir;
}

// The text from `open` (just after an opening parenthesis) to its matching parenthesis,
// skipping string and character literals.
QString argumentText(const QString &source, qsizetype open)
{
    int depth = 1;
    qsizetype i = open;
    while (i < source.size() && depth > 0) {
        const QChar c = source[i];
        if (c == u'"' || c == u'\'') {
            const QChar quote = c;
            ++i;
            while (i < source.size() && source[i] != quote) {
                if (source[i] == u'\\')
                    ++i;
                ++i;
            }
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        }
        ++i;
    }
    return source.mid(open, i - open - 1);
}

QString unescape(QString text)
{
    text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return text;
}

// Key -> the files that pass it to translate.
QMap<QString, QStringList> translatedKeys(const QDir &root)
{
    static const QRegularExpression call(QStringLiteral("\\b(translate|tr)\\s*\\("));
    static const QRegularExpression literal(
        QStringLiteral("(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8)\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\s*\\)"));
    QMap<QString, QStringList> keys;
    QDirIterator it(root.filePath(QStringLiteral("src")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto m = call.globalMatch(source); m.hasNext();) {
            const auto match = m.next();
            const QString args = argumentText(source, match.capturedEnd());
            // translate(window, text): a call with a single argument is something else.
            if (match.captured(1) == QLatin1String("translate") && !args.contains(u','))
                continue;
            for (auto l = literal.globalMatch(args); l.hasNext();)
                keys[unescape(l.next().captured(1))] << root.relativeFilePath(path);
        }
    }
    return keys;
}

QSet<QString> dictionary(const QDir &root, const QString &language)
{
    QSet<QString> keys;
    QDir dir(root.filePath(QStringLiteral("core/data/lang/") + language));
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            qFatal("dictionary %s is not a JSON object: %s", qPrintable(dir.filePath(name)), qPrintable(error.errorString()));
        const QJsonObject entries = doc.object();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            keys.insert(it.key());
    }
    return keys;
}

} // namespace

class TranslateKeysTest : public QObject {
    Q_OBJECT

private slots:
    void theScanFindsTheKnownCallForms()
    {
        // The scan must see the forms the code uses, or the check below proves nothing.
        const QMap<QString, QStringList> keys = translatedKeys(sourceRoot());
        for (const char *key : {"resolution_fit_local_tip", "Hide Toolbar", "Show Toolbar", "Disconnect all devices?", "New Connection"})
            QVERIFY2(keys.contains(QString::fromUtf8(key)), key);
    }

    void everyTranslatedKeyIsInTheEnglishDictionary()
    {
        const QDir root = sourceRoot();
        const QSet<QString> english = dictionary(root, QStringLiteral("en"));
        QVERIFY(!english.isEmpty());
        QStringList missing;
        const QMap<QString, QStringList> keys = translatedKeys(root);
        for (auto it = keys.begin(); it != keys.end(); ++it)
            if (!english.contains(it.key()))
                missing << QStringLiteral("\"%1\" (%2)").arg(it.key(), it.value().join(QStringLiteral(", ")));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in lang/en: ") + missing.join(QStringLiteral("; "))));
    }

    void theSessionTextsHaveAGermanText()
    {
        const QDir root = sourceRoot();
        const QSet<QString> german = dictionary(root, QStringLiteral("de"));
        QFile file(root.filePath(QStringLiteral("core/data/lang/en/session.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList missing;
        const QJsonObject session = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = session.begin(); it != session.end(); ++it)
            if (!german.contains(it.key()))
                missing << it.key();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
    }

    // A key without a German entry shows the English text in a German window (the settings
    // page once showed "Audio Input Device", "Change", "Adaptive bitrate" and the recording
    // options in English). Brand names and codecs have a German entry that equals the English.
    void everyEnglishKeyHasAGermanText()
    {
        const QDir root = sourceRoot();
        const QSet<QString> english = dictionary(root, QStringLiteral("en"));
        const QSet<QString> german = dictionary(root, QStringLiteral("de"));
        QVERIFY(!english.isEmpty());
        QStringList missing;
        for (const QString &key : english)
            if (!german.contains(key))
                missing << key;
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in lang/de: ") + missing.join(QStringLiteral("; "))));
    }
};

QTEST_GUILESS_MAIN(TranslateKeysTest)
#include "translate_keys_test.moc"
