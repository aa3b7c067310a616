/*
 * Checks how translate cuts a text into pieces, asks the core for them and keeps the answers. The
 * cases share one started window and the process-wide CoreTestApi, which records the calls and can
 * be told what to answer. A case clears the recorded calls, translates, and then reads back which
 * names were asked. Since answers are kept between calls, init sends the switched signal before
 * each case; without it the recorded names would depend on which cases ran earlier.
 */
#include "foundation/language_switch.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "tessavon_impl.h"

#include <QApplication>

// translate asks the core per piece: "Failed to ..." texts with reasons are split at ": ".
// Each piece is asked once per language; a language switch asks anew.
class TranslateTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;

private slots:
    void initTestCase() { _context = startedWindow(); }
    void cleanupTestCase() { _context.reset(); }
    // Every case starts from what the core answers now.
    void init() { emit LanguageSwitch::of(*_context).switched(); }

    void asksTheCorePerPiece_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("failed to with a reason") << "Failed to connect to relay server: Connection reset"
                                                 << QStringList{"Failed to connect to relay server", "Connection reset"};
        // Each separator after the opening words cuts, not just the first, so this text gives
        // three names.
        QTest::newRow("failed to with two reasons") << "Failed to connect: a: b" << QStringList{"Failed to connect", "a", "b"};
        QTest::newRow("failed to without separator") << "Failed to connect" << QStringList{"Failed to connect"};
        // The words must open the text. Here they come second, so neither of the two separators
        // cuts and the whole text is one name.
        QTest::newRow("separator without failed to") << "Error: Failed to connect: x" << QStringList{"Error: Failed to connect: x"};
        QTest::newRow("lower case failed") << "failed to connect: x" << QStringList{"failed to connect: x"};
        // The separator is the colon together with its blank; a colon alone leaves the text whole.
        QTest::newRow("colon without blank") << "Failed to connect:x" << QStringList{"Failed to connect:x"};
        QTest::newRow("plain") << "Cancel" << QStringList{"Cancel"};
    }
    void asksTheCorePerPiece()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, asked);
        // Earlier rows have asked for texts too; only the calls made by the translate below may
        // count.
        CoreTestApi::instance().clearCalls();
        const QString result = translate(*_context, text);
        QStringList names;
        for (const auto &call : CoreTestApi::instance().callsOf(QStringLiteral("translate"))) {
            names << call["args"].toObject()["name"].toString();
            QCOMPARE(call["args"].toObject()["locale"].toString(), CoreBridge::localeName());
        }
        // The lists are compared whole, so a piece asked twice, left out or asked out of order
        // fails as well.
        QCOMPARE(names, asked);
        // The stand-in answers unknown names with the name itself: the text comes back whole.
        QCOMPARE(result, text);
    }

    void joinsTranslatedPieces()
    {
        // Each piece is answered by the core; the answers are joined by ": " again.
        CoreTestApi::instance().override(QStringLiteral("translate"), QStringLiteral("[\"Fehler\", true]"), 2);
        // The core gives the same word for both pieces, so the result shows the two answers and
        // the separator put back between them.
        QCOMPARE(translate(*_context, QStringLiteral("Failed to connect: timeout")), QStringLiteral("Fehler: Fehler"));
        CoreTestApi::instance().clearOverride(QStringLiteral("translate"));
    }

    // A status line set again every second must not ask the core every second.
    void aFixedTextIsAskedFromTheCoreOnce()
    {
        CoreTestApi::instance().clearCalls();
        // Three rounds of three pieces make nine lookups, of which only the first round's three
        // may reach the core.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(translate(*_context, QStringLiteral("Connected")), QStringLiteral("Connected"));
            QCOMPARE(translate(*_context, QStringLiteral("Failed to connect: Connection reset")),
                     QStringLiteral("Failed to connect: Connection reset"));
        }
        QStringList names;
        for (const auto &call : CoreTestApi::instance().callsOf(QStringLiteral("translate")))
            names << call["args"].toObject()["name"].toString();
        QCOMPARE(names, (QStringList{"Connected", "Failed to connect", "Connection reset"}));
    }

    // A kept translation must not outlive the language it was made in.
    void translationsFollowALanguageSwitch()
    {
        TessavonImpl &core = _context->coreBridge().binding();
        // A failing QCOMPARE returns from the method at once; the guard still puts the option
        // back, and the next init drops the texts kept in German.
        auto language = qScopeGuard([&core] { awaitTask(core.mainSetLocalOption(QStringLiteral("lang"), QString())); });
        QCOMPARE(translate(*_context, QStringLiteral("Cancel")), QStringLiteral("Cancel"));
        awaitTask(core.mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        // The option is set first, so that what is asked anew after the switch is answered in the
        // new language.
        LanguageSwitch::of(*_context).switchWindow();
        QCOMPARE(translate(*_context, QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
        awaitTask(core.mainSetLocalOption(QStringLiteral("lang"), QString()));
        LanguageSwitch::of(*_context).switchWindow();
        QCOMPARE(translate(*_context, QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    }

    void supportedLocalesInOrder()
    {
        const auto &locales = supportedLocales();
        // The size together with entries from the start, the middle and the end pins the order: an
        // entry added or moved shifts at least one of them in most cases.
        QCOMPARE(locales.size(), 43);
        QCOMPARE(locales.first().language, QStringLiteral("en"));
        QCOMPARE(locales.first().country, QStringLiteral("US"));
        QCOMPARE(locales.at(3).country, QStringLiteral("SG"));
        QCOMPARE(locales.at(19).language, QStringLiteral("kz"));
        QCOMPARE(locales.last().language, QStringLiteral("hr"));
        QVERIFY(locales.last().country.isEmpty());
    }
};

TESSAVON_TEST_MAIN(TranslateTest)
#include "translate_test.moc"
