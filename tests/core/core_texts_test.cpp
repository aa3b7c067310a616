// Every text the core can show the user (marked TV_TEXT in its sources) has a German entry
// that keeps the text's values, and a text with its values filled in is shown in German.
#include "support/test_support.h"

#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "tessavon_impl.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

QDir coreDir()
{
    return QDir(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../core"));
}

// The marked texts of the core's sources, unescaped, with the file they stand in.
QMultiHash<QString, QString> markedTexts()
{
    QMultiHash<QString, QString> texts;
    static const QRegularExpression mark(QStringLiteral(R"re(TV_TEXT\("((?:[^"\\]|\\.)*)"\))re"));
    const QDir src(coreDir().filePath(QStringLiteral("src")));
    for (const QString &name : src.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
        QFile file(src.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString code = QString::fromUtf8(file.readAll());
        for (auto it = mark.globalMatch(code); it.hasNext();) {
            QString text = it.next().captured(1);
            text.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                .replace(QStringLiteral("\\\""), QStringLiteral("\""))
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            texts.insert(text, name);
        }
    }
    return texts;
}

QJsonObject dictionary(const QString &language)
{
    QJsonObject all;
    const QDir dir(coreDir().filePath(QStringLiteral("data/lang/") + language));
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject part = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = part.begin(); it != part.end(); ++it)
            all.insert(it.key(), it.value());
    }
    return all;
}

QStringList markersOf(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%\\d"));
    QStringList out;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        out << it.next().captured(0);
    out.sort();
    return out;
}

} // namespace

class CoreTextsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;

private slots:
    void initTestCase() { _context = startedWindow(); }
    void cleanupTestCase()
    {
        awaitTask(_context->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QString()));
        _context.reset();
    }

    // 30 texts of the core ("Invalid port %1", "No such session", "Connection reset by peer",
    // ...) had no German entry and showed in English in a German window.
    void everyTextOfTheCoreHasAGermanEntry()
    {
        const QMultiHash<QString, QString> texts = markedTexts();
        QVERIFY2(texts.size() > 50, "the core's sources mark their texts");
        const QJsonObject german = dictionary(QStringLiteral("de"));
        QStringList missing, broken;
        for (const QString &text : texts.uniqueKeys()) {
            const QString entry = german.value(text).toString();
            if (entry.isEmpty())
                missing << QStringLiteral("%1 (%2)").arg(text, texts.values(text).join(QStringLiteral(", ")));
            else if (markersOf(entry) != markersOf(text))
                broken << QStringLiteral("%1 -> %2").arg(text, entry);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no German entry for:\n") + missing.join(u'\n')));
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("the values differ:\n") + broken.join(u'\n')));
    }

    // The core writes its texts with their values filled in; the dictionary holds them with
    // markers, so a filled text is found by its pattern (and a thing named in it as well).
    void aTextWithValuesIsShownInGerman_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("german");
        QTest::newRow("a number") << "Invalid port 70000"
                                  << "Ungültiger Port 70000";
        QTest::newRow("a percentage") << "Downloading 30%"
                                      << "Herunterladen 30%";
        QTest::newRow("two values") << "Cannot listen on local port 8080: Permission denied"
                                    << "Auf dem lokalen Port 8080 kann nicht gelauscht werden: Permission denied";
        QTest::newRow("a thing named in it") << "the trusted devices could not be stored"
                                             << "Konnte nicht gespeichert werden: vertrauenswürdige Geräte";
        QTest::newRow("lines")
            << "These saved forwards were removed because their local port cannot be used:\n22 -> a:22\n80 -> b:80"
            << "Diese gespeicherten Weiterleitungen wurden entfernt, weil ihr lokaler Port nicht verwendet werden kann:\n22 -> a:22\n80 -> b:80";
        QTest::newRow("a fixed text") << "No such session"
                                      << "Diese Sitzung gibt es nicht";
        QTest::newRow("no entry") << "Invalid port"
                                  << "Ungültiger Port";
        QTest::newRow("no pattern") << "something the core never says 5"
                                    << "something the core never says 5";
    }
    void aTextWithValuesIsShownInGerman()
    {
        QFETCH(QString, text);
        QFETCH(QString, german);
        awaitTask(_context->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        QCOMPARE(_context->coreBridge().translate(text, QStringLiteral("de_DE")), german);
        // English shows the text as the core wrote it.
        awaitTask(_context->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("en")));
        QCOMPARE(_context->coreBridge().translate(text, QStringLiteral("en_US")), text);
    }
};

TESSAVON_TEST_MAIN(CoreTextsTest)
#include "core_texts_test.moc"
