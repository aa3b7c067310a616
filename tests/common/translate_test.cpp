#include "common/translate.h"
#include "common/window_context.h"
#include "common/native_model.h"
#include "support/test_support.h"

#include <QApplication>

// translate asks the core per piece: "Failed to ..." texts with reasons are split at ": ".
class TranslateTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;

private slots:
    void initTestCase()
    {
        _context = startedWindow();
    }
    void cleanupTestCase() { _context.reset(); }

    void asksTheCorePerPiece_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("failed to with a reason")
            << "Failed to connect to relay server: Connection reset" << QStringList{"Failed to connect to relay server", "Connection reset"};
        QTest::newRow("failed to with two reasons") << "Failed to connect: a: b" << QStringList{"Failed to connect", "a", "b"};
        QTest::newRow("failed to without separator") << "Failed to connect" << QStringList{"Failed to connect"};
        // Only a text that begins with "Failed to" is cut; the same words further in leave it
        // whole, its ": " included.
        QTest::newRow("separator without failed to") << "Error: Failed to connect: x" << QStringList{"Error: Failed to connect: x"};
        QTest::newRow("lower case failed") << "failed to connect: x" << QStringList{"failed to connect: x"};
        QTest::newRow("colon without blank") << "Failed to connect:x" << QStringList{"Failed to connect:x"};
        QTest::newRow("plain") << "Cancel" << QStringList{"Cancel"};
    }
    void asksTheCorePerPiece()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, asked);
        // Other rows have asked for translations too; left in the record, they would be counted
        // among this row's pieces.
        CoreTestApi::instance().clearCalls();
        const QString result = translate(*_context, text);
        QStringList names;
        for (const auto &call : CoreTestApi::instance().callsOf(QStringLiteral("translate"))) {
            names << call["args"].toObject()["name"].toString();
            QCOMPARE(call["args"].toObject()["locale"].toString(), PlatformFFI::localeName());
        }
        // Compares the order as well: the pieces are asked for from left to right.
        QCOMPARE(names, asked);
        // The stand-in answers unknown names with the name itself: the text comes back whole.
        QCOMPARE(result, text);
    }

    void joinsTranslatedPieces()
    {
        // Each piece is answered by the core; the answers are joined by ": " again.
        CoreTestApi::instance().override(QStringLiteral("translate"), QStringLiteral("[\"Fehler\", true]"), 2);
        // Two pieces, "Failed to connect" and "timeout", each get the same answer, hence the word
        // twice.
        QCOMPARE(translate(*_context, QStringLiteral("Failed to connect: timeout")), QStringLiteral("Fehler: Fehler"));
        CoreTestApi::instance().clearOverride(QStringLiteral("translate"));
    }

    void supportedLocalesInOrder()
    {
        const auto &locales = supportedLocales();
        QCOMPARE(locales.size(), 43);
        QCOMPARE(locales.first().language, QStringLiteral("en"));
        QCOMPARE(locales.first().country, QStringLiteral("US"));
        // Positions are part of the check: an entry put in ahead of these moves them and changes
        // the count.
        QCOMPARE(locales.at(3).country, QStringLiteral("SG"));
        QCOMPARE(locales.at(19).language, QStringLiteral("kz"));
        QCOMPARE(locales.last().language, QStringLiteral("hr"));
        QVERIFY(locales.last().country.isEmpty());
    }
};

TESSAVON_TEST_MAIN(TranslateTest)
#include "translate_test.moc"
