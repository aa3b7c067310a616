// The debug log keeps one line per entry: text from outside (links, server answers, names) is
// written with its control characters escaped.
#include "support/test_support.h"
#include "base/control_characters.h"
#include "base/debug_log.h"

class DebugLogTest : public QObject {
    Q_OBJECT
private slots:
    void controlCharactersAreWrittenOut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("an escape sequence") << QStringLiteral("uni links called: tessavon://connect/12\x1b[31m3")
                                            << QStringLiteral("uni links called: tessavon://connect/12\\x1b[31m3");
        QTest::newRow("a newline") << QStringLiteral("uni links called: tessavon://connect/1\nforged line")
                                   << QStringLiteral("uni links called: tessavon://connect/1\\nforged line");
        QTest::newRow("return and tab") << QStringLiteral("a\rb\tc") << QStringLiteral("a\\rb\\tc");
        QTest::newRow("NUL and DEL") << (QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0x7f)) << QStringLiteral("a\\x00b\\x7f");
        QTest::newRow("C1 control sequence introducer") << QString::fromUtf16(u"x\u009b31m") << QStringLiteral("x\\x9b31m");
        QTest::newRow("line separator") << QString::fromUtf16(u"a\u2028b") << QStringLiteral("a\\u2028b");
        // Fault: a right-to-left override in a link reached the log raw and showed the rest of
        // the line reversed.
        QTest::newRow("right-to-left override") << QString::fromUtf16(u"tessavon://connect/1\u202egnp.exe")
                                                << QStringLiteral("tessavon://connect/1\\u202egnp.exe");
        QTest::newRow("isolates, marks and joiners") << QString::fromUtf16(u"a\u2066b\u2069c\u200fd\u200be\u061cf\ufeffg")
                                                     << QStringLiteral("a\\u2066b\\u2069c\\u200fd\\u200be\\u061cf\\ufeffg");
        QTest::newRow("tag characters") << (QStringLiteral("a") + QString::fromUcs4(U"\U000E0041") + QStringLiteral("b"))
                                        << QStringLiteral("a\\U000e0041b");
        // Fault: blank fillers reached the log raw: a name of nothing but them looked empty, and
        // one with them inside looked like another.
        QTest::newRow("Hangul fillers") << QString::fromUtf16(u"a\u115fb\u1160c\u3164d\uffa0e") << QStringLiteral("a\\u115fb\\u1160c\\u3164d\\uffa0e");
        // Fault: the other blanks reached the log raw as well: a name with a no-break, wide or
        // ideographic space looked like one with a plain space, and one of braille blanks empty.
        QTest::newRow("spaces that look like the plain one") << QString::fromUtf16(u"a\u00a0b\u2000c\u2007d\u200ae\u202ff\u205fg\u3000h\u1680i")
                                                             << QStringLiteral("a\\xa0b\\u2000c\\u2007d\\u200ae\\u202ff\\u205fg\\u3000h\\u1680i");
        QTest::newRow("a name of braille blanks") << QString::fromUtf16(u"\u2800\u2800") << QStringLiteral("\\u2800\\u2800");
        QTest::newRow("braille with dots is kept") << QString::fromUtf16(u"\u2801\u28ff") << QString::fromUtf16(u"\u2801\u28ff");
        QTest::newRow("a name of fillers only") << QString::fromUtf16(u"\u3164\u3164") << QStringLiteral("\\u3164\\u3164");
        QTest::newRow("combining grapheme joiner and soft hyphen") << QString::fromUtf16(u"a\u034fb\u00adc") << QStringLiteral("a\\u034fb\\xadc");
        QTest::newRow("Khmer and Mongolian invisible signs")
            << QString::fromUtf16(u"a\u17b4b\u180bc\u180ed") << QStringLiteral("a\\u17b4b\\u180bc\\u180ed");
        QTest::newRow("unassigned ignorable code points")
            << (QString::fromUtf16(u"a\u2065b\ufff0c") + QString::fromUcs4(U"\U000E0FFF")) << QStringLiteral("a\\u2065b\\ufff0c\\U000e0fff");
        QTest::newRow("shorthand and musical format controls")
            << QString::fromUcs4(U"a\U0001BCA0b\U0001D173c") << QStringLiteral("a\\U0001bca0b\\U0001d173c");
        QTest::newRow("variation selectors after a letter or alone")
            << (QString::fromUtf16(u"a\ufe0fb\ufe00 \ufe0f") + QString::fromUcs4(U"c\U000E0100"))
            << QStringLiteral("a\\ufe0fb\\ufe00 \\ufe0fc\\U000e0100");
        QTest::newRow("a second selector after an emoji")
            << QString::fromUcs4(U"\U0001F600\uFE0F\uFE0F") << (QString::fromUcs4(U"\U0001F600\uFE0F") + QStringLiteral("\\ufe0f"));
        QTest::newRow("a joiner not between two emoji")
            << QString::fromUcs4(U"a\u200Db \U0001F600\u200Dx \U0001F600\u200D \u200D\U0001F600 \U0001F600\u200D\u200D\U0001F600")
            << (QStringLiteral("a\\u200db ") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("\\u200dx ") + QString::fromUcs4(U"\U0001F600") +
                QStringLiteral("\\u200d \\u200d") + QString::fromUcs4(U"\U0001F600 \U0001F600") + QStringLiteral("\\u200d\\u200d") +
                QString::fromUcs4(U"\U0001F600"));
        QTest::newRow("emoji sequences are kept")
            << QString::fromUcs4(U"\u2764\uFE0F \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F469\U0001F3FD\u200D\U0001F4BB "
                                 U"\u2764\uFE0F\u200D\U0001F525 \U0001F3F3\uFE0F\u200D\U0001F308 1\uFE0F\u20E3 #\uFE0F\u20E3")
            << QString::fromUcs4(U"\u2764\uFE0F \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F469\U0001F3FD\u200D\U0001F4BB "
                                 U"\u2764\uFE0F\u200D\U0001F525 \U0001F3F3\uFE0F\u200D\U0001F308 1\uFE0F\u20E3 #\uFE0F\u20E3");
        QTest::newRow("a keycap selector without its keycap") << QString::fromUtf16(u"1\ufe0f") << QStringLiteral("1\\ufe0f");
        QTest::newRow("emoji and other planes are kept") << QString::fromUcs4(U"\U0001F600 \U00020000") << QString::fromUcs4(U"\U0001F600 \U00020000");
        QTest::newRow("other text is kept") << QString::fromUtf16(u"C:\\Users\\é 中 \"q\"") << QString::fromUtf16(u"C:\\Users\\é 中 \"q\"");
    }
    void controlCharactersAreWrittenOut()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(escapeControlCharacters(text), logged);
        LogCapture log;
        debugPrint(text);
        QCOMPARE(log.lines(), QStringList{logged});
    }

    // Fault: a process of the same user churning connections on the single-instance socket
    // wrote 519,601 lines in 25 s. Of each kind the first lines of an interval are written, the
    // rest counted once the interval has passed; every line is accounted for.
    void aLineCausedFromOutsideIsBoundedInRate()
    {
        using namespace std::chrono_literals;
        RateLimitedLog::TimePoint now{};
        RateLimitedLog log(3, 10s, [&now] { return now; });
        LogCapture capture;
        const QString churn = QStringLiteral("too many\nconnections");
        const QString escapedChurn = QStringLiteral("too many\\nconnections");
        for (int i = 0; i < 100000; ++i)
            QCOMPARE(log.print(churn), i < 3);
        QVERIFY(log.print(QStringLiteral("other kind"), QStringLiteral("other kind: 1")));
        QCOMPARE(capture.lines(), (QStringList{escapedChurn, escapedChurn, escapedChurn, QStringLiteral("other kind: 1")}));
        QCOMPARE(log.nextCount(), std::optional(now + 10s));

        now += 9999ms;
        log.flush();
        QCOMPARE(capture.lines().size(), 4);
        now += 1ms;
        log.flush();
        QCOMPARE(capture.lines().size(), 5);
        QCOMPARE(capture.lines().last(), escapedChurn + QStringLiteral(" (99997 more times in 10 s, not written one by one)"));
        QCOMPARE(log.nextCount(), std::nullopt);
        log.flush();
        QCOMPARE(capture.lines().size(), 5);

        // A new interval starts at the next line; its count comes with the first line after it
        // when nothing flushed it before.
        capture.clear();
        for (int i = 0; i < 5; ++i)
            log.print(churn);
        QCOMPARE(capture.lines().size(), 3);
        now += 10s;
        QVERIFY(log.print(churn));
        QCOMPARE(capture.lines().mid(3), (QStringList{escapedChurn + QStringLiteral(" (2 more times in 10 s, not written one by one)"), escapedChurn}));

        // At the end every count is written, due or not.
        capture.clear();
        for (int i = 0; i < 4; ++i)
            log.print(churn);
        log.flush(RateLimitedLog::Flush::all);
        QCOMPARE(capture.lines().last(), escapedChurn + QStringLiteral(" (2 more times in 10 s, not written one by one)"));
    }
};

TESSAVON_TEST_MAIN(DebugLogTest)
#include "debug_log_test.moc"
