/*
 * Tests the functions that turn values into text for display: file sizes, durations, capitalised
 * words, names with invisible or reordering characters, and theme modes. Most are plain functions
 * from input to text, checked by tables of rows; the escaping of names is also checked as a whole,
 * by comparing many similar names with each other. Two functions treat names differently:
 * visibleBidiControls() puts a code in brackets for direction controls, while visibleControls()
 * writes backslash escapes for a wider set and doubles backslashes.
 */
#include "foundation/text_format.h"
#include "foundation/theme_mode.h"
#include "support/test_support.h"

#include <QApplication>
#include <QHash>

using namespace std::chrono_literals;

class TextFormatTest : public QObject {
    Q_OBJECT
private slots:
    void readableFileSize_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.00 B";
        QTest::newRow("512") << 512.0 << "512.00 B";
        QTest::newRow("1023") << 1023.0 << "1023.00 B";
        QTest::newRow("1024") << 1024.0 << "1.00 KB";
        QTest::newRow("1536") << 1536.0 << "1.50 KB";
        // The unit is chosen by the size itself, not by the rounded text: 1048575 is below 1048576
        // and stays in KB, where 1023.999 rounds to 1024.00.
        QTest::newRow("just below a MB") << 1048575.0 << "1024.00 KB";
        QTest::newRow("1 MB") << 1048576.0 << "1.00 MB";
        QTest::newRow("1 GB") << 1073741824.0 << "1.00 GB";
        QTest::newRow("5 GiB") << 5.0 * 1073741824.0 << "5.00 GB";
        // GB is the largest unit, so the number grows instead of moving on to another one.
        QTest::newRow("2000 GiB stays in GB") << 2000.0 * 1073741824.0 << "2000.00 GB";
        // A negative size is below 1024 and so stays in bytes, with its sign.
        QTest::newRow("negative") << -5.0 << "-5.00 B";
    }
    void readableFileSize()
    {
        QFETCH(double, size);
        QFETCH(QString, text);
        // The slot has the same name as the function under test and would hide it, hence the
        // leading colons.
        QCOMPARE(::readableFileSize(size), text);
    }

    void formatDurationToTime_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("59.9 s drops the fraction") << qint64(59900) << "00:00:59";
        // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds.
        QTest::newRow("3725 s") << qint64(3725000) << "01:02:05";
        // Hours are not wrapped into days, and they take a third digit when they need one, as the
        // next row shows.
        QTest::newRow("one day") << qint64(86400000) << "24:00:00";
        QTest::newRow("100 hours") << qint64(360000000) << "100:00:00";
    }
    void formatDurationToTime()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(::formatDurationToTime(std::chrono::milliseconds(ms)), text);
    }

    void capitalized()
    {
        QCOMPARE(toCapitalized(QString()), QString());
        QCOMPARE(toCapitalized(QStringLiteral("a")), QStringLiteral("A"));
        // Only the first letter of the whole text changes, not that of each word.
        QCOMPARE(toCapitalized(QStringLiteral("github login")), QStringLiteral("Github login"));
    }

    // The blank becomes U+00A0, while the tab and the line break stay as they are.
    void nonBreakingTouchesOnlyBlanks() { QCOMPARE(nonBreaking(QStringLiteral("a b\tc\nd")), QStringLiteral("a\u00A0b\tc\nd")); }

    // A peer named "evil" + U+202E + "exe.txt" showed as "eviltxt.exe".
    void bidiControlsInNamesShowAsCodes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // The control is replaced where it stands, so the letters around it keep the order they
        // have in the name.
        QTest::newRow("right-to-left override") << QString::fromUtf8("evil\u202Eexe.txt") << "evil[U+202E]exe.txt";
        QTest::newRow("isolates") << QString::fromUtf8("a\u2067b\u2069c") << "a[U+2067]b[U+2069]c";
        QTest::newRow("marks") << QString::fromUtf8("x\u200Fy\u200Ez\u061C") << "x[U+200F]y[U+200E]z[U+061C]";
        QTest::newRow("embedding and pop") << QString::fromUtf8("\u202Bq\u202C") << "[U+202B]q[U+202C]";
        QTest::newRow("plain text unchanged") << "Office PC"
                                              << "Office PC";
        // These letters run from right to left by themselves. They are text and not controls, so a
        // name written in them must stay readable.
        QTest::newRow("right-to-left letters unchanged")
            << QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD") << QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD");
    }
    void bidiControlsInNamesShowAsCodes()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(visibleBidiControls(name), shown);
    }

    // A file name holding a line break was one line in the list and two in the overwrite
    // question: every view shows a name's control characters as their escapes.
    void controlsInNamesShowAsEscapes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line break") << QStringLiteral("two\nlines.txt") << QStringLiteral("two\\nlines.txt");
        QTest::newRow("return, tab, escape") << QStringLiteral("a\rb\tc\x1b") << QStringLiteral("a\\rb\\tc\\x1b");
        // The length is given because a NUL would otherwise end the string: x, NUL, y and DEL are
        // four units.
        QTest::newRow("NUL and DEL") << QString::fromUtf16(u"x\0y\x7f", 4) << QStringLiteral("x\\x00y\\x7f");
        QTest::newRow("with a direction override") << QStringLiteral("a\n\u202Eb") << QStringLiteral("a\\n\\u202Eb");
        QTest::newRow("plain text unchanged") << QStringLiteral("Report 2026 (final).pdf") << QStringLiteral("Report 2026 (final).pdf");
        // Names that looked like others: a backslash is doubled, so that an escape and its
        // spelling differ; what shows nothing or moves the text around it shows its code.
        QTest::newRow("a backslash") << QStringLiteral("bad\\xff.txt") << QStringLiteral("bad\\\\xff.txt");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\\u2028b\\u2029c");
        QTest::newRow("zero-width space and joiner") << QStringLiteral("a\u200Bb\u200Dc\uFEFF") << QStringLiteral("a\\u200Bb\\u200Dc\\uFEFF");
        QTest::newRow("a C1 control") << QStringLiteral("a\u0085b") << QStringLiteral("a\\x85b");
        // Fault: a format character beyond U+FFFF (a tag character, which shows nothing) was
        // looked at unit by unit, taken for no format character and shown as it is.
        QTest::newRow("a tag character") << (QStringLiteral("a") + QString::fromUcs4(U"\U000E0041") + QStringLiteral("b"))
                                         << QStringLiteral("a\\U000E0041b");
        // A blank shows nothing at the end of a name, so each one there is written out: two blanks
        // give \x20 twice. Inside a name they can be seen and stay.
        QTest::newRow("blanks at the end") << QStringLiteral("name.txt  ") << QStringLiteral("name.txt\\x20\\x20");
        QTest::newRow("a no-break space at the end") << QStringLiteral("x\u00A0") << QStringLiteral("x\\u00A0");
        QTest::newRow("blanks inside stay") << QStringLiteral("a b") << QStringLiteral("a b");
    }
    void controlsInNamesShowAsEscapes()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(visibleControls(name), shown);
    }

    // Names that differ look different once shown, and none of them shows a line break or a
    // character that reorders or hides text.
    void differentNamesLookDifferent()
    {
        // Many names stand beside one that spells their escape. A real line break in "a", "b"
        // shows as a\nb; the name that holds a backslash and an n shows as a\\nb, and only the
        // doubling keeps the two apart.
        const QStringList names{QStringLiteral("evil\u202Etxt.exe"),
                                QStringLiteral("evil\\u202Etxt.exe"),
                                QStringLiteral("eviltxt.exe"),
                                QStringLiteral("evil[U+202E]txt.exe"),
                                QStringLiteral("a\u2028b"),
                                QStringLiteral("a\\u2028b"),
                                QStringLiteral("a\nb"),
                                QStringLiteral("a\\nb"),
                                QStringLiteral("ab"),
                                QStringLiteral("a\u200Bb"),
                                QStringLiteral("a\\u200Bb"),
                                QStringLiteral("x.txt"),
                                QStringLiteral("x.txt "),
                                QStringLiteral("x.txt\\x20"),
                                QStringLiteral("a\\\\b"),
                                QStringLiteral("a\\b"),
                                QStringLiteral("a\tb"),
                                QStringLiteral("a\\tb")};
        QHash<QString, QString> seen;
        for (const QString &n : names) {
            const QString shown = visibleControls(n);
            // A message with the raw name could hide the very character that matters, so it gives
            // the name's bytes in hex.
            QVERIFY2(!seen.contains(shown), qPrintable(QStringLiteral("%1 shows as %2, like another").arg(n.toUtf8().toHex(), shown)));
            seen.insert(shown, n);
            // The result is checked as well as its difference from the others: two texts may
            // differ and still hold a character that breaks the line or cannot be seen.
            for (QChar c : shown)
                QVERIFY2(c.category() != QChar::Other_Format && c.category() != QChar::Separator_Line && c.category() != QChar::Separator_Paragraph &&
                             c.unicode() >= 0x20,
                         qPrintable(shown));
            // Otherwise "x.txt" and the same name with a blank after it would look alike on screen
            // although the strings differ.
            QVERIFY(!shown.endsWith(QLatin1Char(' ')));
        }
    }

    void themeModeShortStrings()
    {
        QCOMPARE(toShortString(ThemeMode::system), QStringLiteral("system"));
        QCOMPARE(toShortString(ThemeMode::light), QStringLiteral("light"));
        QCOMPARE(toShortString(ThemeMode::dark), QStringLiteral("dark"));
    }
};

TESSAVON_TEST_MAIN(TextFormatTest)
#include "text_format_test.moc"
