// The debug log keeps one line per entry: text from outside (links, server answers, names) is
// written with its control characters escaped.
#include "support/test_support.h"
#include "base/debug_log.h"

// Checks the escaping of control and invisible characters twice per sample: on the string that
// escapeControlCharacters returns, and on the line that debugPrint leaves in the captured log. A
// table of input and expected text drives both checks, so a new case needs only a new row.
class DebugLogTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before the slot of the same name without _data, then runs that slot once
    // per row.
    void controlCharactersAreWrittenOut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("an escape sequence") << QStringLiteral("uni links called: tessavon://connect/12\x1b[31m3")
                                            << QStringLiteral("uni links called: tessavon://connect/12\\x1b[31m3");
        QTest::newRow("a newline") << QStringLiteral("uni links called: tessavon://connect/1\nforged line")
                                   << QStringLiteral("uni links called: tessavon://connect/1\\nforged line");
        QTest::newRow("return and tab") << QStringLiteral("a\rb\tc") << QStringLiteral("a\\rb\\tc");
        // Joined from pieces because a hex escape takes every hex digit after it: "\x00b" would be
        // the single character 0x0b.
        QTest::newRow("NUL and DEL") << (QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0x7f)) << QStringLiteral("a\\x00b\\x7f");
        QTest::newRow("C1 control sequence introducer") << QString::fromUtf16(u"x\u009b31m") << QStringLiteral("x\\x9b31m");
        QTest::newRow("line separator") << QString::fromUtf16(u"a\u2028b") << QStringLiteral("a\\u2028b");
        // Fault: a right-to-left override in a link reached the log raw and showed the rest of
        // the line reversed.
        QTest::newRow("right-to-left override") << QString::fromUtf16(u"tessavon://connect/1\u202egnp.exe")
                                                << QStringLiteral("tessavon://connect/1\\u202egnp.exe");
        QTest::newRow("isolates, marks and joiners") << QString::fromUtf16(u"a\u2066b\u2069c\u200fd\u200be\u061cf\ufeffg")
                                                     << QStringLiteral("a\\u2066b\\u2069c\\u200fd\\u200be\\u061cf\\ufeffg");
        // U+E0041 is a surrogate pair in a QString, yet one eight-digit escape is expected, not
        // two four-digit ones.
        QTest::newRow("tag characters") << (QStringLiteral("a") + QString::fromUcs4(U"\U000E0041") + QStringLiteral("b"))
                                        << QStringLiteral("a\\U000e0041b");
        QTest::newRow("emoji and other planes are kept") << QString::fromUcs4(U"\U0001F600 \U00020000") << QString::fromUcs4(U"\U0001F600 \U00020000");
        // Backslashes and quotes stay single, so the log shows a Windows path as it was given.
        QTest::newRow("other text is kept") << QString::fromUtf16(u"C:\\Users\\é 中 \"q\"") << QString::fromUtf16(u"C:\\Users\\é 中 \"q\"");
    }
    void controlCharactersAreWrittenOut()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(escapeControlCharacters(text), logged);
        LogCapture log;
        debugPrint(text);
        // Comparing the whole list also fails if the text was split over two entries.
        QCOMPARE(log.lines(), QStringList{logged});
    }
};

TESSAVON_TEST_MAIN(DebugLogTest)
#include "debug_log_test.moc"
